#include "analyzer/codecs/span_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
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

std::string_view text_of(const inflated_span& span) {
  return std::string_view(span.text.data(), span.text.size());
}

// The last k_deflate_window bytes of `text`, or all of a shorter one: what a span keeps.
std::string_view tail_of(std::string_view text) {
  return text.substr(text.size() > k_deflate_window ? text.size() - k_deflate_window : 0);
}

// Everything `source` gives, read in pieces of an odd size; false, with *error, where it
// fails. A source that has ended must go on saying so.
bool read_all(const block_source& source, std::string* text, std::string* error) {
  text->clear();
  char buffer[7001];
  for (;;) {
    const int64_t n = source.read(buffer, sizeof buffer, error);
    if (n < 0) return false;
    if (n == 0) return source.read(buffer, sizeof buffer, error) == 0;
    text->append(buffer, static_cast<size_t>(n));
  }
}

// The text of the blocks of data[0, size) from bit `begin` to bit `end`, decoded after
// `window`; false, with *why, where the source fails.
bool text_after(const std::string& data, uint64_t begin, uint64_t end, std::string_view window,
                size_t max_text, std::string* text, std::string* why) {
  why->clear();
  const bool ok = read_all(span_text_source(reinterpret_cast<const uint8_t*>(data.data()),
                                            data.size(), begin, end, window, max_text),
                           text, why);
  if (!ok && why->empty()) *why = "the source failed without a message";
  return ok;
}

uint32_t zlib_crc(std::string_view text) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Where two texts first differ, for a failure's message.
size_t first_difference(std::string_view a, std::string_view b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// A stream cut at real block starts, with what each piece decodes to.
struct cut_stream {
  std::string text;
  std::string stored;
  std::vector<deflate_block> blocks;
  size_t trailer = 0;  // bytes after the stream: 8 for a gzip member

  explicit cut_stream(const std::string& t, int level = 6, int window_bits = 15 + 16)
      : text(t),
        stored(zlib_deflate(t, level, window_bits)),
        blocks(zlib_blocks(stored, window_bits)),
        trailer(window_bits > 0 ? 8 : 0) {}

  // The text of blocks [first, last), last == blocks.size() for the stream's end.
  std::string_view text_between(size_t first, size_t last) const {
    const uint64_t to = last == blocks.size() ? text.size() : blocks[last].text_at;
    return std::string_view(text).substr(blocks[first].text_at, to - blocks[first].text_at);
  }
  // The window before block `first`: the last 32 KB of text before it.
  std::string window_before(size_t first) const {
    const uint64_t at = blocks[first].text_at;
    const uint64_t from = at > k_deflate_window ? at - k_deflate_window : 0;
    return text.substr(from, at - from);
  }
};

// A span of `stored`, the stream of `whole` whose blocks are `blocks`, decoded both ways from
// block `first` to block `last` (last == blocks.size() for the stream's end) after `window`:
// the text read from its source is the stream's, and its tail, completed from the window, is
// the last 32 KB of it. The tail's span is left in *span, the text in *text. Empty when all of
// it holds, else what went wrong.
std::string check_span(const std::string& stored, const std::vector<deflate_block>& blocks,
                       std::string_view whole, size_t first, size_t last, bool window_known,
                       std::string_view window, inflated_span* span, std::string* text) {
  const bool to_end = last == blocks.size();
  const uint64_t begin = blocks[first].begin;
  const uint64_t end = to_end ? k_to_last_block : blocks[last].begin;
  const size_t max_text = stored.size() * 64 + (1u << 20);
  const uint64_t text_end = to_end ? whole.size() : blocks[last].text_at;
  const std::string_view expected =
      whole.substr(blocks[first].text_at, text_end - blocks[first].text_at);
  std::string why;
  if (!inflate_span_tail(bytes_of(stored), stored.size(), begin, end, window_known, max_text, span,
                         &why))
    return "inflate_span_tail refused: " + why;
  if (span->text_size != expected.size())
    return "text_size " + std::to_string(span->text_size) + ", not " +
           std::to_string(expected.size());
  if (!resolve_span(span, window)) return "resolve_span refused";
  const std::string_view tail = text_of(*span);
  if (tail != tail_of(expected))
    return "the tail of " + std::to_string(tail.size()) + " bytes differs at byte " +
           std::to_string(first_difference(tail, tail_of(expected)));
  if (!text_after(stored, begin, end, window, max_text, text, &why))
    return "span_text_source failed: " + why;
  if (*text != expected)
    return "the text of " + std::to_string(text->size()) + " bytes differs at byte " +
           std::to_string(first_difference(*text, expected)) + " of " +
           std::to_string(expected.size());
  return "";
}

// A stream cut at several real block starts: the first piece decoded as the stream's start,
// the others with the text before them unknown, then completed from the piece before, gives
// back the text byte for byte, and the checksum of the pieces chained is zlib's.
TEST(SpanInflate, PiecesPutTogetherGiveTheText) {
  struct {
    const char* what;
    const std::string& (*text)();
    int level;
    int window_bits;
    size_t pieces;
  } const cases[] = {
      {"log, gzip, level 1", log_text, 1, 15 + 16, 4},
      {"log, gzip, level 6", log_text, 6, 15 + 16, 3},
      {"log, gzip, level 9", log_text, 9, 15 + 16, 5},
      {"log, raw, level 6, a piece a block", log_text, 6, -15, 100},
      {"every byte value, gzip, level 6", binary_text, 6, 15 + 16, 4},
      {"every byte value, raw, level 9", binary_text, 9, -15, 3},
  };
  for (const auto& c : cases) {
    const cut_stream s(c.text(), c.level, c.window_bits);
    const size_t count = s.blocks.size();
    ASSERT_GE(count, 4u) << c.what;
    // Piece k begins at block firsts[k].
    std::vector<size_t> firsts{0};
    for (size_t k = 1; k < c.pieces; ++k) {
      const size_t b = k * count / c.pieces;
      if (b > firsts.back()) firsts.push_back(b);
    }
    ASSERT_GE(firsts.size(), 3u) << c.what;

    std::string joined, window;
    uint32_t crc = 0;
    size_t marked = 0;   // bytes of tails decoded as copies from before their piece
    inflated_span span;  // used again from one piece to the next, as a thread does
    for (size_t k = 0; k < firsts.size(); ++k) {
      const bool last = k + 1 == firsts.size();
      std::string text;
      const std::string fault =
          check_span(s.stored, s.blocks, s.text, firsts[k], last ? count : firsts[k + 1], k == 0,
                     window, &span, &text);
      ASSERT_EQ("", fault) << c.what << ", piece " << k;
      if (k > 0) marked += span.other.size();
      crc = span_crc32(crc, text);
      joined.append(text);
      // The window after the piece is worked out from its tail alone, as the reader does.
      window = window_after(window, text_of(span));
      if (!last) {
        EXPECT_TRUE(window == s.window_before(firsts[k + 1])) << c.what << ", piece " << k;
      }
      if (last) {
        EXPECT_EQ(s.stored.size() - s.trailer, span.end_byte) << c.what;
      }
    }
    EXPECT_TRUE(joined == s.text) << c.what << ": differs at byte "
                                  << first_difference(joined, s.text);
    EXPECT_EQ(zlib_crc(s.text), crc) << c.what;
    EXPECT_GT(marked, 0u) << c.what << ": no piece's tail copied from the one before";
  }
}

// `text` deflated as raw data in blocks of `piece` bytes of text each, the level going round
// 0 (stored blocks), 1 and 6: blocks of every type (short ones with fixed codes), copies
// reaching across them.
std::string deflate_of_every_block_type(const std::string& text, size_t piece) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) * 2 + text.size() / piece * 64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int levels[] = {0, 1, 6, 6};
  for (size_t at = 0, n = 0; at < text.size(); at += piece, ++n) {
    if (deflateParams(&z, levels[n % 4], Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    const bool last = at + piece >= text.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
    z.avail_in = static_cast<uInt>(std::min(piece, text.size() - at));
    if (deflate(&z, last ? Z_FINISH : Z_BLOCK) != (last ? Z_STREAM_END : Z_OK)) std::abort();
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Every block cut off from the others, whatever its type: stored blocks, fixed codes, codes of
// its own, the text put back together from them.
TEST(SpanInflate, BlocksOfEveryTypeAreCutAtTheirStarts) {
  for (const size_t piece : {size_t{5000}, size_t{150}}) {
    const std::string text = log_text().substr(0, 300000);
    const std::string stored = deflate_of_every_block_type(text, piece);
    std::string decoded;
    const std::vector<deflate_block> blocks = zlib_blocks(stored, -15, &decoded);
    ASSERT_TRUE(decoded == text);
    bool types[3] = {};
    for (const deflate_block& b : blocks) {
      ASSERT_LT(b.type, 3u);
      types[b.type] = true;
    }
    // Short pieces take fixed codes, long ones codes of their own.
    EXPECT_TRUE(types[0]) << piece << ": no stored block";
    EXPECT_TRUE(types[piece < 1000 ? 1 : 2]) << piece;
    std::string joined, window;
    inflated_span span;
    for (size_t k = 0; k < blocks.size(); ++k) {
      const bool last = k + 1 == blocks.size();
      // The stream's first bytes: the window holds what there is.
      std::string got;
      const std::string fault = check_span(stored, blocks, text, k, last ? blocks.size() : k + 1,
                                           false, window, &span, &got);
      ASSERT_EQ("", fault) << piece << ", block " << k << " of type " << blocks[k].type
                           << " at bit " << blocks[k].begin << ", to the next (type "
                           << (last ? 9 : blocks[k + 1].type) << ") at bit "
                           << (last ? 0 : blocks[k + 1].begin);
      joined.append(got);
      window = window_after(window, text_of(span));
    }
    EXPECT_TRUE(joined == text) << piece << ": differs at byte " << first_difference(joined, text);
  }
}

// Decodes `stored` (the data of `s`, or a damaged copy) from bit `begin` to bit `end` both
// ways: its tail with the text before unknown, completed from the real window before block
// `window_block`, and its text read from a source after that window. False, with *why, when
// either refuses. The two must refuse alike, and where both decode, agree on the text's length
// and its last 32 KB.
bool decode_blocks(const cut_stream& s, const std::string& stored, uint64_t begin, uint64_t end,
                   size_t window_block, size_t max_text, std::string* text, std::string* why) {
  const std::string window = s.window_before(window_block);
  inflated_span span;
  std::string tail_why, text_why;
  bool tail_ok = inflate_span_tail(bytes_of(stored), stored.size(), begin, end, false, max_text,
                                   &span, &tail_why);
  if (tail_ok && !resolve_span(&span, window)) {
    tail_ok = false;
    tail_why = "refused by resolve_span";
  }
  const bool text_ok = text_after(stored, begin, end, window, max_text, text, &text_why);
  EXPECT_EQ(tail_ok, text_ok) << "bits " << begin << " to " << end << ": the tail "
                              << (tail_ok ? "decodes" : "is refused (" + tail_why + ")")
                              << ", the text "
                              << (text_ok ? "decodes" : "is refused (" + text_why + ")");
  if (tail_ok && text_ok) {
    EXPECT_EQ(text->size(), span.text_size) << "bits " << begin << " to " << end;
    EXPECT_TRUE(text_of(span) == tail_of(*text)) << "bits " << begin << " to " << end;
  }
  if (!tail_ok || !text_ok) {
    *why = !tail_ok ? tail_why : "span_text_source: " + text_why;
    return false;
  }
  return true;
}

// Whether both ways of decoding refuse the span of `data` from bit `begin` to bit `end`,
// the source after `window`, with a reason each. Empty when they do, else which accepted.
std::string both_refuse(const std::string& data, uint64_t begin, uint64_t end,
                        std::string_view window, size_t max_text) {
  std::string result;
  inflated_span span;
  std::string why;
  if (inflate_span_tail(bytes_of(data), data.size(), begin, end, false, max_text, &span, &why))
    result += "inflate_span_tail accepted it. ";
  else if (why.empty())
    result += "inflate_span_tail refused it without a reason. ";
  std::string text;
  if (text_after(data, begin, end, window, max_text, &text, &why))
    result += "span_text_source gave " + std::to_string(text.size()) + " bytes. ";
  else if (why == "the source failed without a message")
    result += "span_text_source failed without a message. ";
  return result;
}

// Ends and beginnings that are not those of blocks, and texts longer than allowed, are
// refused.
TEST(SpanInflate, SpansThatAreNotWholeBlocksAreRefused) {
  const cut_stream s(log_text());
  ASSERT_GE(s.blocks.size(), 5u);
  const uint64_t b2 = s.blocks[2].begin, b3 = s.blocks[3].begin, b4 = s.blocks[4].begin;
  const std::string_view piece = s.text_between(2, 3);
  const uint64_t member_end = (s.stored.size() - s.trailer) * 8;
  struct {
    const char* what;
    uint64_t begin, end;
    size_t max_text;
  } const refused[] = {
      {"ends one bit before a block start", b2, b3 - 1, 1u << 30},
      {"ends one bit after a block start", b2, b3 + 1, 1u << 30},
      {"ends eight bits after a block start", b2, b3 + 8, 1u << 30},
      {"ends inside a block", b2, (b3 + b4) / 2, 1u << 30},
      {"ends before it begins", b3, b2, 1u << 30},
      {"ends at the trailer, not to the last block", b2, member_end, 1u << 30},
      {"ends past the data", b2, s.stored.size() * 8 + 64, 1u << 30},
      {"more text than allowed", b2, b3, piece.size() - 1},
      {"more text than allowed, to the last block", b2, k_to_last_block, piece.size()},
  };
  for (const auto& c : refused) {
    const std::string window = s.window_before(c.begin == b3 ? 3 : 2);
    EXPECT_EQ("", both_refuse(s.stored, c.begin, c.end, window, c.max_text)) << c.what;
  }
  // Exactly as much text as allowed is not too much.
  std::string text, why;
  ASSERT_TRUE(decode_blocks(s, s.stored, b2, b3, 2, piece.size(), &text, &why)) << why;
  EXPECT_TRUE(text == piece);

  // Data that ends inside the stream, to the last block: the member cut short, and the data
  // handed over only up to a block start.
  const std::string cut = s.stored.substr(0, s.stored.size() - 1000);
  const std::string up_to_block = s.stored.substr(0, static_cast<size_t>((b3 + 7) / 8));
  for (const std::string* data : {&cut, &up_to_block}) {
    EXPECT_EQ("", both_refuse(*data, b2, k_to_last_block, s.window_before(2), 1u << 30))
        << data->size() << " bytes";
  }
}

// Begun at a bit that is no block start, or on damaged data, a span is refused or decodes to
// a text other than the stream's, whose checksum tells it apart.
TEST(SpanInflate, WrongStartsAndDamagedDataDoNotPassForTheText) {
  for (const std::string& (*source)() : {log_text, binary_text}) {
    const cut_stream s(source());
    ASSERT_GE(s.blocks.size(), 4u);
    const uint64_t b1 = s.blocks[1].begin, b2 = s.blocks[2].begin;
    const std::string_view expected = s.text_between(1, 2);
    const auto damaged = [&](uint64_t bit) {
      std::string d = s.stored;
      d[static_cast<size_t>(bit / 8)] ^= 0x55;
      return d;
    };
    struct {
      const char* what;
      std::string stored;
      uint64_t begin;
    } const cases[] = {
        {"begins one bit into the block", s.stored, b1 + 1},
        {"begins one bit before the block", s.stored, b1 - 1},
        {"begins inside the block's header", s.stored, b1 + 100},
        {"begins in the middle of the block", s.stored, (b1 + b2) / 2},
        {"a byte of the header damaged", damaged(b1 + 40), b1},
        {"a byte in the middle damaged", damaged((b1 + b2) / 2), b1},
        {"a byte near the end damaged", damaged(b2 - 24), b1},
    };
    for (const auto& c : cases) {
      std::string text, why;
      if (decode_blocks(s, c.stored, c.begin, b2, 1, 1u << 30, &text, &why)) {
        EXPECT_NE(zlib_crc(expected), span_crc32(0, text)) << c.what;
      }
    }
  }
}

// The last span runs to the end of the last block and says where the bytes after it begin:
// the trailer of a gzip member, the end of raw data, whatever follows the stream.
TEST(SpanInflate, LastSpanSaysWhereTheStreamEnds) {
  const cut_stream gzip(log_text());
  const cut_stream raw(log_text(), 6, -15);
  const std::string followed = gzip.stored + std::string(100, '\0');
  struct {
    const char* what;
    const cut_stream& s;
    const std::string& stored;
    uint64_t end_byte;
  } const cases[] = {
      {"gzip member", gzip, gzip.stored, gzip.stored.size() - 8},
      {"raw data", raw, raw.stored, raw.stored.size()},
      {"gzip member and zero bytes", gzip, followed, gzip.stored.size() - 8},
  };
  for (const auto& c : cases) {
    const size_t from = c.s.blocks.size() - 2;
    inflated_span span;
    std::string text;
    EXPECT_EQ("", check_span(c.stored, c.s.blocks, c.s.text, from, c.s.blocks.size(), false,
                             c.s.window_before(from), &span, &text))
        << c.what;
    EXPECT_EQ(c.end_byte, span.end_byte) << c.what;
  }
}

// A word from the window copied again and again along a long span, each copy from the one
// before, after runs of text that copy nothing from the window (but less than 32 KB long):
// every copy is completed, wherever in the span it falls.
TEST(SpanInflate, CopiesOfCopiesFromTheWindowAreCompleted) {
  std::string word;
  for (uint32_t x = 3; word.size() < 300; x = x * 1103515245u + 12345u)
    word += static_cast<char>('A' + (x >> 16) % 26);
  const size_t piece = 40000;
  const std::string log = test_reports::ordered_log(2000, false);
  // The word 1000 bytes before the span: the first copy of it in the span reaches it.
  const std::string before = log.substr(0, piece - 1000) + word + log.substr(0, 700);
  ASSERT_EQ(piece, before.size());
  for (const size_t spacing : {20000, 26000, 30000, 31000}) {
    std::string text = before;
    for (uint32_t x = static_cast<uint32_t>(spacing); text.size() < piece + (640u << 10);) {
      // Random letters (literals, or copies among themselves), then the word again.
      for (size_t n = 0; n < spacing - word.size(); ++n, x = x * 1103515245u + 12345u)
        text += static_cast<char>('a' + (x >> 16) % 26);
      text += word;
    }
    const std::string stored = test_deflate::zlib_deflate_in_blocks(text, 6, -15, piece);
    const std::vector<deflate_block> blocks = zlib_blocks(stored, -15);
    size_t k = 0;
    while (k < blocks.size() && blocks[k].text_at != piece) ++k;
    ASSERT_LT(k, blocks.size()) << "no block starts after " << piece << " bytes";
    const std::string_view window = std::string_view(before).substr(piece - k_deflate_window);
    inflated_span span;
    std::string why;
    ASSERT_TRUE(inflate_span_tail(bytes_of(stored), stored.size(), blocks[k].begin, k_to_last_block,
                                  false, 1u << 30, &span, &why))
        << spacing << ": " << why;
    // The word's copies reach the span's last 32 KB: its tail has bytes to complete.
    ASSERT_FALSE(span.other.empty()) << spacing << ": nothing in the tail copies the window";
    const std::string_view expected = std::string_view(text).substr(piece);
    EXPECT_EQ(expected.size(), span.text_size) << spacing;
    ASSERT_TRUE(resolve_span(&span, window)) << spacing;
    EXPECT_TRUE(text_of(span) == tail_of(expected))
        << spacing << ": the tail differs at byte "
        << first_difference(text_of(span), tail_of(expected));
    std::string got;
    ASSERT_TRUE(text_after(stored, blocks[k].begin, k_to_last_block, window, 1u << 30, &got, &why))
        << spacing << ": " << why;
    EXPECT_TRUE(got == expected) << spacing << ": the text differs at byte "
                                 << first_difference(got, expected);
  }
}

// Near the stream's start the window holds less than 32 KB: copies from the text there is are
// completed, copies from before it refused.
TEST(SpanInflate, CopiesFromBeforeTheStreamAreRefused) {
  // A word found nowhere else begins the text and comes back after a block end, 20 KB on:
  // the block after the end copies it from the stream's first bytes.
  std::string word;
  for (uint32_t x = 3; word.size() < 300; x = x * 1103515245u + 12345u)
    word += static_cast<char>('a' + (x >> 16) % 26);
  const size_t piece = 20000;
  std::string text = word + test_reports::ordered_log(1000, false);
  text.insert(piece, word);
  text.resize(60000);
  for (const int window_bits : {-15, 15 + 16}) {
    const std::string stored = test_deflate::zlib_deflate_in_blocks(text, 6, window_bits, piece);
    const std::vector<deflate_block> blocks = zlib_blocks(stored, window_bits);
    size_t k = 0;
    while (k < blocks.size() && blocks[k].text_at != piece) ++k;
    ASSERT_LT(k + 1, blocks.size()) << "no block starts after " << piece << " bytes";
    inflated_span span;
    std::string why;
    ASSERT_TRUE(inflate_span_tail(bytes_of(stored), stored.size(), blocks[k].begin,
                                  blocks[k + 1].begin, false, 1u << 30, &span, &why))
        << why;
    ASSERT_GE(span.other.size(), word.size()) << "the block copies nothing from before it";
    const std::string_view before = std::string_view(text).substr(0, piece);
    const std::string_view expected =
        std::string_view(text).substr(piece, blocks[k + 1].text_at - piece);
    // Shorter than a window: the tail is all of the span's text.
    ASSERT_LT(expected.size(), k_deflate_window);
    EXPECT_EQ(expected.size(), span.text_size);
    // What the stream had before the block, all of it: completed.
    inflated_span whole = span;
    ASSERT_TRUE(resolve_span(&whole, before));
    EXPECT_TRUE(text_of(whole) == expected);
    std::string got;
    ASSERT_TRUE(
        text_after(stored, blocks[k].begin, blocks[k + 1].begin, before, 1u << 30, &got, &why))
        << why;
    EXPECT_TRUE(got == expected);
    // Less than there was (as if the stream had begun later, after the word at least): the
    // copy of the word reaches before it.
    for (const size_t kept : {size_t{0}, size_t{1}, piece / 2, piece - word.size()}) {
      inflated_span short_of = span;
      EXPECT_FALSE(resolve_span(&short_of, before.substr(piece - kept)))
          << kept << " bytes of window";
      std::string short_text;
      EXPECT_FALSE(text_after(stored, blocks[k].begin, blocks[k + 1].begin,
                              before.substr(piece - kept), 1u << 30, &short_text, &why))
          << kept << " bytes of window: the source gave " << short_text.size() << " bytes";
      EXPECT_NE("the source failed without a message", why) << kept << " bytes of window";
    }
  }
}

}  // namespace

// A span that is not the last, cut where the stream's last block ends (data after it, as a
// gzip trailer is), is refused: the stream ended before the span did.
TEST(SpanInflate, ASpanThatEndsWithTheLastBlockIsNotAMiddleSpan) {
  const cut_stream s(log_text(), 6, -15);
  ASSERT_GE(s.blocks.size(), 3u);
  const std::string stored = s.stored + std::string(12, 'x');
  // The bit after the last block: where zlib stops after its end, with the stream's last block
  // said (data_type 64) and between blocks (128).
  z_stream z{};
  ASSERT_EQ(Z_OK, inflateInit2(&z, -15));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
  z.avail_in = static_cast<uInt>(stored.size());
  std::string out(1u << 16, '\0');
  uint64_t end = 0;
  for (int rc = Z_OK; rc == Z_OK && end == 0;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_BLOCK);
    if ((z.data_type & 192) == 192) end = z.total_in * 8 - static_cast<uint64_t>(z.data_type & 7);
  }
  inflateEnd(&z);
  ASSERT_NE(0u, end);
  const size_t first = s.blocks.size() - 2;
  EXPECT_EQ("", both_refuse(stored, s.blocks[first].begin, end, s.window_before(first), 1u << 30));
}
