#include "analyzer/read/member_split.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"
#include "analyzer/testing/test_reports.h"

namespace {

using namespace test_reports;

// Stretches of 64 KB of stored bytes (the least the reader takes): a log of a few MB, that
// compresses to some hundreds of KB, is read in several stretches on every thread count.
constexpr uint64_t k_stretch = 64u << 10;
// Blocks of 4 KB of text; stretches of members of at least 2000 stored bytes.
const reader_tuning k_small{4096, 8 * 2000};

// `stored` as a log file; `shrunk` bytes more than it holds when it was opened.
stored_log log_of(const std::string& stored, uint64_t shrunk = 0) {
  stored_log log = memory_log(stored);
  log.size += shrunk;
  return log;
}

member_scan_result split(const std::string& stored, unsigned threads, log_reading* reading,
                         std::string* error, uint64_t shrunk = 0) {
  *reading = log_reading{};
  return scan_split_member(log_of(stored, shrunk), plan_of(every_item(), threads, k_small), reading,
                           error, k_stretch);
}

// What the reader as a whole makes of `stored` on `threads` threads: whether it read it, and
// the report or the error.
struct outcome {
  bool ok = false;
  std::string report_or_error;
};

outcome read_whole(const std::string& stored, unsigned threads, uint64_t shrunk = 0) {
  log_reading reading;
  std::string error;
  const bool ok = read_stored_log(log_of(stored, shrunk), plan_of(every_item(), threads, k_small),
                                  &reading, &error);
  return {ok, ok ? json_of(reading) : error};
}

// `text` as one gzip member whose header has the fields `flags` sets (FEXTRA 4, FNAME 8,
// FCOMMENT 16, FHCRC 2), as tools other than gzip write them.
std::string gzip_with_fields(const std::string& text, uint8_t flags) {
  std::string header("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  header[3] = static_cast<char>(flags);
  if ((flags & 4) != 0) {
    // One subfield of 296 bytes: a length over 255, both of its bytes count.
    header += std::string("\x2c\x01LA\x28\x01", 6);
    for (int i = 0; i < 296; ++i) header += static_cast<char>(i * 7);
  }
  if ((flags & 8) != 0) header += std::string("access.log\0", 11);
  if ((flags & 16) != 0) header += std::string("rotated at midnight\0", 20);
  if ((flags & 2) != 0) {
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
    header += static_cast<char>(crc & 255);
    header += static_cast<char>((crc >> 8) & 255);
  }
  const std::string member = gzip_text(text);
  // gzip_text writes a header of 10 bytes, without fields.
  return header + member.substr(10);
}

// A W3C log of `lines` lines, its #Fields directive written again (as servers do at each
// start) after every `every` lines; from line `change` on, with other fields in another order.
std::string w3c_log(size_t lines, size_t every, size_t change) {
  const char* first = "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n";
  const char* second = "#Fields: time date cs-uri-stem c-ip sc-bytes sc-status cs-method\n";
  std::string log = "#Software: a web server\n";
  uint32_t x = 99;
  for (size_t n = 0; n < lines; ++n) {
    if (n % every == 0 || n == change) log += n < change ? first : second;
    x = x * 1103515245u + 12345u;
    const std::string time = "0" + std::to_string(n / 3600 % 10) + ":" +
                             std::to_string(10 + n / 60 % 50) + ":" + std::to_string(10 + n % 50);
    const std::string url = "/w/" + std::to_string(x % 300);
    const std::string ip = "192.0.2." + std::to_string((x >> 8) % 200);
    const char* status = x % 5 == 0 ? "304" : "200";
    const std::string bytes = x % 5 == 0 ? "0" : std::to_string(100 + (x >> 12) % 5000);
    log += n < change
               ? "2024-10-11 " + time + " " + ip + " GET " + url + " " + status + " " + bytes + "\n"
               : time + " 2024-10-11 " + url + " " + ip + " " + bytes + " " + status + " GET\n";
  }
  return log;
}

// `text` as one gzip member whose bytes [from, to) are kept in stored blocks: a stretch of
// the member with no block start that the reader finds, the stretch before it running on
// through it.
std::string gzip_stored_in_middle(const std::string& text, size_t from, size_t to) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, text.size()) + 4096, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const auto feed = [&](size_t begin, size_t end, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + begin));
    z.avail_in = static_cast<uInt>(end - begin);
    if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0) std::abort();
  };
  feed(0, from, Z_NO_FLUSH);
  if (deflateParams(&z, 0, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  feed(from, to, Z_NO_FLUSH);
  if (deflateParams(&z, 6, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  feed(to, text.size(), Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Letters that compress little.
std::string letters(size_t count, uint32_t seed) {
  std::string s;
  for (uint32_t x = seed; s.size() < count;) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

// `log` with a line whose URL is `url_bytes` letters long after every `every` lines.
std::string with_long_lines(const std::string& log, size_t every, size_t url_bytes) {
  std::string out;
  size_t n = 0;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at) + 1;
    out.append(log, at, end - at);
    at = end;
    if (++n % every == 0)
      out += "10.9.9.9 - - [10/Oct/2024:05:00:00 +0200] \"GET /" +
             letters(url_bytes, static_cast<uint32_t>(n)) + " HTTP/1.1\" 200 77\n";
  }
  return out;
}

// The one-stream report of `text`, worked out once for each text: several cases share one.
const std::string& reference_of(const std::string& text) {
  static std::map<std::string, std::string> reports;
  auto it = reports.find(text);
  if (it == reports.end()) it = reports.emplace(text, reference_report(text)).first;
  return it->second;
}

// `cases` read by the splitter on each of `threads` threads: the report of the case's text
// read as one stream.
struct split_case {
  const char* what;
  const std::string& text;
  std::string stored;
};

void expect_split_reports(const std::vector<split_case>& cases,
                          std::initializer_list<unsigned> threads) {
  for (const split_case& c : cases) {
    ASSERT_GE(c.stored.size(), 4 * k_stretch) << c.what << ": too few stretches";
    const std::string& expected = reference_of(c.text);
    for (const unsigned t : threads) {
      log_reading reading;
      std::string error;
      ASSERT_EQ(member_scan_result::done, split(c.stored, t, &reading, &error))
          << c.what << ", " << t << " threads: " << error;
      EXPECT_EQ(expected, json_of(reading)) << c.what << ", " << t << " threads";
    }
  }
}

const std::string& ordered_text() {
  static const std::string text = ordered_log(38000, false);
  return text;
}

// One member read in stretches on 2, 3 and 8 threads gives the report of its text read as
// one stream: the lines over each cut, the numbers of unreadable lines, the order of the
// lines (304s after their full answers) all kept. The reader as a whole takes this way.
TEST(MemberSplit, OneMemberGivesTheReportOfItsText) {
  const std::string& log = ordered_text();
  expect_split_reports({{"level 1", log, gzip_text(log, 1)},
                        {"level 6", log, gzip_text(log, 6)},
                        {"level 9", log, gzip_text(log, 9)}},
                       {2, 3, 8});
  const outcome whole = read_whole(gzip_text(log), 8);
  EXPECT_TRUE(whole.ok) << whole.report_or_error;
  EXPECT_EQ(reference_of(log), whole.report_or_error);
}

TEST(MemberSplit, HeaderFieldsAndStoredBlocksAreReadThrough) {
  const std::string& log = ordered_text();
  expect_split_reports(
      {{"a file name in the header", log, gzip_with_fields(log, 8)},
       {"an extra field in the header", log, gzip_with_fields(log, 4)},
       {"every header field", log, gzip_with_fields(log, 4 | 8 | 16 | 2)},
       {"300 KB in stored blocks in the middle", log, gzip_stored_in_middle(log, 800000, 1100000)}},
      {3, 8});
}

TEST(MemberSplit, LinesOfEveryKindAreReadOverTheCuts) {
  const std::string w3c = w3c_log(60000, 15000, SIZE_MAX);
  const std::string long_lines = with_long_lines(ordered_log(20000, false), 50, 6000);
  expect_split_reports({{"W3C, its #Fields written again unchanged", w3c, gzip_text(w3c)},
                        {"lines of 6000 bytes", long_lines, gzip_text(long_lines)}},
                       {2, 8});
}

// A W3C log whose #Fields change in the middle: the stretches after the change, read first
// under a layout not in force there, are read again under the right one, and the report is
// that of the text read as one stream, from the splitter and from the reader as a whole.
TEST(MemberSplit, FieldsChangedInTheMiddleAreReadUnderTheRightLayout) {
  const std::string w3c = w3c_log(60000, 15000, 30000);
  expect_split_reports({{"W3C, its fields changed in the middle", w3c, gzip_text(w3c)}}, {2, 8});
  const outcome whole = read_whole(gzip_text(w3c), 8);
  EXPECT_TRUE(whole.ok) << whole.report_or_error;
  EXPECT_EQ(reference_of(w3c), whole.report_or_error);
}

// Logs the stretch readers cannot read as such: the member is read as one stream, with the
// same report.
TEST(MemberSplit, TextTheStretchesCannotReadIsReadAsOneStream) {
  const std::string endless = with_long_lines(ordered_log(20000, false), 10000, 400000);
  const std::string stored = gzip_text(endless);
  ASSERT_GE(stored.size(), 4 * k_stretch) << "too few stretches";
  log_reading reading;
  std::string error;
  EXPECT_EQ(member_scan_result::not_split, split(stored, 8, &reading, &error));
  const outcome whole = read_whole(stored, 8);
  EXPECT_TRUE(whole.ok) << whole.report_or_error;
  EXPECT_EQ(reference_of(endless), whole.report_or_error);
}

// Files that are not one whole member and nothing else: the splitter gives up, and the reader
// reads them as one stream.
// About 1.1 MB of text, 150 KB stored: three stretches.
const std::string& member_text() {
  static const std::string text = ordered_log(16000, false);
  return text;
}

TEST(MemberSplit, WhatFollowsTheMemberIsReadAsOneStream) {
  const std::string& log = member_text();
  const std::string more = ordered_log(3000, false);
  const std::string member = gzip_text(log);
  std::mt19937 random(5);
  std::string garbage(3000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 255);
  struct {
    const char* what;
    std::string stored;
    std::string text;
  } const cases[] = {
      {"another member after it", member + gzip_text(more), log + more},
      {"zero bytes after it", member + std::string(4096, '\0'), log},
      {"plain text after it", member + more, log + more},
      {"random bytes after it", member + garbage, log + garbage},
      // Bytes after the member that read as its trailer, where the last 8 bytes of the file
      // are taken for it.
      {"its trailer again after it", member + member.substr(member.size() - 8),
       log + member.substr(member.size() - 8)},
      {"too small to split", gzip_text(more), more},
  };
  for (const auto& c : cases) {
    log_reading reading;
    std::string error;
    EXPECT_EQ(member_scan_result::not_split, split(c.stored, 3, &reading, &error)) << c.what;
    const outcome whole = read_whole(c.stored, 8);
    EXPECT_TRUE(whole.ok) << c.what << ": " << whole.report_or_error;
    EXPECT_EQ(reference_of(c.text), whole.report_or_error) << c.what;
  }
}

// The splitter gives up on `stored` (`shrunk` bytes shorter than when it was opened), and the
// reader gives the error it gives on one thread, which begins with `error`.
void expect_the_streams_error(const char* what, const std::string& stored, const std::string& error,
                              uint64_t shrunk = 0) {
  log_reading reading;
  std::string ignored;
  EXPECT_EQ(member_scan_result::not_split, split(stored, 3, &reading, &ignored, shrunk)) << what;
  const outcome one = read_whole(stored, 1, shrunk);
  const outcome eight = read_whole(stored, 8, shrunk);
  EXPECT_FALSE(one.ok) << what;
  EXPECT_FALSE(eight.ok) << what;
  EXPECT_EQ(one.report_or_error, eight.report_or_error) << what;
  EXPECT_EQ(0u, eight.report_or_error.find(error)) << what << ": " << eight.report_or_error;
}

// A damaged or cut short member: the splitter gives up, and the reader gives the error it
// gives on one thread.
TEST(MemberSplit, DamagedOrCutShortMembersGiveTheStreamsError) {
  const std::string member = gzip_text(member_text());
  ASSERT_GE(member.size(), 2 * k_stretch);
  const auto damaged = [&](size_t at) {
    std::string d = member;
    d[at] = static_cast<char>(d[at] ^ 0x21);
    return d;
  };
  const std::string corrupt = "corrupt compressed data", cut = "compressed data cut short";
  struct {
    const char* what;
    std::string stored;
    std::string error;  // how the error begins
  } const cases[] = {
      {"a byte damaged in the middle", damaged(member.size() / 2), corrupt},
      {"a byte damaged in the last stretch", damaged(member.size() - 3000), corrupt},
      {"its checksum damaged", damaged(member.size() - 6), corrupt},
      {"its length damaged", damaged(member.size() - 2), corrupt},
      {"cut short", member.substr(0, member.size() - 100), cut},
      {"cut short in its trailer", member.substr(0, member.size() - 3), cut},
      {"a header and nothing else", member.substr(0, 10), cut},
  };
  for (const auto& c : cases) expect_the_streams_error(c.what, c.stored, c.error);
}

TEST(MemberSplit, FileShorterThanWhenOpenedGivesTheStreamsError) {
  const std::string member = gzip_text(member_text());
  for (const uint64_t shrunk : {uint64_t{1}, uint64_t{100000}})
    expect_the_streams_error(shrunk == 1 ? "a byte shorter" : "100000 bytes shorter", member,
                             "the file became shorter", shrunk);
}

}  // namespace

// The tables a read charged to the guard are given back when it is over, whether the member
// was read on several threads, read again under a changed layout or given up on: a reader
// that starts after (the one-stream reader, the next file of a set) starts from nothing.
TEST(MemberSplit, WhatTheGuardWasChargedIsGivenBack) {
  const std::string& log = member_text();
  const std::string w3c = w3c_log(60000, 15000, 30000);
  struct {
    const char* what;
    std::string stored;
    member_scan_result result;
  } const cases[] = {
      {"one member", gzip_text(log), member_scan_result::done},
      {"W3C, its fields changed in the middle", gzip_text(w3c), member_scan_result::done},
      {"plain text after the member", gzip_text(log) + ordered_log(3000, false),
       member_scan_result::not_split},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {2u, 8u}) {
      read_guard guard;
      guard.max_table_bytes = uint64_t{1} << 40;
      log_reading reading;
      std::string error;
      EXPECT_EQ(c.result,
                scan_split_member(log_of(c.stored), plan_of(every_item(), threads, k_small, &guard),
                                  &reading, &error, k_stretch))
          << c.what << ", " << threads << " threads: " << error;
      EXPECT_EQ(0u, guard.table_bytes.load()) << c.what << ", " << threads << " threads";
    }
  }
}

// A budget the member's tables pass stops the read with the guard's message, not a read of the
// log again as one stream.
TEST(MemberSplit, ABudgetPassedStopsTheRead) {
  const std::string w3c = w3c_log(60000, 15000, 30000);
  for (const std::string& stored : {gzip_text(member_text()), gzip_text(w3c)}) {
    read_guard guard;
    guard.max_table_bytes = 4096;
    log_reading reading;
    std::string error;
    EXPECT_EQ(member_scan_result::failed,
              scan_split_member(log_of(stored), plan_of(every_item(), 8, k_small, &guard), &reading,
                                &error, k_stretch));
    EXPECT_NE(std::string::npos, error.find("for the memory this site allows")) << error;
  }
}
