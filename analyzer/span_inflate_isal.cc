// Span inflating with ISA-L: its inflate can be started at any bit of a stream (its state
// keeps the bits it has read ahead in the open) and given a window.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "analyzer/read_error.h"
#include "analyzer/span_inflate.h"
#include "analyzer/span_window.h"

namespace {

// Text decoded per call: the second decode is compared with the first at this pace.
constexpr size_t k_step = 256u << 10;

// What one step of a span decoder ended on: more to come, the span's end where it was to end,
// data that does not decode or does not end as asked, or (for a span to the last block) the
// end of the data with no fault in it.
enum class step_result { more, done, failed, ran_out };

// A decoder of the blocks of data[0, size) from bit `begin` to bit `end` (k_to_last_block: to
// the end of the stream's last block), after the text `window` (its last 32 KB at most).
class span_decoder {
 public:
  span_decoder(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
               std::string_view window)
      : data_(data), end_(end), s_(std::make_unique<inflate_state>()) {
    const size_t in_end = end == k_to_last_block ? size : static_cast<size_t>((end + 7) / 8);
    if (begin / 8 >= in_end || in_end > size || in_end - begin / 8 > (size_t{1} << 30)) return;
    isal_inflate_init(s_.get());
    s_->crc_flag = ISAL_DEFLATE;
    window = window.substr(window.size() - std::min(window.size(), k_deflate_window));
    if (!window.empty() &&
        isal_inflate_set_dict(s_.get(),
                              reinterpret_cast<uint8_t*>(const_cast<char*>(window.data())),
                              static_cast<uint32_t>(window.size())) != ISAL_DECOMP_OK)
      return;
    const size_t byte = static_cast<size_t>(begin / 8);
    const unsigned bit = static_cast<unsigned>(begin % 8);
    s_->next_in = const_cast<uint8_t*>(data + byte);
    if (bit != 0) {
      // The first bits of the block sit in the high part of its first byte: handed over as
      // bits already read.
      s_->read_in = data[byte] >> bit;
      s_->read_in_length = static_cast<int32_t>(8 - bit);
      ++s_->next_in;
    }
    s_->avail_in = static_cast<uint32_t>(in_end - static_cast<size_t>(s_->next_in - data));
    ok_ = true;
  }

  // Decodes into out[0, size) (size <= 1 GB) and sets *got. Returns `done` once the span has
  // ended where it was to end, `failed` with *why when it cannot.
  step_result step(char* out, size_t size, size_t* got, std::string* why) {
    *got = 0;
    if (!ok_) {
      *why = "no decoder for the span";
      return step_result::failed;
    }
    s_->next_out = reinterpret_cast<uint8_t*>(out);
    s_->avail_out = static_cast<uint32_t>(size);
    if (isal_inflate(s_.get()) < 0) {
      *why = "the data does not decode";
      return step_result::failed;
    }
    *got = size - s_->avail_out;
    if (s_->block_state == ISAL_BLOCK_FINISH) {
      if (end_ != k_to_last_block) {
        *why = "the stream ends before the span does";
        return step_result::failed;
      }
      // The bytes of its bit buffer past the last block are handed back in whole bytes.
      end_byte_ = static_cast<uint64_t>(s_->next_in - data_) -
                  static_cast<uint64_t>(s_->read_in_length / 8);
      return step_result::done;
    }
    if (*got == size) return step_result::more;  // the output is full: there may be more
    // Input used up: a block must have ended at `end`, the bits after it (at most 7, of the
    // next block's header) read into a header not yet complete.
    if (end_ == k_to_last_block) {
      *why = "the data ends inside the stream";
      return step_result::ran_out;
    }
    const int64_t left = s_->read_in_length + int64_t{s_->tmp_in_size} * 8;
    if (s_->avail_in != 0 ||
        (s_->block_state != ISAL_BLOCK_NEW_HDR && s_->block_state != ISAL_BLOCK_HDR) ||
        left != static_cast<int64_t>((8 - end_ % 8) % 8)) {
      *why = "no block ends there";
      return step_result::failed;
    }
    return step_result::done;
  }

  uint64_t end_byte() const { return end_byte_; }
  // Bytes of data consumed so far, counted from the start of data.
  uint64_t consumed() const { return ok_ ? static_cast<uint64_t>(s_->next_in - data_) : 0; }

 private:
  const uint8_t* data_;
  uint64_t end_;
  std::unique_ptr<inflate_state> s_;
  bool ok_ = false;
  uint64_t end_byte_ = 0;
};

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
      const step_result result =
          decoder.step(into, std::min(size, k_inflate_step), &got, &why);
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
                       bool window_known, size_t max_text, inflated_span* span,
                       std::string* why) {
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


bool span_inflate_supported() { return true; }

uint32_t span_crc32(uint32_t crc, std::string_view text) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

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
