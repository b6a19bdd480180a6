/*
 * Builds gzip headers byte by byte and checks the length or the fault that read_gzip_header
 * reports for them. A header starts from fixed_part, optional fields are appended in the order the
 * parser walks them, and with_header_crc comes last because the checksum covers the bytes before
 * it. The whole_headers table feeds three tests: headers read to their end, headers cut at each
 * shorter length, and headers put in front of real deflate data and a trailer. That last use also
 * decodes the member through gzip_source, which ties the reported length to where inflating works.
 */
#include "analyzer/codecs/gzip_header.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/gzip_source.h"
#include "analyzer/codecs/inflater.h"
#include "analyzer/testing/test_gzip.h"

namespace {

// The fixed ten bytes of a header with `flags`, as a tool would write them.
std::string fixed_part(uint8_t flags) {
  // The explicit length of 10 is needed: built from the literal alone, the string would stop at
  // the first zero byte, after three bytes.
  std::string header("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  header[3] = static_cast<char>(flags);
  return header;
}

// `header` with the low two bytes of its CRC-32 after it (FHCRC).
std::string with_header_crc(std::string header) {
  // The sum covers the whole string passed in, so every other field must already be there; a field
  // appended afterwards would leave the checksum wrong and out of place.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
  header += static_cast<char>(crc & 255);
  header += static_cast<char>((crc >> 8) & 255);
  return header;
}

// An FEXTRA field: its length in two bytes, low byte first, then that many bytes. For 300 the
// length bytes are 44 and 1 (44 + 1 * 256), so a parser using only the low byte would stop 256
// bytes early. The content starts with a zero byte whenever size is above 0, so the field can't be
// skipped by looking for a terminator. Sizes must fit in 16 bits.
std::string extra_of(size_t size) {
  std::string extra;
  extra += static_cast<char>(size & 255);
  extra += static_cast<char>(size >> 8);
  for (size_t i = 0; i < size; ++i) extra += static_cast<char>(i * 7);
  return extra;
}

struct whole_case {
  const char* label;
  std::string header;  // a whole header, nothing after it
};

// Literals with zero bytes carry their exact length, the closing zero of a name or comment
// included: "access.log\0" is 11. Every entry must end exactly at its header's end, since the
// tests use header.size() as the expected length.
std::vector<whole_case> whole_headers() {
  return {
      {.label = "no fields", .header = fixed_part(0)},
      {.label = "FEXTRA, one subfield",
       .header = fixed_part(4) + std::string("\x06\0BC\x02\0\x34\x12", 8)},
      {.label = "FEXTRA of 300 bytes (both length bytes count)",
       .header = fixed_part(4) + extra_of(300)},
      {.label = "FEXTRA empty", .header = fixed_part(4) + extra_of(0)},
      {.label = "FNAME", .header = fixed_part(8) + std::string("access.log\0", 11)},
      {.label = "FNAME empty", .header = fixed_part(8) + std::string("\0", 1)},
      {.label = "FCOMMENT", .header = fixed_part(16) + std::string("a comment\0", 10)},
      {.label = "FHCRC", .header = with_header_crc(fixed_part(2))},
      {.label = "FNAME and FCOMMENT, in that order",
       .header = fixed_part(8 | 16) + std::string("a.log\0rotated\0", 14)},
      {.label = "all four fields",
       .header = with_header_crc(fixed_part(2 | 4 | 8 | 16) + extra_of(6) +
                                 std::string("access.log\0a comment\0", 21))},
      {.label = "a text flag and an operating system the reader ignores",
       .header = std::string("\x1f\x8b\x08\x01\x12\x34\x56\x78\x02\xff", 10)},
  };
}

TEST(GzipHeader, AWholeHeaderIsReadToItsEnd) {
  for (const whole_case& c : whole_headers()) {
    SCOPED_TRACE(c.label);
    const gzip_header alone = read_gzip_header(c.header);
    EXPECT_EQ(gzip_header_fault::none, alone.fault);
    EXPECT_EQ(c.header.size(), alone.length);
    // The deflate data after it, even bytes that look like a header's fields, is not read.
    const gzip_header followed = read_gzip_header(c.header + std::string("\0\0\x1f\x8b\x08", 5));
    EXPECT_EQ(gzip_header_fault::none, followed.fault);
    EXPECT_EQ(c.header.size(), followed.length);
  }
}

TEST(GzipHeader, EveryPrefixOfAHeaderIsCutShort) {
  for (const whole_case& c : whole_headers()) {
    for (size_t keep = 0; keep < c.header.size(); ++keep) {
      // With keep at 0 or 1 the parser compares only as much of the magic as there is, so even
      // empty input counts as cut short and not as not_gzip.
      const gzip_header h = read_gzip_header(std::string_view(c.header).substr(0, keep));
      EXPECT_EQ(gzip_header_fault::cut_short, h.fault) << c.label << ", " << keep << " bytes";
    }
  }
}

TEST(GzipHeader, BytesThatBeginNoMemberAreRefusedWithTheReason) {
  struct refused_case {
    const char* label;
    std::string bytes;
    gzip_header_fault fault;
  };
  // Several entries are shorter than ten bytes yet expect a specific fault, which holds only while
  // the parser checks magic, method and flags before the size. The cut_short entries each run out
  // in a different field: FEXTRA announces 65535 bytes but has 100, and the FHCRC case has one
  // byte left where two are needed.
  const refused_case cases[] = {
      {.label = "text", .bytes = "GET / HTTP/1.1\n", .fault = gzip_header_fault::not_gzip},
      {.label = "one byte of text", .bytes = "G", .fault = gzip_header_fault::not_gzip},
      {.label = "the magic's bytes swapped",
       .bytes = std::string("\x8b\x1f\x08\0\0\0\0\0\0\x03", 10),
       .fault = gzip_header_fault::not_gzip},
      {.label = "a second magic byte off by one",
       .bytes = std::string("\x1f\x8c\x08\0\0\0\0\0\0\x03", 10),
       .fault = gzip_header_fault::not_gzip},
      {.label = "zstd's magic",
       .bytes = std::string("\x28\xb5\x2f\xfd\0\0\0\0\0\0", 10),
       .fault = gzip_header_fault::not_gzip},
      {.label = "method 7",
       .bytes = std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10),
       .fault = gzip_header_fault::unknown_method},
      {.label = "method 0",
       .bytes = std::string("\x1f\x8b\0\0\0\0\0\0\0\x03", 10),
       .fault = gzip_header_fault::unknown_method},
      {.label = "a bad method in three bytes",
       .bytes = std::string("\x1f\x8b\x09", 3),
       .fault = gzip_header_fault::unknown_method},
      {.label = "flag 0x20", .bytes = fixed_part(0x20), .fault = gzip_header_fault::reserved_flags},
      {.label = "flag 0x40 beside FNAME",
       .bytes = fixed_part(0x48) + std::string("a.log\0", 6),
       .fault = gzip_header_fault::reserved_flags},
      {.label = "flag 0x80 in four bytes",
       .bytes = std::string("\x1f\x8b\x08\x80", 4),
       .fault = gzip_header_fault::reserved_flags},
      {.label = "FEXTRA longer than the bytes",
       .bytes = fixed_part(4) + std::string("\xff\xff", 2) + std::string(100, 'x'),
       .fault = gzip_header_fault::cut_short},
      {.label = "FEXTRA ending just before FNAME's bytes",
       .bytes = fixed_part(4 | 8) + extra_of(3),
       .fault = gzip_header_fault::cut_short},
      {.label = "FNAME with no zero byte",
       .bytes = fixed_part(8) + std::string(300, 'n'),
       .fault = gzip_header_fault::cut_short},
      {.label = "FCOMMENT ended, FHCRC one byte short",
       .bytes = fixed_part(16 | 2) + std::string("c\0\x01", 3),
       .fault = gzip_header_fault::cut_short},
  };
  for (const refused_case& c : cases) {
    const gzip_header h = read_gzip_header(c.bytes);
    EXPECT_EQ(c.fault, h.fault) << c.label;
  }
}

// The text of a gzip member: everything gzip_source decodes from `stored`, or false.
bool inflated(const std::string& stored, std::string* text) {
  const stored_log log = memory_log(stored);
  const block_source source = gzip_source(log.stretch(0, log.size), log.size);
  std::string error;
  char buffer[4096];
  for (;;) {
    const int64_t got = source.read(buffer, sizeof buffer, &error);
    if (got < 0) return false;
    if (got == 0) return true;
    // Text is appended as it is decoded, so after a false return `text` may hold the part that
    // came before the failure.
    text->append(buffer, static_cast<size_t>(got));
  }
}

TEST(GzipHeader, TheDeflateDataBeginsWhereTheHeaderEnds) {
  // A reader that cuts a member at its deflate blocks begins at the header's length: each
  // header, raw deflate data right after it and a trailer make a member the inflater takes.
  const std::string text = "192.0.2.1 - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 5\n";
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  std::string trailer;
  // The trailer is the CRC-32 and then the text's length, four bytes each, low byte first; the 66
  // bytes of text give 66, 0, 0, 0.
  for (const uint32_t v : {static_cast<uint32_t>(crc), static_cast<uint32_t>(text.size())})
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>((v >> (8 * i)) & 255);
  // Negative window bits mean raw deflate, with no header or trailer of its own, so the same data
  // fits behind each header in the table.
  const std::string deflated = zlib_deflate(text, 6, -15);
  for (const whole_case& c : whole_headers()) {
    SCOPED_TRACE(c.label);
    const std::string member = c.header + deflated + trailer;
    const gzip_header h = read_gzip_header(member);
    // On a fault the length stays 0, and the comparison below would then look at the header's own
    // bytes; hence the assertion first.
    ASSERT_EQ(gzip_header_fault::none, h.fault);
    EXPECT_EQ(deflated, member.substr(h.length, deflated.size()));
    std::string out;
    ASSERT_TRUE(inflated(member, &out));
    EXPECT_EQ(text, out);
  }
}

TEST(GzipHeader, TheMagicIsWhatTheGzipToolWrites) {
  // The other tests use headers written by hand; here the constants are compared with a member
  // that gzip_text produces.
  const std::string member = gzip_text("a\n");
  EXPECT_EQ(k_gzip_magic, std::string_view(member).substr(0, k_gzip_magic.size()));
  EXPECT_EQ(k_gzip_member_start, std::string_view(member).substr(0, k_gzip_member_start.size()));
  EXPECT_EQ(gzip_header_fault::none, read_gzip_header(member).fault);
}

}  // namespace
