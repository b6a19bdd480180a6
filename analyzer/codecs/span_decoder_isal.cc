// The span decoder of a build with ISA-L: its inflate can be started at any bit of a stream
// (its state keeps the bits it has read ahead in the open) and given a window.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "analyzer/codecs/span_decoder.h"
#include "analyzer/codecs/span_inflate.h"

struct span_decoder::state {
  const uint8_t* data = nullptr;
  uint64_t end = 0;
  inflate_state s;
  bool ok = false;
  uint64_t end_byte = 0;
  // A span that ends inside a byte gets that byte last, on its own, with the bits after its
  // end made the start of a block header that they cannot complete (BFINAL 0, BTYPE 2): three
  // bits of the real next header could be a whole one (a block with fixed codes), which the
  // decoder would go into.
  // In an array of its own, zeros after it, so that a decoder that looked past its input
  // would read nothing of the state.
  uint8_t last_byte[16] = {};
  bool last_byte_owed = false;
  bool on_last_byte = false;  // the decoder's input is that byte now
  size_t input_end = 0;       // where the input before that byte ends
};

span_decoder::span_decoder(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                           std::string_view window)
    : s_(std::make_unique<state>()) {
  s_->data = data;
  s_->end = end;
  inflate_state* s = &s_->s;
  const size_t in_end = span_input_end(size, begin, end);
  if (in_end == 0) return;
  const unsigned end_bits = end == k_to_last_block ? 0 : static_cast<unsigned>(end % 8);
  s_->input_end = end_bits != 0 ? in_end - 1 : in_end;
  if (end_bits != 0) {
    s_->last_byte[0] =
        static_cast<uint8_t>((data[in_end - 1] & ((1u << end_bits) - 1)) | (4u << end_bits));
    s_->last_byte_owed = true;
  }
  isal_inflate_init(s);
  s->crc_flag = ISAL_DEFLATE;
  window = window.substr(window.size() - std::min(window.size(), k_deflate_window));
  if (!window.empty() &&
      isal_inflate_set_dict(s, reinterpret_cast<uint8_t*>(const_cast<char*>(window.data())),
                            static_cast<uint32_t>(window.size())) != ISAL_DECOMP_OK)
    return;
  const size_t byte = static_cast<size_t>(begin / 8);
  const unsigned bit = static_cast<unsigned>(begin % 8);
  s->next_in = const_cast<uint8_t*>(data + byte);
  if (bit != 0) {
    // The first bits of the block sit in the high part of its first byte: handed over as
    // bits already read.
    s->read_in = data[byte] >> bit;
    s->read_in_length = static_cast<int32_t>(8 - bit);
    ++s->next_in;
  }
  const size_t first = static_cast<size_t>(s->next_in - data);
  if (first > s_->input_end) {
    // The span's first bits are in its last byte: that byte is handed over alone.
    s->read_in = s_->last_byte[0] >> bit;
    s_->last_byte_owed = false;
    s->avail_in = 0;
  } else {
    s->avail_in = static_cast<uint32_t>(s_->input_end - first);
  }
  s_->ok = true;
}

span_decoder::~span_decoder() = default;
span_decoder::span_decoder(span_decoder&&) noexcept = default;
span_decoder& span_decoder::operator=(span_decoder&&) noexcept = default;

step_result span_decoder::step(char* out, size_t size, size_t* got, std::string* why) {
  *got = 0;
  if (!s_->ok) {
    *why = "no decoder for the span";
    return step_result::failed;
  }
  inflate_state* s = &s_->s;
  s->next_out = reinterpret_cast<uint8_t*>(out);
  s->avail_out = static_cast<uint32_t>(size);
  int rc = isal_inflate(s);
  if (rc >= 0 && s->avail_in == 0 && s->avail_out != 0 && s_->last_byte_owed) {
    s_->last_byte_owed = false;
    s_->on_last_byte = true;
    s->next_in = s_->last_byte;
    s->avail_in = 1;
    rc = isal_inflate(s);
  }
  if (rc < 0) {
    *why = "the data does not decode";
    return step_result::failed;
  }
  *got = size - s->avail_out;
  if (s->block_state == ISAL_BLOCK_FINISH) {
    if (s_->end != k_to_last_block) {
      *why = "the stream ends before the span does";
      return step_result::failed;
    }
    // The bytes of its bit buffer past the last block are handed back in whole bytes.
    s_->end_byte =
        static_cast<uint64_t>(s->next_in - s_->data) - static_cast<uint64_t>(s->read_in_length / 8);
    return step_result::done;
  }
  if (*got == size) return step_result::more;  // the output is full: there may be more
  // Input used up: a block must have ended at `end`, the bits after it (at most 7, of the
  // next block's header) read into a header not yet complete.
  if (s_->end == k_to_last_block) {
    *why = "the data ends inside the stream";
    return step_result::ran_out;
  }
  const int64_t left = s->read_in_length + int64_t{s->tmp_in_size} * 8;
  if (s->avail_in != 0 ||
      (s->block_state != ISAL_BLOCK_NEW_HDR && s->block_state != ISAL_BLOCK_HDR) ||
      left != static_cast<int64_t>((8 - s_->end % 8) % 8)) {
    *why = "no block ends there";
    return step_result::failed;
  }
  return step_result::done;
}

uint64_t span_decoder::end_byte() const { return s_->end_byte; }

uint64_t span_decoder::consumed() const {
  if (!s_->ok) return 0;
  if (s_->on_last_byte) return s_->input_end + 1;
  return static_cast<uint64_t>(s_->s.next_in - s_->data);
}

uint32_t span_checksum(uint32_t crc, std::string_view text) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}
