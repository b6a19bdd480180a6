#include "analyzer/codecs/deflate_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analyzer/testing/test_deflate.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_reports.h"

namespace {

using test_deflate::binary_text;
using test_deflate::bytes_of;
using test_deflate::deflate_block;
using test_deflate::log_text;
using test_deflate::zlib_blocks;

struct stream_case {
  const char* what;
  const std::string& (*text)();
  int level;
  int window_bits;
  std::string stored() const { return zlib_deflate(text(), level, window_bits); }
};

const stream_case k_streams[] = {
    {"log, gzip, level 1", log_text, 1, 15 + 16},
    {"log, gzip, level 6", log_text, 6, 15 + 16},
    {"log, gzip, level 9", log_text, 9, 15 + 16},
    {"log, raw, level 6", log_text, 6, -15},
    {"every byte value, gzip, level 6", binary_text, 6, 15 + 16},
    {"every byte value, raw, level 1", binary_text, 1, -15},
};

// The blocks a real stream holds that find_dynamic_block is meant to find.
std::vector<uint64_t> dynamic_starts(const std::vector<deflate_block>& blocks) {
  std::vector<uint64_t> starts;
  for (const deflate_block& b : blocks)
    if (b.type == 2 && !b.final) starts.push_back(b.begin);
  return starts;
}

TEST(DeflateBlocks, EveryRealBlockHeaderIsRecognised) {
  for (const stream_case& c : k_streams) {
    const std::string stored = c.stored();
    const std::vector<uint64_t> starts = dynamic_starts(zlib_blocks(stored, c.window_bits));
    ASSERT_GE(starts.size(), 5u) << c.what;
    for (const uint64_t at : starts)
      EXPECT_TRUE(dynamic_block_header_at(bytes_of(stored), stored.size(), at))
          << c.what << ", block at bit " << at;
  }
}

// Searched from anywhere, the search stops at a header (a real one or a look-alike) and never
// goes past a real block start: walking from one real start to the next meets every one.
TEST(DeflateBlocks, SearchNeverSkipsARealBlockStart) {
  for (const stream_case& c : k_streams) {
    const std::string stored = c.stored();
    const uint8_t* data = bytes_of(stored);
    const std::vector<uint64_t> starts = dynamic_starts(zlib_blocks(stored, c.window_bits));
    uint64_t from = 0;
    size_t look_alikes = 0;
    for (const uint64_t real : starts) {
      EXPECT_EQ(real, find_dynamic_block(data, stored.size(), real, real + 1)) << c.what;
      for (;;) {
        const uint64_t found = find_dynamic_block(data, stored.size(), from, stored.size() * 8);
        ASSERT_NE(k_no_block, found) << c.what << ": from bit " << from;
        ASSERT_GE(found, from) << c.what;
        ASSERT_LE(found, real) << c.what << ": from bit " << from << ", skipped the block at "
                               << real;
        EXPECT_TRUE(dynamic_block_header_at(data, stored.size(), found)) << c.what << ", " << found;
        from = found + 1;
        if (found == real) break;
        ++look_alikes;
      }
    }
    // The search is bounded by `to`: the last real start is not found from just past it when
    // `to` ends there, and is found when `to` is one bit further.
    const uint64_t last = starts.back();
    const uint64_t before = last - 2000;
    const uint64_t found = find_dynamic_block(data, stored.size(), before, last);
    EXPECT_TRUE(found == k_no_block || found < last) << c.what;
    EXPECT_LE(find_dynamic_block(data, stored.size(), before, last + 1), last) << c.what;
    // Look-alikes are rare in a log's compressed data: far fewer than blocks.
    EXPECT_LT(look_alikes, starts.size() * 10) << c.what;
  }
}

// The quick tests find_dynamic_block makes before reading a whole header never turn away a
// position where the header holds: on random data with real headers put in (some of them
// with a bit flipped), its answers are exactly those of dynamic_block_header_at at every bit.
TEST(DeflateBlocks, SearchAgreesWithTheHeaderCheckAtEveryBit) {
  const std::string stored = zlib_deflate(log_text(), 6, -15);
  std::vector<deflate_block> headers;
  for (const deflate_block& b : zlib_blocks(stored, -15))
    if (b.type == 2 && !b.final) headers.push_back(b);
  ASSERT_GE(headers.size(), 5u);

  std::mt19937 random(20241010);
  std::string data(64u << 10, '\0');
  for (char& c : data) c = static_cast<char>(random() & 255);
  struct planted {
    uint64_t at;  // the header's first bit in `data`
    uint64_t end;
    bool flipped;
  };
  std::vector<planted> plants;
  for (size_t n = 0; n < 24; ++n) {
    const deflate_block& h = headers[n % headers.size()];
    const size_t first = static_cast<size_t>(h.begin / 8);
    const size_t bytes = static_cast<size_t>((h.header_end + 7) / 8) - first + 8;
    const size_t to = 1000 + n * 2600;
    data.replace(to, bytes, stored, first, bytes);
    planted p{to * 8 + h.begin % 8, to * 8 + h.header_end - h.begin / 8 * 8, n % 3 == 2};
    if (p.flipped) {
      // One bit of the code lengths (after the 17 bits of counts) turned over.
      const uint64_t bit = p.at + 17 + random() % (p.end - p.at - 17);
      data[static_cast<size_t>(bit / 8)] ^= static_cast<char>(1 << (bit % 8));
    }
    plants.push_back(p);
  }
  const uint8_t* bytes = bytes_of(data);
  const uint64_t bits = data.size() * 8;
  std::vector<uint64_t> by_search, by_header;
  for (uint64_t at = 0;;) {
    at = find_dynamic_block(bytes, data.size(), at, bits);
    if (at == k_no_block) break;
    by_search.push_back(at++);
  }
  for (uint64_t at = 0; at < bits; ++at)
    if (dynamic_block_header_at(bytes, data.size(), at)) by_header.push_back(at);
  EXPECT_EQ(by_header, by_search);

  // Every whole header put in is found; random bits rarely make complete codes: candidates
  // outside the headers put in are few among the 500000 positions.
  size_t elsewhere = by_search.size();
  for (const planted& p : plants) {
    const bool found = std::find(by_search.begin(), by_search.end(), p.at) != by_search.end();
    if (!p.flipped) {
      EXPECT_TRUE(found) << "header put in at bit " << p.at;
    }
    elsewhere -= found;
  }
  EXPECT_LE(elsewhere, 5u);
}

// A header whose data ends before the header does is refused, at every cut, and nothing past
// the data is read (the buffer is exactly as long as the cut, for the address sanitizer).
TEST(DeflateBlocks, HeaderCutShortIsRefused) {
  for (const stream_case& c : k_streams) {
    const std::string stored = c.stored();
    const std::vector<deflate_block> blocks = zlib_blocks(stored, c.window_bits);
    // Three dynamic headers: the first, one in the middle, the last before the final block.
    std::vector<deflate_block> dynamic;
    for (const deflate_block& b : blocks)
      if (b.type == 2 && !b.final) dynamic.push_back(b);
    ASSERT_GE(dynamic.size(), 3u) << c.what;
    for (const deflate_block& b : {dynamic.front(), dynamic[dynamic.size() / 2], dynamic.back()}) {
      ASSERT_GT(b.header_end, b.begin + 17) << c.what;
      const size_t first = static_cast<size_t>(b.begin / 8);
      const size_t whole = static_cast<size_t>((b.header_end + 7) / 8);
      for (size_t cut = first; cut <= whole + 1; ++cut) {
        const std::vector<uint8_t> piece(stored.begin(), stored.begin() + static_cast<long>(cut));
        const bool expected = cut * 8 >= b.header_end;
        EXPECT_EQ(expected, dynamic_block_header_at(piece.data(), piece.size(), b.begin))
            << c.what << ", header at bit " << b.begin << " cut at byte " << cut;
        EXPECT_EQ(expected ? b.begin : k_no_block,
                  find_dynamic_block(piece.data(), piece.size(), b.begin, b.begin + 1))
            << c.what << ", header at bit " << b.begin << " cut at byte " << cut;
      }
    }
  }
}

// Searches that end at or near the end of the data stay inside it, whatever the bits there.
TEST(DeflateBlocks, SearchNearTheEndStaysInsideTheData) {
  std::mt19937 random(99);
  for (size_t size = 1; size <= 700; size += 13) {
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random() & 255);
    // Bits that pass the quick tests (type, counts, a complete code-length code) at the last
    // bytes: the whole header is read, and runs out.
    if (size >= 4) data[size - 4] = 0x04 | (data[size - 4] & 0xf8);
    for (uint64_t at = 0;; ++at) {
      at = find_dynamic_block(data.data(), size, at, UINT64_MAX);
      if (at == k_no_block) break;
      EXPECT_LT(at, size * 8u);
      EXPECT_TRUE(dynamic_block_header_at(data.data(), size, at)) << size << ", " << at;
    }
    // The last bits, one at a time: a header takes at least 29 bits (its counts and four
    // code-length lengths), so none begins in the last 28.
    for (uint64_t at = size * 8 >= 64 ? size * 8 - 64 : 0; at < size * 8 + 2; ++at) {
      const bool header = dynamic_block_header_at(data.data(), size, at);
      if (at + 29 > size * 8) {
        EXPECT_FALSE(header) << size << ", " << at;
      }
      EXPECT_EQ(header ? at : k_no_block, find_dynamic_block(data.data(), size, at, at + 1))
          << size << ", " << at;
    }
  }
  // Nothing at or after the end.
  const uint8_t one = 4;
  EXPECT_FALSE(dynamic_block_header_at(&one, 1, 8));
  EXPECT_EQ(k_no_block, find_dynamic_block(&one, 1, 8, 100));
  EXPECT_EQ(k_no_block, find_dynamic_block(&one, 0, 0, 100));
}

}  // namespace
