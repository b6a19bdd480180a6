// The decoder that span inflating drives, one per library: a raw deflate decoder started at
// any bit of the data, after a window, that stops exactly where a block must end.
#ifndef ANALYZER_CODECS_SPAN_DECODER_H_
#define ANALYZER_CODECS_SPAN_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What one step of a span decoder ended on: more to come, the span's end where it was to end,
// data that does not decode or does not end as asked, or (for a span to the last block) the
// end of the data with no fault in it.
enum class step_result { more, done, failed, ran_out };

// A decoder of the blocks of data[0, size) from bit `begin` to bit `end` (k_to_last_block: to
// the end of the stream's last block), after the text `window` (its last 32 KB at most).
// `data` must outlive it.
class span_decoder {
 public:
  span_decoder(const uint8_t* data, size_t size, uint64_t begin, uint64_t end,
               std::string_view window);
  ~span_decoder();
  span_decoder(span_decoder&&) noexcept;
  span_decoder& operator=(span_decoder&&) noexcept;

  // Decodes into out[0, size) (size <= 1 GB) and sets *got. Returns `more` when the output is
  // full, `done` once the span has ended where it was to end, `failed` (or `ran_out`) with
  // *why when it cannot go on.
  step_result step(char* out, size_t size, size_t* got, std::string* why);

  // A span that ended with the stream's last block: the first byte after it.
  uint64_t end_byte() const;
  // Bytes of data consumed so far, counted from the start of data.
  uint64_t consumed() const;

 private:
  struct state;
  std::unique_ptr<state> s_;
};

// Where the input of a decoder of the bits [begin, end) of data[0, size) ends (end ==
// k_to_last_block: at the end of the data): the byte after the one that holds the span's last
// bit. 0 when the span is empty or backwards, reaches past the data or takes more than 1 GB.
inline size_t span_input_end(size_t size, uint64_t begin, uint64_t end) {
  if (end == UINT64_MAX) end = uint64_t{size} * 8;  // k_to_last_block
  const uint64_t in_end = (end + 7) / 8;
  if (end <= begin || in_end > size || in_end - begin / 8 > (uint64_t{1} << 30)) return 0;
  return static_cast<size_t>(in_end);
}

// The gzip checksum (CRC-32) of `text` following `crc`, with this build's fastest code.
uint32_t span_checksum(uint32_t crc, std::string_view text);

#endif  // ANALYZER_CODECS_SPAN_DECODER_H_
