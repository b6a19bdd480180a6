// For tests of the readers that start inside a deflate stream: where zlib itself finds the
// blocks of a stream (their first bits, the ends of their headers, the text before each), and
// texts and streams to cut.
#ifndef ANALYZER_TESTING_TEST_DEFLATE_H_
#define ANALYZER_TESTING_TEST_DEFLATE_H_

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analyzer/testing/test_reports.h"

namespace test_deflate {

// One block of a deflate stream, as zlib read it. Bits are counted from the start of the
// stored data (a gzip member's header included), from the low bit of each byte.
struct deflate_block {
  uint64_t begin = 0;       // its first bit
  uint64_t header_end = 0;  // the first bit after its header (its Huffman code lengths)
  unsigned type = 0;        // BTYPE: 0 stored, 1 fixed codes, 2 codes of its own
  bool final = false;       // BFINAL
  uint64_t text_at = 0;     // bytes of text before it
};

inline unsigned bit_of(const std::string& data, uint64_t at) {
  return (static_cast<uint8_t>(data[static_cast<size_t>(at / 8)]) >> (at % 8)) & 1;
}

// The blocks of the deflate stream in `stored` (window_bits as inflateInit2 takes them: -15
// raw, 15 + 16 a gzip member), found by inflating it with Z_TREES, which stops at every block
// start and after every block header. *text, when set, receives what the stream decodes to.
inline std::vector<deflate_block> zlib_blocks(const std::string& stored, int window_bits,
                                              std::string* text = nullptr) {
  z_stream z{};
  if (inflateInit2(&z, window_bits) != Z_OK) std::abort();
  std::string out(1u << 20, '\0');
  std::string decoded;
  std::vector<deflate_block> blocks;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = static_cast<uInt>(stored.size());
  // A raw stream begins with its first block; zlib stops there only after a gzip header.
  bool at_start = window_bits < 0;
  int stuck = 0;  // calls in a row that got nowhere
  for (;;) {
    const uint64_t bit = z.total_in * 8;
    const uint64_t begin = bit - static_cast<uint64_t>(z.data_type & 7);
    if (at_start && (blocks.empty() || blocks.back().begin != begin)) {
      deflate_block b;
      b.begin = begin;
      b.final = bit_of(stored, begin) != 0;
      b.type = bit_of(stored, begin + 1) | bit_of(stored, begin + 2) << 1;
      b.text_at = z.total_out;
      blocks.push_back(b);
    }
    at_start = false;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_TREES);
    decoded.append(out.data(), out.size() - z.avail_out);
    if (status == Z_STREAM_END) break;
    // A stop that took no new byte and wrote nothing (after a header already in zlib's bit
    // buffer) is reported as Z_BUF_ERROR; a stream that gets nowhere is not read on forever.
    const bool moved =
        z.total_in * 8 != bit || z.avail_out != out.size() || (z.data_type & (128 | 256)) != 0;
    if ((status != Z_OK && status != Z_BUF_ERROR) || (status == Z_BUF_ERROR && ++stuck > 3))
      std::abort();
    if (moved) stuck = 0;
    if ((z.data_type & 256) != 0 && !blocks.empty() && blocks.back().header_end == 0)
      blocks.back().header_end = z.total_in * 8 - static_cast<uint64_t>(z.data_type & 63);
    // At a block's end: the next one begins here, unless it was the last (64).
    if ((z.data_type & (128 | 64)) == 128) at_start = true;
  }
  inflateEnd(&z);
  if (text != nullptr) *text = std::move(decoded);
  return blocks;
}

// `text` deflated by zlib with a block ended after every `piece` bytes of text (Z_BLOCK), the
// window kept across the ends: blocks whose text is known, that copy from the blocks before.
inline std::string zlib_deflate_in_blocks(const std::string& text, int level, int window_bits,
                                          size_t piece) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) + 64 + text.size() / piece * 16, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (size_t at = 0; at < text.size(); at += piece) {
    const bool last = at + piece >= text.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(std::min(piece, text.size() - at));
    const int status = deflate(&z, last ? Z_FINISH : Z_BLOCK);
    if (status != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) std::abort();
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// About `bytes` bytes made of 600 words of 3 to 12 bytes of every value, drawn at random:
// a text that compresses (copies of words) but holds every byte value, '\n' and '\0' among them.
inline std::string every_byte_text(size_t bytes, uint32_t seed = 7) {
  std::mt19937 random(seed);
  std::vector<std::string> words(600);
  for (std::string& w : words) {
    w.resize(3 + random() % 10);
    for (char& c : w) c = static_cast<char>(random() & 255);
  }
  std::string text;
  while (text.size() < bytes) text += words[random() % words.size()];
  return text;
}

inline const uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// A log of about 2 MB, that zlib writes in some ten blocks.
inline const std::string& log_text() {
  static const std::string text = test_reports::ordered_log(30000);
  return text;
}

// 1 MB of bytes of every value, whose blocks hold more literals.
inline const std::string& binary_text() {
  static const std::string text = every_byte_text(1u << 20);
  return text;
}

}  // namespace test_deflate

#endif  // ANALYZER_TESTING_TEST_DEFLATE_H_
