#include "analyzer/codecs/span_inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "analyzer/codecs/read_error.h"
#include "analyzer/codecs/span_decoder.h"
#include "analyzer/codecs/span_window.h"

namespace {

// Text decoded per call: the second decode is compared with the first at this pace.
constexpr size_t k_step = 256u << 10;

std::string_view made_up(int which) {
  return std::string_view(reinterpret_cast<const char*>(made_up_window(which).data()),
                          k_deflate_window);
}

// The last k_deflate_window bytes of *tail (its first `kept` bytes) followed by piece[0, n).
void keep_tail(span_bytes* tail, size_t* kept, const char* piece, size_t n) {
  tail->resize(k_deflate_window);
  if (n >= k_deflate_window) {
    std::memcpy(tail->data(), piece + n - k_deflate_window, k_deflate_window);
    *kept = k_deflate_window;
    return;
  }
  const size_t keep = std::min(*kept, k_deflate_window - n);
  std::memmove(tail->data(), tail->data() + *kept - keep, keep);
  std::memcpy(tail->data() + keep, piece, n);
  *kept = keep + n;
}

// The text of a span decoded after its window, as a block_source.
struct span_text {
  span_decoder decoder;
  size_t max_text;
  uint64_t produced = 0;
  bool ended = false;

  int64_t read(char* into, size_t size, std::string* error) {
    while (!ended) {
      size_t got = 0;
      std::string why;
      const step_result result = decoder.step(into, std::min(size, k_inflate_step), &got, &why);
      if (result == step_result::failed || result == step_result::ran_out) {
        *error = read_error_text(read_fault::corrupt, why);
        return -1;
      }
      produced += got;
      if (produced > max_text) {
        *error = read_error_text(read_fault::corrupt, "more text than the span may hold");
        return -1;
      }
      ended = result == step_result::done;
      if (got > 0) return static_cast<int64_t>(got);
    }
    return 0;
  }
  uint64_t consumed() const { return decoder.consumed(); }

  static constexpr size_t k_inflate_step = size_t{1} << 30;
};

}  // namespace

bool inflate_span_tail(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                       bool window_known, size_t max_text, inflated_span* span, std::string* why) {
  span_decoder a(data, size, begin, end, window_known ? std::string_view() : made_up(0));
  std::unique_ptr<span_decoder> b;
  if (!window_known) b = std::make_unique<span_decoder>(data, size, begin, end, made_up(1));
  span_bytes& text = span->text;
  span_bytes& other = span->other;
  // Each decode writes into a piece of its own, whose last 32 KB are kept.
  span_bytes& piece_a = span->pieces[0];
  span_bytes& piece_b = span->pieces[1];
  piece_a.resize(k_step);
  if (b != nullptr) piece_b.resize(k_step);
  size_t kept[2] = {0, 0};
  size_t used = 0;
  size_t agree_from = 0;  // the two decodes agree from here to `used`
  for (;;) {
    char* out_a = piece_a.data();
    size_t got = 0;
    const step_result result = a.step(out_a, k_step, &got, why);
    if (result == step_result::failed || result == step_result::ran_out) return false;
    const char* out_b = nullptr;
    if (b != nullptr) {
      char* into = piece_b.data();
      size_t got_b = 0;
      if (b->step(into, k_step, &got_b, why) != result || got_b != got) {
        *why = "the two decodes went apart";
        return false;
      }
      out_b = into;
      for (size_t i = got; i > 0; --i) {
        if (out_a[i - 1] != out_b[i - 1]) {
          agree_from = used + i;
          break;
        }
      }
    }
    keep_tail(&text, &kept[0], out_a, got);
    if (out_b != nullptr) keep_tail(&other, &kept[1], out_b, got);
    used += got;
    if (used > max_text) {
      *why = "more text than the span may hold";
      return false;
    }
    // Once the last 32 KB agree, nothing after can reach the window.
    if (b != nullptr && used - agree_from >= k_deflate_window) {
      b.reset();
      other.clear();
    }
    if (result == step_result::done) break;
  }
  span->text_size = used;
  span->end_byte = a.end_byte();
  text.resize(kept[0]);
  other.resize(b != nullptr ? kept[1] : 0);
  return true;
}

uint32_t span_crc32(uint32_t crc, std::string_view text) { return span_checksum(crc, text); }

bool span_decodes(const uint8_t* data, size_t size, uint64_t begin, size_t text) {
  span_decoder s(data, size, begin, k_to_last_block, made_up(0));
  std::string out(std::min(text, k_step), '\0');
  std::string why;
  for (size_t decoded = 0; decoded < text;) {
    size_t got = 0;
    const step_result result = s.step(out.data(), out.size(), &got, &why);
    if (result == step_result::failed) return false;
    // The end of the data read (no fault in it) or of the stream: decoded as far as it goes.
    if (result != step_result::more) break;
    decoded += got;
  }
  return true;
}

block_source span_text_source(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
                              std::string_view window, size_t max_text) {
  return shared_block_source(std::make_shared<span_text>(
      span_text{span_decoder(data, size, begin, end, window), max_text}));
}

bool resolve_span(inflated_span* span, std::string_view window) {
  window = window.substr(window.size() - std::min(window.size(), k_deflate_window));
  // Window positions before the stream's start, when it has less than a window before the span.
  const size_t missing = k_deflate_window - window.size();
  for (size_t i = 0; i < span->other.size(); ++i) {
    const auto a = static_cast<uint8_t>(span->text[i]);
    const auto b = static_cast<uint8_t>(span->other[i]);
    if (a == b) continue;
    const size_t at = window_position(a, b);
    // A pair no made-up window gives (which no sound decode writes) is refused as well.
    if (at < missing || at >= k_deflate_window) return false;
    span->text[i] = window[at - missing];
  }
  return true;
}

std::string window_after(std::string_view before, std::string_view text) {
  if (text.size() >= k_deflate_window)
    return std::string(text.substr(text.size() - k_deflate_window));
  const size_t keep = std::min(before.size(), k_deflate_window - text.size());
  std::string window(before.substr(before.size() - keep));
  window.append(text);
  return window;
}
