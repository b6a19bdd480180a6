// Fuzz target: entering a deflate stream at any bit, as the reader of one gzip member on
// several threads does. The input's first two bytes choose the bit to start looking for a
// block at, the rest is the data (the seeds are raw deflate streams of log text). Checked:
//   - a block start found satisfies its own header check, at or after where the look began;
//   - from there, the decode under made-up windows (its last 32 KB, completed with a window)
//     and the decode after that window succeed or fail together, with the same length of
//     text, and the completed last 32 KB are the last bytes of the text;
//   - where zlib (started at the same bit with the same window) decodes the data too, the
//     text is zlib's;
//   - the same for a span that ends at a later block start (found, or any bit the input
//     chooses): both passes agree, and its text begins zlib's.
// Nothing may read outside the data.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/deflate_blocks.h"
#include "analyzer/codecs/span_inflate.h"

namespace {

[[noreturn]] void invariant_broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Text decoded at most, to keep each input quick.
constexpr size_t k_most_text = 1u << 20;

// zlib's decode of data[0, size) from bit `begin` to the stream's end after `window`;
// false when zlib refuses it or it runs past k_most_text.
bool zlib_decode(const uint8_t* data, size_t size, uint64_t begin, const std::string& window,
                 std::string* text) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  bool ok = inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()),
                                 static_cast<uInt>(window.size())) == Z_OK;
  const size_t byte = static_cast<size_t>(begin / 8);
  const int bit = static_cast<int>(begin % 8);
  if (ok && bit != 0) ok = inflatePrime(&z, 8 - bit, data[byte] >> bit) == Z_OK;
  const size_t first = byte + (bit != 0 ? 1 : 0);
  z.next_in = const_cast<Bytef*>(data + first);
  z.avail_in = static_cast<uInt>(size - first);
  char out[16384];
  int rc = Z_OK;
  while (ok && rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    rc = inflate(&z, Z_NO_FLUSH);
    text->append(out, sizeof out - z.avail_out);
    if (text->size() > k_most_text) ok = false;
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) ok = false;
  }
  inflateEnd(&z);
  return ok && rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 3) return 0;
  const uint8_t* data = input + 2;
  const size_t data_size = size - 2;
  const uint64_t from = (uint64_t{input[0]} | uint64_t{input[1]} << 8) % (data_size * 8);

  uint64_t begin = find_dynamic_block(data, data_size, from, uint64_t{data_size} * 8);
  if (begin != k_no_block && (begin < from || !dynamic_block_header_at(data, data_size, begin)))
    invariant_broken("a block start that fails its own check");
  // The start of the data is a block start as well for a stream that begins there.
  if (begin == k_no_block || input[0] % 4 == 0) begin = from;
  span_decodes(data, data_size, begin, 1u << 16);

  // A window of text-like bytes, different for every input.
  std::string window(k_deflate_window, '\0');
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ input[i]) * 16777619u;
  for (char& c : window) {
    h = h * 1103515245u + 12345u;
    c = static_cast<char>(32 + (h >> 16) % 95);
  }

  std::string reference;
  const bool zlib_ok = zlib_decode(data, data_size, begin, window, &reference);
  // To the stream's end, then to a later block start: one the search finds, or any bit.
  const uint64_t found = find_dynamic_block(data, data_size, begin + 1, uint64_t{data_size} * 8);
  const uint64_t any = begin + 1 + (input[1] * 977u + input[0]) % (uint64_t{data_size} * 8 - begin);
  for (const uint64_t end : {k_to_last_block, found == k_no_block ? any : found, any}) {
    inflated_span span;
    std::string why;
    const bool tail_ok =
        inflate_span_tail(data, data_size, begin, end, false, k_most_text, &span, &why);
    const block_source source =
        span_text_source(data, data_size, begin, end, window, k_most_text);
    std::string text;
    bool text_ok = true;
    char piece[4096];
    for (;;) {
      std::string error;
      const int64_t got = source.read(piece, sizeof piece, &error);
      if (got < 0) text_ok = false;
      if (got <= 0) break;
      text.append(piece, static_cast<size_t>(got));
    }
    if (tail_ok != text_ok) invariant_broken("the two passes disagree on the data");
    if (!tail_ok) continue;
    if (text.size() != span.text_size) invariant_broken("the two passes give texts of two lengths");
    if (!resolve_span(&span, window)) invariant_broken("a full window refused");
    const size_t tail = span.text.size();
    if (tail != std::min(text.size(), k_deflate_window) ||
        std::memcmp(span.text.data(), text.data() + text.size() - tail, tail) != 0)
      invariant_broken("the completed last 32 KB are not the text's");
    if (zlib_ok && (end == k_to_last_block ? reference != text
                                           : reference.compare(0, text.size(), text) != 0))
      invariant_broken("zlib decodes the data to another text");
  }
  return 0;
}
