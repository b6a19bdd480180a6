#include "analyzer/read/member_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/codecs/gzip_source.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"
#include "analyzer/testing/test_reports.h"

namespace {

using namespace test_reports;

// `text` cut every `piece` bytes (anywhere in a line) and each piece compressed as a member of
// its own, as bgzip does; `padding` zero bytes after every third member.
std::string members_of(const std::string& text, size_t piece, size_t padding = 0) {
  std::string out;
  for (size_t at = 0, n = 0; at < text.size(); at += piece, ++n) {
    out += gzip_text(text.substr(at, piece), n % 2 == 0 ? 1 : 6);
    if (n % 3 == 2) out += std::string(padding, '\0');
  }
  return out;
}

// Stretches of at least 2000 stored bytes, blocks of 4 KB of text.
const reader_tuning k_small{4096, 8 * 2000};

member_scan_result scan(const std::string& stored, unsigned threads, log_reading* reading,
                        std::string* error) {
  *reading = log_reading{};
  return scan_members(memory_log(stored), std::string_view("\x1f\x8b", 2), *gzip_backends().front(),
                      plan_of(every_item(), threads, k_small), reading, error);
}

// What the reader makes of `stored` on `threads` threads, whichever way it takes.
std::string read_report(const std::string& stored, unsigned threads) {
  log_reading reading;
  std::string error;
  EXPECT_TRUE(read_stored_log(memory_log(stored), plan_of(every_item(), threads, k_small), &reading,
                              &error))
      << error;
  return json_of(reading);
}

TEST(ScanMembers, ManyMembersGiveTheReportOfTheText) {
  const std::string log = ordered_log(4000, false);
  const std::string expected = reference_report(log);
  struct {
    const char* what;
    std::string stored;
  } const cases[] = {
      {"members of 3000 bytes", members_of(log, 3000)},
      {"members of 50000 bytes", members_of(log, 50000)},
      {"members of 777 bytes, zero bytes after some", members_of(log, 777, 5)},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {2u, 3u, 8u}) {
      log_reading reading;
      std::string error;
      ASSERT_EQ(member_scan_result::done, scan(c.stored, threads, &reading, &error))
          << c.what << ", " << threads << " threads: " << error;
      EXPECT_EQ(expected, json_of(reading)) << c.what << ", " << threads << " threads";
      EXPECT_EQ(expected, read_report(c.stored, threads)) << c.what << ", " << threads;
    }
  }
}

// Logs the member reader gives up on: the log is read as one stream, with the same report.
TEST(ScanMembers, WhatCannotBeSplitIsReadAsOneStream) {
  const std::string text = ordered_log(3000, false);
  // A line that holds the bytes of a whole member: stored blocks (level 0) keep them as they
  // are, so the file shows a member start that is no member start of the file.
  const std::string inner = gzip_text(text.substr(0, 20000));
  const std::string with_look_alike = text.substr(0, 90000) +
                                      "10.0.0.9 - - [10/Oct/2024:01:00:00 +0200] \"GET /" + inner +
                                      " HTTP/1.1\" 200 5\n" + text.substr(90000);
  // A URL of 60000 letters that compress little: the line spans whole stretches.
  std::string letters;
  for (uint32_t x = 7; letters.size() < 60000;) {
    x = x * 1103515245u + 12345u;
    letters += static_cast<char>('a' + (x >> 16) % 26);
  }
  const std::string long_line = text.substr(0, 70000) +
                                "10.0.0.9 - - [10/Oct/2024:01:00:00 +0200] \"GET /" + letters +
                                " HTTP/1.1\" 200 5\n" + text.substr(70000);
  const std::string w3c = ordered_log(3000, true);
  struct {
    const char* what;
    std::string text;
    std::string stored;
  } const cases[] = {
      {"one member", text, gzip_text(text)},
      {"a look-alike member start", with_look_alike, gzip_text(with_look_alike, 0)},
      {"a line longer than a stretch", long_line, members_of(long_line, 3000)},
      {"a W3C layout that changes inside the log", w3c, members_of(w3c, 3000)},
  };
  for (const auto& c : cases) {
    const std::string expected = reference_report(c.text);
    log_reading reading;
    std::string error;
    EXPECT_EQ(member_scan_result::not_split, scan(c.stored, 8, &reading, &error)) << c.what;
    EXPECT_EQ(expected, read_report(c.stored, 8)) << c.what;
  }
}

TEST(ScanMembers, DamagedOrCutShortLogsGiveTheStreamsError) {
  const std::string stored = members_of(ordered_log(4000, false), 3000);
  std::string damaged = stored;
  damaged[stored.size() / 2] = static_cast<char>(damaged[stored.size() / 2] ^ 0x21);
  struct {
    const char* what;
    std::string stored;
    std::string error;
  } const cases[] = {
      {"damaged in the middle", damaged, "corrupt compressed data"},
      {"cut short", stored.substr(0, stored.size() - 100), "compressed data cut short"},
  };
  for (const auto& c : cases) {
    log_reading reading;
    std::string error;
    EXPECT_FALSE(
        read_stored_log(memory_log(c.stored), plan_of(every_item(), 8, k_small), &reading, &error))
        << c.what;
    EXPECT_EQ(0u, error.find(c.error)) << c.what << ": " << error;
  }
}

}  // namespace
