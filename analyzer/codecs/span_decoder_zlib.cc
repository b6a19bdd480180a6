// The span decoder of a build without ISA-L (the Windows build among them): zlib's raw inflate
// takes the bits of a block's first byte with inflatePrime, a window with
// inflateSetDictionary, and with Z_BLOCK stops at every block end, where data_type says so.
#include <zlib.h>

#include <algorithm>

#include "analyzer/codecs/span_decoder.h"
#include "analyzer/codecs/span_inflate.h"

struct span_decoder::state {
  const uint8_t* data = nullptr;
  uint64_t end = 0;
  z_stream z{};
  bool started = false;  // inflateInit2 succeeded: inflateEnd is owed
  bool ok = false;
  uint64_t end_byte = 0;

  ~state() {
    if (started) inflateEnd(&z);
  }
};

span_decoder::span_decoder(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                           std::string_view window)
    : s_(std::make_unique<state>()) {
  s_->data = data;
  s_->end = end;
  z_stream* z = &s_->z;
  const size_t in_end = span_input_end(size, begin, end);
  if (in_end == 0) return;
  if (inflateInit2(z, -15) != Z_OK) return;
  s_->started = true;
  window = window.substr(window.size() - std::min(window.size(), k_deflate_window));
  if (!window.empty() && inflateSetDictionary(z, reinterpret_cast<const Bytef*>(window.data()),
                                              static_cast<uInt>(window.size())) != Z_OK)
    return;
  size_t first = static_cast<size_t>(begin / 8);
  const int bit = static_cast<int>(begin % 8);
  if (bit != 0) {
    // The first bits of the block sit in the high part of its first byte.
    if (inflatePrime(z, 8 - bit, data[first] >> bit) != Z_OK) return;
    ++first;
  }
  z->next_in = const_cast<Bytef*>(data + first);
  z->avail_in = static_cast<uInt>(in_end - first);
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
  z_stream* z = &s_->z;
  z->next_out = reinterpret_cast<Bytef*>(out);
  z->avail_out = static_cast<uInt>(size);
  for (;;) {
    const int rc = inflate(z, Z_BLOCK);
    *got = size - z->avail_out;
    if (rc == Z_STREAM_END) {
      if (s_->end != k_to_last_block) {
        *why = "the stream ends before the span does";
        return step_result::failed;
      }
      s_->end_byte = static_cast<uint64_t>(z->next_in - s_->data);
      s_->ok = false;  // nothing more to decode
      return step_result::done;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      *why = "the data does not decode";
      return step_result::failed;
    }
    if (s_->end != k_to_last_block && (z->data_type & 128) != 0) {
      // Between two blocks (data_type 128), its low bits those of the last byte not used yet:
      // the span's end when that is the bit it was to end at.
      const uint64_t at = static_cast<uint64_t>(z->next_in - s_->data) * 8 -
                          static_cast<uint64_t>(z->data_type & 7);
      if (at == s_->end) {
        if ((z->data_type & 64) != 0) {  // the block that ended was the stream's last
          *why = "the stream ends before the span does";
          return step_result::failed;
        }
        s_->ok = false;  // nothing more to decode
        return step_result::done;
      }
    }
    if (z->avail_out == 0) return step_result::more;
    // Stopped at a block end that is not the span's; or after the last block (data_type 64
    // and 128), where the next call ends the stream, with no input left for raw data.
    if (z->avail_in != 0 || (z->data_type & 192) == 192) continue;
    if (s_->end == k_to_last_block) {
      *why = "the data ends inside the stream";
      return step_result::ran_out;
    }
    *why = "no block ends there";
    return step_result::failed;
  }
}

uint64_t span_decoder::end_byte() const { return s_->end_byte; }

uint64_t span_decoder::consumed() const {
  return s_->started ? static_cast<uint64_t>(s_->z.next_in - s_->data) : 0;
}

uint32_t span_checksum(uint32_t crc, std::string_view text) {
  while (!text.empty()) {
    const size_t n = std::min<size_t>(text.size(), 1u << 30);
    crc = static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n)));
    text.remove_prefix(n);
  }
  return crc;
}
