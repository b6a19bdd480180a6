// Span inflating with ISA-L: its inflate can be started at any bit of a stream (its state
// keeps the bits it has read ahead in the open) and given a window.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstring>
#include <memory>

#include "analyzer/span_inflate.h"
#include "analyzer/span_window.h"

namespace {

// Text decoded per call: the second decode is compared with the first at this pace.
constexpr size_t k_step = 256u << 10;

// A decoder at bit `begin` of data[0, in_end), under `window` when it is not null.
std::unique_ptr<inflate_state> decoder_at(const uint8_t* data, size_t in_end, uint64_t begin,
                                          const uint8_t* window) {
  auto s = std::make_unique<inflate_state>();
  isal_inflate_init(s.get());
  s->crc_flag = ISAL_DEFLATE;
  if (window != nullptr &&
      isal_inflate_set_dict(s.get(), const_cast<uint8_t*>(window), k_deflate_window) !=
          ISAL_DECOMP_OK)
    return nullptr;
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
  s->avail_in = static_cast<uint32_t>(in_end - static_cast<size_t>(s->next_in - data));
  return s;
}

// Room for `more` bytes after the `size` used ones of *buffer.
void make_room(span_bytes* buffer, size_t size, size_t more) {
  if (buffer->size() < size + more) buffer->resize(std::max(buffer->size() * 2, size + more));
}

}  // namespace

bool span_inflate_supported() { return true; }

uint32_t span_crc32(uint32_t crc, std::string_view text) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

bool span_decodes(const uint8_t* data, size_t size, uint64_t begin, size_t text) {
  if (begin / 8 >= size) return false;
  std::unique_ptr<inflate_state> s = decoder_at(data, size, begin, made_up_window(0).data());
  if (s == nullptr) return false;
  std::string out(std::min<size_t>(text, k_step), '\0');
  for (size_t decoded = 0; decoded < text;) {
    s->next_out = reinterpret_cast<uint8_t*>(out.data());
    s->avail_out = static_cast<uint32_t>(out.size());
    if (isal_inflate(s.get()) < 0) return false;
    const size_t got = out.size() - s->avail_out;
    decoded += got;
    if (got < out.size() || s->block_state == ISAL_BLOCK_FINISH) break;  // input used up
  }
  return true;
}

bool inflate_span(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                  bool window_known, size_t max_text, inflated_span* span, std::string* why) {
  const size_t in_end = end == k_to_last_block ? size : static_cast<size_t>((end + 7) / 8);
  if (begin / 8 >= in_end || in_end > size || in_end - begin / 8 > (size_t{1} << 30)) {
    *why = "no data between the ends";
    return false;
  }
  std::unique_ptr<inflate_state> a =
      decoder_at(data, in_end, begin, window_known ? nullptr : made_up_window(0).data());
  std::unique_ptr<inflate_state> b;
  if (!window_known) b = decoder_at(data, in_end, begin, made_up_window(1).data());
  if (a == nullptr || (!window_known && b == nullptr)) {
    *why = "no decoder";
    return false;
  }
  span_bytes& text = span->text;
  span_bytes& other = span->other;
  // Sized for a log's usual ratio; grown when the text is longer.
  text.resize(std::max(text.size(), std::min(max_text, (in_end - begin / 8) * 8) + k_step));
  if (!window_known) other.resize(std::max(other.size(), text.size()));
  size_t used = 0;
  size_t agree_from = 0;  // text and other agree from here to `used`
  for (;;) {
    make_room(&text, used, k_step);
    a->next_out = reinterpret_cast<uint8_t*>(text.data() + used);
    a->avail_out = static_cast<uint32_t>(k_step);
    if (isal_inflate(a.get()) < 0) {
      *why = "the data does not decode";
      return false;
    }
    const size_t got = k_step - a->avail_out;
    if (b != nullptr) {
      make_room(&other, used, k_step);
      b->next_out = reinterpret_cast<uint8_t*>(other.data() + used);
      b->avail_out = static_cast<uint32_t>(k_step);
      if (isal_inflate(b.get()) < 0 || k_step - b->avail_out != got ||
          b->block_state != a->block_state) {
        *why = "the two decodes went apart";
        return false;
      }
      for (size_t i = used + got; i > used; --i) {
        if (text[i - 1] != other[i - 1]) {
          agree_from = i;
          break;
        }
      }
      if (used + got - agree_from >= k_deflate_window) b.reset();  // nothing reaches the window
    }
    used += got;
    if (used > max_text) {
      *why = "more text than the stretch may hold";
      return false;
    }
    if (a->block_state == ISAL_BLOCK_FINISH) {
      if (end != k_to_last_block) {
        *why = "the stream ends before the stretch does";
        return false;
      }
      // The bytes of its bit buffer past the last block are handed back in whole bytes.
      span->end_byte = static_cast<uint64_t>(a->next_in - data) -
                       static_cast<uint64_t>(a->read_in_length / 8);
      break;
    }
    if (got == k_step) continue;  // the output was full: there may be more
    // Input used up: a block must have ended at `end`, the bits after it (at most 7, of the
    // next block's header) read into a header not yet complete.
    if (end == k_to_last_block) {
      *why = "the data ends inside the stream";
      return false;
    }
    const int64_t left = a->read_in_length + int64_t{a->tmp_in_size} * 8;
    if (a->avail_in != 0 ||
        (a->block_state != ISAL_BLOCK_NEW_HDR && a->block_state != ISAL_BLOCK_HDR) ||
        left != static_cast<int64_t>((8 - end % 8) % 8)) {
      *why = "no block ends there";
      return false;
    }
    break;
  }
  text.resize(used);
  other.resize(agree_from);
  return true;
}
