#include "analyzer/codecs/inflater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/read_error.h"
#include "analyzer/testing/test_gzip.h"

namespace {

// A log-like text of about `bytes` bytes whose lines differ, so that it compresses as logs do
// (back-references and literals), not to nothing.
std::string sample_text(size_t bytes, uint32_t seed = 1) {
  std::string text;
  uint32_t x = seed;
  while (text.size() < bytes) {
    x = x * 1664525u + 1013904223u;
    text += "10.0." + std::to_string(x >> 28) + "." + std::to_string((x >> 20) & 255) +
            " - - [10/Oct/2024:13:55:" + std::to_string((x >> 8) % 60) + " +0200] \"GET /p/" +
            std::to_string(x % 5000) + " HTTP/1.1\" 200 " + std::to_string(x % 99991) + "\n";
  }
  return text;
}

// A gzip member built by hand around raw deflate data, with the optional header fields that
// the gzip tool rarely writes but others do: FEXTRA (as bgzip writes), FNAME, FCOMMENT, FHCRC.
std::string gzip_with_header_fields(const std::string& text) {
  const std::string deflated = zlib_deflate(text, 6, -15);

  std::string header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);  // FEXTRA FNAME FCOMMENT FHCRC
  header += std::string("\x06\0BC\x02\0\x34\x12", 8);        // XLEN 6, one subfield "BC"
  header += std::string("access.log\0", 11);
  header += std::string("a comment\0", 10);
  const uLong header_crc =
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
  header += static_cast<char>(header_crc & 255);
  header += static_cast<char>((header_crc >> 8) & 255);
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  std::string trailer;
  for (int k = 0; k < 4; ++k) trailer += static_cast<char>((crc >> (8 * k)) & 255);
  for (int k = 0; k < 4; ++k) trailer += static_cast<char>((text.size() >> (8 * k)) & 255);
  return header + deflated + trailer;
}

struct decoded {
  bool ok = false;               // no failure
  bool between_members = false;  // the input ended between members (a whole file)
  std::string text;
  std::string error;
  std::vector<size_t> member_ends;  // input offsets just past each member
};

// Decodes `input` handed over in pieces of `in_piece` bytes into an output of `out_piece`.
decoded decode_all(const inflate_backend& backend, const std::string& input, size_t in_piece,
                   size_t out_piece) {
  decoded d;
  inflater z;
  if (!open_inflater(backend, &z, &d.error)) return d;
  std::vector<char> out(out_piece);
  size_t offset = 0;  // of the next piece
  std::string_view in;
  for (;;) {
    if (in.empty()) {
      if (offset >= input.size()) break;
      in = std::string_view(input).substr(offset, in_piece);
      offset += in.size();
    }
    size_t produced = 0;
    const inflate_status status =
        inflate_some(&z, &in, out.data(), out.size(), &produced, &d.error);
    d.text.append(out.data(), produced);
    if (status == inflate_status::failed) {
      close_inflater(&z);
      return d;
    }
    if (status == inflate_status::member_end) d.member_ends.push_back(offset - in.size());
  }
  d.ok = true;
  d.between_members = inflater_between_members(z);
  close_inflater(&z);
  return d;
}

// Decodes `input` handed over in two pieces, split at `split`.
decoded decode_split(const inflate_backend& backend, const std::string& input, size_t split) {
  decoded d;
  inflater z;
  if (!open_inflater(backend, &z, &d.error)) return d;
  std::vector<char> out(1u << 16);
  const std::string_view pieces[] = {std::string_view(input).substr(0, split),
                                     std::string_view(input).substr(split)};
  for (std::string_view in : pieces) {
    while (!in.empty()) {
      size_t produced = 0;
      const inflate_status status =
          inflate_some(&z, &in, out.data(), out.size(), &produced, &d.error);
      d.text.append(out.data(), produced);
      if (status == inflate_status::failed) {
        close_inflater(&z);
        return d;
      }
    }
  }
  d.ok = true;
  d.between_members = inflater_between_members(z);
  close_inflater(&z);
  return d;
}

std::string backend_name(const testing::TestParamInfo<const inflate_backend*>& info) {
  return info.param->name[0] == 'z' ? "zlib" : "isal";
}

class InflaterTest : public testing::TestWithParam<const inflate_backend*> {};

INSTANTIATE_TEST_SUITE_P(Backends, InflaterTest, testing::ValuesIn(gzip_backends()), backend_name);

TEST(InflaterBackends, ZlibIsAlwaysThereAndLast) {
  const auto& backends = gzip_backends();
  ASSERT_FALSE(backends.empty());
  EXPECT_STREQ("zlib", backends.back()->name);
}

// Whole files of one or more members, handed over in pieces of every kind of size: the text
// comes back byte for byte and every member end is reported where it is.
TEST_P(InflaterTest, DecodesMembersInPiecesOfAnySize) {
  const std::string big = sample_text(3u << 20, 7);
  const std::string a = sample_text(5000, 1), b = sample_text(70000, 2);
  struct {
    const char* what;
    std::vector<std::string> members;  // each compressed on its own
    std::string padding;               // after the last member
  } const cases[] = {
      {"one member", {a}, ""},
      {"one member of 3 MB", {big}, ""},
      {"two members", {a, b}, ""},
      {"many small members, as bgzip writes", {a, b, a, b, a, b, a}, ""},
      {"an empty member between two", {a, "", b}, ""},
      {"only an empty member", {""}, ""},
      {"zero bytes after the last member", {a, b}, std::string(7, '\0')},
  };
  const std::pair<size_t, size_t> pieces[] = {
      {1u << 20, 4u << 20}, {1, 1u << 16}, {4096, 1}, {7, 1000}, {65536, 4093}};
  for (const auto& c : cases) {
    std::string input, text;
    std::vector<size_t> ends;
    for (const std::string& m : c.members) {
      input += gzip_text(m, m.size() % 2 == 0 ? 1 : 9);
      text += m;
      ends.push_back(input.size());
    }
    input += c.padding;
    for (const auto& [in_piece, out_piece] : pieces) {
      if (in_piece * 64 < input.size() && out_piece < 4096) continue;  // too slow, nothing new
      const decoded d = decode_all(*GetParam(), input, in_piece, out_piece);
      const std::string label = std::string(c.what) + ", pieces " + std::to_string(in_piece) + "/" +
                                std::to_string(out_piece);
      ASSERT_TRUE(d.ok) << label << ": " << d.error;
      EXPECT_TRUE(d.between_members) << label;
      EXPECT_TRUE(d.text == text) << label << ": " << d.text.size() << " bytes, not "
                                  << text.size();
      EXPECT_EQ(ends, d.member_ends) << label;
    }
  }
}

// The input split anywhere near a member's end: a decoder that reads ahead (ISA-L reads 8
// bytes at a time) leaves the bytes after the member to the next one, whichever piece they
// came in.
TEST_P(InflaterTest, MemberEndsAtAnySplitOfTheInput) {
  const std::string first = gzip_text(sample_text(4000, 11));
  const std::string second = gzip_text("second member\n");
  struct {
    const char* what;
    std::string after;  // what follows the first member
    bool whole;         // the result is a whole log
    std::string text;   // its text after the first member's
  } const cases[] = {
      {"another member", second, true, "second member\n"},
      {"padding", std::string(5, '\0'), true, ""},
      {"padding, then a member", std::string(3, '\0') + second, true, "second member\n"},
      {"a few bytes that are not a member", "xyz", false, ""},
      {"the start of a member", second.substr(0, 6), false, ""},
  };
  const std::string first_text = sample_text(4000, 11);
  for (const auto& c : cases) {
    const std::string input = first + c.after;
    for (size_t split = first.size() - 24; split <= input.size(); ++split) {
      const decoded d = decode_split(*GetParam(), input, split);
      const std::string label = std::string(c.what) + ", split at " + std::to_string(split);
      EXPECT_EQ(c.whole, d.ok && d.between_members) << label << ": " << d.error;
      if (c.whole) {
        EXPECT_TRUE(d.text == first_text + c.text) << label;
      }
    }
  }
}

TEST_P(InflaterTest, ReadsEveryHeaderField) {
  const std::string text = sample_text(20000);
  const std::string input = gzip_with_header_fields(text) + gzip_text("x\n");
  const decoded d = decode_all(*GetParam(), input, 100, 4096);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.between_members);
  EXPECT_TRUE(d.text == text + "x\n");
}

TEST_P(InflaterTest, StoredBlocksAndEveryLevel) {
  const std::string text = sample_text(200000, 3);
  for (int level = 0; level <= 9; ++level) {
    const decoded d = decode_all(*GetParam(), gzip_text(text, level), 8192, 65536);
    ASSERT_TRUE(d.ok) << "level " << level << ": " << d.error;
    EXPECT_TRUE(d.text == text) << "level " << level;
  }
}

// A file cut short anywhere, header, data or trailer, never passes for a whole one: either the
// input ends inside a member or the decoder fails.
TEST_P(InflaterTest, InputCutShortAnywhereEndsInsideAMember) {
  const std::string one = gzip_text(sample_text(3000));
  const std::string two = one + gzip_text("last line\n");
  for (const std::string* whole : {&one, &two}) {
    for (size_t keep = 1; keep < whole->size(); ++keep) {
      if (whole == &two && keep == one.size()) continue;  // exactly the first member: whole
      const decoded d = decode_all(*GetParam(), whole->substr(0, keep), 97, 4096);
      EXPECT_FALSE(d.ok && d.between_members) << "kept " << keep << " of " << whole->size();
    }
  }
}

TEST_P(InflaterTest, DamagedDataFails) {
  const std::string text = sample_text(50000);
  const std::string good = gzip_text(text);
  const auto changed = [&](size_t at, char value) {
    std::string s = good;
    s[at] = value;
    return s;
  };
  struct {
    const char* what;
    std::string input;
  } const cases[] = {
      {"CRC-32 of the trailer",
       changed(good.size() - 6, static_cast<char>(good[good.size() - 6] ^ 0x40))},
      {"length of the trailer",
       changed(good.size() - 2, static_cast<char>(good[good.size() - 2] ^ 1))},
      {"compression method not deflate", changed(2, 7)},
      {"reserved flag bits", changed(3, static_cast<char>(0xe0))},
      {"a block type that does not exist", changed(10, static_cast<char>(good[10] | 6))},
      {"text after the last member", good + "10.0.0.1 - - [10/Oct/2024:13:55:36 +0200]\n"},
      {"a second member with a bad magic", good + std::string("\x1f\x8c\x08\0\0\0\0\0\0\x03", 10)},
  };
  for (const auto& c : cases) {
    const decoded d = decode_all(*GetParam(), c.input, 4096, 65536);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_EQ(0u, d.error.find("corrupt compressed data")) << c.what << ": " << d.error;
  }
}

// Damage in the middle of the data: a backend fails, or gives back the very text (the change
// did not matter); never another text. And every backend decides as zlib does.
TEST_P(InflaterTest, FlippedBytesNeverPassForTheText) {
  const std::string text = sample_text(30000, 5);
  const std::string good = gzip_text(text);
  for (size_t at = 10; at + 8 < good.size(); at += 37) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ (1 + at % 251));
    const decoded d = decode_all(*GetParam(), bad, 1000, 8192);
    const decoded reference = decode_all(*gzip_backends().back(), bad, 1000, 8192);
    // Some bytes of a block header can change without changing the text; any other change
    // must be caught by the checksum.
    if (d.ok && d.between_members) {
      EXPECT_EQ(text.size(), d.text.size()) << "byte " << at;
      EXPECT_TRUE(d.text == text) << "byte " << at;
    }
    EXPECT_EQ(reference.ok && reference.between_members, d.ok && d.between_members)
        << "byte " << at << ": " << d.error << " / " << reference.error;
  }
}

// The block source over a stored log: the whole text, or the reader's errors for a file cut
// short and for damaged data.
TEST_P(InflaterTest, SourceGivesTheTextOrTheReadersErrors) {
  const std::string text = sample_text(100000, 9);
  const std::string whole = gzip_text(text) + gzip_text("tail\n");
  std::string damaged = whole;
  damaged[whole.size() / 3] = static_cast<char>(damaged[whole.size() / 3] ^ 0x55);
  struct {
    const char* what;
    std::string stored;
    std::string expected_error;  // empty: the text
  } const cases[] = {
      {"whole", whole, ""},
      {"cut short", whole.substr(0, whole.size() - 5), read_error_text(read_fault::cut_short)},
      {"damaged", damaged, "corrupt compressed data: "},
  };
  for (const auto& c : cases) {
    const stored_log log = memory_log(c.stored);
    const block_source source = inflating_source(log.stretch(0, log.size), log.size, *GetParam());
    std::string out, error;
    std::vector<char> block(10000);
    int64_t got = 0;
    while ((got = source.read(block.data(), block.size(), &error)) > 0)
      out.append(block.data(), static_cast<size_t>(got));
    if (c.expected_error.empty()) {
      EXPECT_EQ(0, got) << c.what << ": " << error;
      EXPECT_TRUE(out == text + "tail\n") << c.what;
      EXPECT_EQ(c.stored.size(), source.consumed()) << c.what;
    } else {
      EXPECT_EQ(-1, got) << c.what;
      EXPECT_EQ(0u, error.find(c.expected_error)) << c.what << ": " << error;
      EXPECT_EQ(-1, source.read(block.data(), block.size(), &error)) << c.what << ": fails again";
    }
  }
}

}  // namespace
