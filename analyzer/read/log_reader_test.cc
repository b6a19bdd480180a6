/*
 * Reads logs whose contents are known in advance and checks what the reader makes of them, with
 * different numbers of threads and block sizes. The big inputs come from layered_log, which works
 * out the expected figures while it writes the text; figures_of reduces a finished tally to the
 * same struct, so that one comparison covers both. The other tests use short hand-written logs,
 * damaged gzip data, files that shrink or grow after they were opened, and paths that are no
 * regular files. Files on disk share one scratch folder, where each test uses names of its own.
 */
#include "analyzer/read/log_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/testing/test_files.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"

namespace fs = std::filesystem;

namespace {

// Makes the folder when it is missing, but neither creates nor empties the file: one left by an
// earlier run stays until write_file replaces it.
std::string scratch_path(const std::string& name) {
  const fs::path dir = fs::path(ANALYZER_SCRATCH_DIR) / "log_reader";
  fs::create_directories(dir);
  return (dir / name).string();
}

// The URL and host tables are part of the comparison, so the items asked for here have to include
// those that fill them.
analyze_options every_item() {
  analyze_options o;
  o.counts = "hnrfeuokc";
  o.times = {{'s', 30, 30}, {'h', 1, 3600}};
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

// The figures of a tally that the report is made of, for comparing readings.
struct figures {
  uint64_t lines = 0, requests = 0, unreadable = 0, bytes = 0;
  uint64_t s304 = 0, s302 = 0, s404 = 0, s500 = 0;
  // Counted from 1, in log order. The order is compared too, so stretches merged in the wrong
  // order would show here.
  std::vector<uint64_t> unreadable_lines;
  // Sorted maps, so the order in which the tally's tables hand out their entries makes no
  // difference.
  std::map<std::string, uint64_t> urls, hosts;
  // Compares every member, so a field added above has to be filled both in figures_of and in
  // layered_log.
  bool operator==(const figures&) const = default;
};

figures figures_of(const log_tally& t) {
  figures f;
  f.lines = t.lines;
  f.requests = t.requests;
  f.unreadable = t.unreadable;
  f.bytes = t.bytes;
  f.s304 = t.status_304;
  f.s302 = t.status_302;
  f.s404 = t.status_404;
  f.s500 = t.status_500;
  f.unreadable_lines = t.unreadable_lines;
  // Keys are copied into strings because the figures outlive the tally: in read_figures the
  // reading is gone on return.
  for_each_entry(
      t.urls, [&](std::string_view key, const url_stats& v) { f.urls[std::string(key)] = v.hits; });
  for_each_entry(t.hosts, [&](std::string_view key, const host_stats& v) {
    f.hosts[std::string(key)] = v.hits;
  });
  return f;
}

// On failure *f is left as it was and *error has the reason.
bool read_figures(const std::string& path, unsigned threads, figures* f, std::string* error) {
  log_reading reading;
  if (!read_log(path, every_item(), threads, {}, &reading, error)) return false;
  *f = figures_of(reading.tally);
  return true;
}

// A log of tens of megabytes, large enough to be split between threads, whose layout changes
// twice: NCSA lines, then W3C lines under one "#Fields:" layout, then under another with the
// columns in a different order. A line read under the wrong layout is unreadable, so a wrong
// layout shows in the figures. `expected` gets the figures worked out while writing it.
std::string layered_log(figures* expected, size_t lines) {
  std::string log;
  log.reserve(lines * 80);
  uint64_t line_number = 0;
  // Every line goes through here, layout lines and garbage included, so after a call line_number
  // is the number, from 1, of the line just added.
  const auto add = [&](const std::string& line) {
    log += line;
    log += '\n';
    ++line_number;
  };
  static const int k_statuses[] = {200, 200, 200, 304, 302, 404, 500, 200};
  char buf[256];
  for (size_t i = 0; i < lines; ++i) {
    // The layout line comes just before request i. With 3000 lines the changes are at i = 1200 and
    // i = 2100, and the two extra lines count as lines but neither as requests nor as unreadable.
    if (i == lines * 4 / 10)
      add("#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes");
    if (i == lines * 7 / 10)
      add("#Fields: time cs-uri-stem c-ip date sc-bytes sc-status cs-method");
    const int status = k_statuses[i % 8];
    const unsigned bytes = static_cast<unsigned>(i % 5000);
    const std::string url = "/p" + std::to_string(i % 997);
    // 61 and 7 have no common factor, so the pairs run through 427 different hosts before they
    // repeat.
    const std::string host = "10.0." + std::to_string(i % 61) + "." + std::to_string(i % 7);
    const int second = static_cast<int>(i % 86400);
    // For example i = 3725 gives 01:02:05. The clock starts again after 86400 lines while the date
    // stays the same, so times in a long log also go backwards.
    const int hh = second / 3600, mm = second / 60 % 60, ss = second % 60;
    if (i % 100003 == 5) {  // now and then a line that no layout reads
      add("garbage line " + std::to_string(i));
      ++expected->unreadable;
      // Keeps the first ten numbers at most; the logs written here have fewer garbage lines than
      // that.
      if (expected->unreadable_lines.size() < 10) expected->unreadable_lines.push_back(line_number);
      continue;
    }
    if (i < lines * 4 / 10) {
      // The query is different on every line, but expected->urls is keyed by the path alone: the
      // figures agree only if the reader counts a URL without its query.
      std::snprintf(buf, sizeof buf,
                    "%s - - [10/Feb/2024:%02d:%02d:%02d +0100] \"GET %s?q=%zu HTTP/1.1\" %d %u",
                    host.c_str(), hh, mm, ss, url.c_str(), i, status, bytes);
    } else if (i < lines * 7 / 10) {
      std::snprintf(buf, sizeof buf, "2024-02-10 %02d:%02d:%02d %s GET %s %d %u", hh, mm, ss,
                    host.c_str(), url.c_str(), status, bytes);
    } else {
      // The values must follow the second "#Fields:" line. Under the first one this line would
      // have a time where the date belongs, which is what makes a wrong layout visible.
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s %s 2024-02-10 %u %d GET", hh, mm, ss,
                    url.c_str(), host.c_str(), bytes, status);
    }
    add(buf);
    ++expected->requests;
    expected->bytes += bytes;
    expected->s304 += status == 304;
    expected->s302 += status == 302;
    expected->s404 += status == 404;
    expected->s500 += status == 500;
    ++expected->urls[url];
    ++expected->hosts[host];
  }
  // Includes the layout and garbage lines: 3002 for a log of 3000.
  expected->lines = line_number;
  return log;
}

TEST(ReadLog, AnyNumberOfThreadsReadsASplitLogWhoseLayoutChanges) {
  figures expected;
  const std::string log = layered_log(&expected, 900000);
  // Guards the test itself: a log too small to be split would pass with any number of threads
  // without trying the merge.
  ASSERT_GT(log.size(), 48u << 20);  // several stretches of at least 16 MB
  const std::string path = scratch_path("layered.log");
  write_file(path, log);
  for (unsigned threads : {1u, 2u, 3u, 4u, 7u}) {
    figures got;
    std::string error;
    ASSERT_TRUE(read_figures(path, threads, &got, &error)) << error;
    // These single checks print the numbers that differ; the comparison of whole figures below
    // only says that something does.
    EXPECT_EQ(got.requests, expected.requests) << threads << " threads";
    EXPECT_EQ(got.unreadable, expected.unreadable) << threads << " threads";
    EXPECT_EQ(got.unreadable_lines, expected.unreadable_lines) << threads << " threads";
    EXPECT_TRUE(got == expected) << threads << " threads";
  }
  // The same log compressed gives the same figures.
  const std::string gz = scratch_path("layered.log.gz");
  write_file(gz, gzip_text(log));
  figures got;
  std::string error;
  ASSERT_TRUE(read_figures(gz, 4, &got, &error)) << error;
  EXPECT_TRUE(got == expected);
  fs::remove(path);
  fs::remove(gz);
}

TEST(ReadLog, SmallBlocksAndStretchesGiveTheFiguresOfOneRead) {
  // Blocks shorter than a line and stretches of a few lines, on a log held in memory: every
  // line is carried over from one block to the next, and stretches that start under a layout
  // other than the one guessed are read again.
  figures expected;
  const std::string log = layered_log(&expected, 3000);
  const std::string gz = gzip_text(log);
  // The sizes give blocks shorter than a line, blocks of about a dozen lines, and one block that
  // holds the whole log.
  for (size_t block : {size_t{50}, size_t{1000}, size_t{4} << 20}) {
    for (unsigned threads : {1u, 2u, 5u, 16u}) {
      const reader_tuning tuning{block, 512};
      // Pointers rather than copies, so that the address tells below which of the two forms is
      // being read.
      for (const std::string* stored : {&log, &gz}) {
        log_reading reading;
        std::string error;
        ASSERT_TRUE(read_stored_log(memory_log(*stored), plan_of(every_item(), threads, tuning),
                                    &reading, &error))
            << error;
        EXPECT_EQ(stored == &gz, reading.compressed);
        EXPECT_TRUE(figures_of(reading.tally) == expected)
            << "blocks of " << block << ", " << threads << " threads"
            << (stored == &gz ? ", gzip" : "");
      }
    }
  }
  for (const std::string* stored : {&log, &gz}) {
    stored_log shorter = memory_log(*stored);
    // The gzip form has to give the same message, although its compressed data is complete and
    // only the bytes after it are missing.
    shorter.size += 10;  // the log ends before the size it had when it was opened
    for (unsigned threads : {1u, 4u}) {
      log_reading reading;
      std::string error;
      EXPECT_FALSE(read_stored_log(
          shorter, plan_of(every_item(), threads, reader_tuning{1000, 512}), &reading, &error));
      EXPECT_EQ("the file became shorter while it was read", error);
    }
  }
}

struct small_case {
  const char* what;
  std::string content;
  // Empty lines count in `lines` alone, so requests and unreadable together can be fewer than
  // lines.
  uint64_t requests, unreadable, lines;
};

TEST(ReadLog, LineEndsAndOddEndings) {
  const std::string line = "h - - [05/Jan/2024:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 10";
  // In "empty lines", two line ends, a request and two more line ends make 4 lines with 1 request.
  // The zero byte case passes its length, since a plain literal would end at the zero. The
  // overlong lines are 17 MB of one letter: each must count as a single unreadable line, and a
  // request after it must still be read.
  const std::vector<small_case> cases = {
      {"empty file", "", 0, 0, 0},
      {"no final line end", line + "\n" + line, 2, 0, 2},
      {"CR LF line ends", line + "\r\n" + line + "\r\n", 2, 0, 2},
      {"empty lines", "\n\n" + line + "\n\n", 1, 0, 4},
      {"a lone CR", "\r", 0, 0, 1},
      {"zero bytes in a line", line + "\n" + std::string("a\0b", 3) + "\n", 1, 1, 2},
      {"overlong line", line + "\n" + std::string(17u << 20, 'x') + "\n" + line + "\n", 2, 1, 3},
      {"overlong last line", line + "\n" + std::string(17u << 20, 'x'), 1, 1, 2},
  };
  for (const small_case& c : cases) {
    const std::string path = scratch_path("small.log");
    for (bool compressed : {false, true}) {
      // The name has no .gz ending in either form, so compression can be recognised only from the
      // content.
      write_file(path, compressed ? gzip_text(c.content) : c.content);
      for (unsigned threads : {1u, 4u}) {
        log_reading reading;
        std::string error;
        ASSERT_TRUE(read_log(path, every_item(), threads, {}, &reading, &error))
            << c.what << ": " << error;
        // Holds for the empty file too: its gzip form is not empty, and reads as a compressed log
        // of no lines.
        EXPECT_EQ(reading.compressed, compressed);
        EXPECT_EQ(reading.tally.requests, c.requests) << c.what << (compressed ? " (gzip)" : "");
        EXPECT_EQ(reading.tally.unreadable, c.unreadable)
            << c.what << (compressed ? " (gzip)" : "");
        EXPECT_EQ(reading.tally.lines, c.lines) << c.what << (compressed ? " (gzip)" : "");
      }
    }
    fs::remove(path);
  }
}

TEST(ReadLog, ConcatenatedGzipMembersAreOneLog) {
  const std::string a = "h - - [05/Jan/2024:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 10\n";
  const std::string b = "h - - [05/Jan/2024:10:00:02 +0000] \"GET /b HTTP/1.1\" 404 20\n";
  const std::string path = scratch_path("members.log.gz");
  // The zero bytes stand for padding after the last member, which must not make the read fail.
  write_file(path, gzip_text(a) + gzip_text(b) + std::string(8, '\0'));
  log_reading reading;
  std::string error;
  ASSERT_TRUE(read_log(path, every_item(), 1, {}, &reading, &error)) << error;
  EXPECT_EQ(reading.tally.requests, 2u);
  EXPECT_EQ(reading.tally.status_404, 1u);
  // 10 + 20, so the lines of both members were counted.
  EXPECT_EQ(reading.tally.bytes, 30u);
}

TEST(ReadLog, CompressedLogCutShortOrDamagedIsAnError) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "192.0.2." + std::to_string(i % 200) + " - - [05/Jan/2024:10:00:01 +0000] \"GET /p" +
            std::to_string(i) + " HTTP/1.1\" 200 " + std::to_string(i) + "\n";
  const std::string gz = gzip_text(text);
  const std::string path = scratch_path("cut.log.gz");
  // Cut anywhere (the header, the data, the trailer): refused, never a shorter log.
  for (size_t keep :
       {size_t{2}, size_t{10}, gz.size() / 3, gz.size() / 2, gz.size() - 8, gz.size() - 1}) {
    write_file(path, gz.substr(0, keep));
    log_reading reading;
    std::string error;
    EXPECT_FALSE(read_log(path, every_item(), 1, {}, &reading, &error)) << keep;
    EXPECT_NE(error.find("compressed data"), std::string::npos) << keep << ": " << error;
  }
  // A changed byte in the data or the trailer's checksum is found.
  for (size_t at : {gz.size() / 2, gz.size() - 6}) {
    std::string bad = gz;
    // Exclusive or with a value other than zero changes the byte whatever it held.
    bad[at] = static_cast<char>(bad[at] ^ 0x55);
    write_file(path, bad);
    log_reading reading;
    std::string error;
    EXPECT_FALSE(read_log(path, every_item(), 1, {}, &reading, &error)) << at;
    EXPECT_NE(error.find("corrupt compressed data"), std::string::npos) << error;
  }
  // Text after the last member is read as text (the set joined oldest first: `cat
  // access.log.2.gz access.log.1`): here one line that is no request.
  write_file(path, gz + "trailing");
  log_reading reading;
  std::string error;
  ASSERT_TRUE(read_log(path, every_item(), 1, {}, &reading, &error)) << error;
  EXPECT_EQ(2000u, reading.tally.requests);
  EXPECT_EQ(1u, reading.tally.unreadable);
}

TEST(ReadLog, LogTruncatedAfterItWasOpenedIsAnError) {
  figures expected;
  const std::string log = layered_log(&expected, 400000);
  for (bool compressed : {false, true}) {
    const std::string path = scratch_path(compressed ? "shrinking.log.gz" : "shrinking.log");
    const std::string content = compressed ? gzip_text(log) : log;
    for (unsigned threads : {1u, 4u}) {
      // Written again for each number of threads, because the round before cut the file to half.
      write_file(path, content);
      log_file file;
      std::string error;
      ASSERT_TRUE(open_log_file(path, &file, &error)) << error;
      // The size is taken at opening; the read is measured against it, not against what the file
      // holds later.
      ASSERT_EQ(file.size, content.size());
      fs::resize_file(path, content.size() / 2);  // as a log rotation might
      log_reading reading;
      EXPECT_FALSE(read_log_file(file, plan_of(every_item(), threads), &reading, &error));
      // Half a gzip file is also incomplete compressed data, but the message must name the cause,
      // that the file shrank.
      EXPECT_EQ(error, "the file became shorter while it was read");
      close_log_file(&file);
    }
    fs::remove(path);
  }
}

TEST(ReadLog, ALogThatGrowsIsReadUpToItsSizeWhenOpened) {
  const std::string line = "h - - [05/Jan/2024:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 10\n";
  const std::string path = scratch_path("growing.log");
  write_file(path, line + line);
  log_file file;
  std::string error;
  ASSERT_TRUE(open_log_file(path, &file, &error)) << error;
  // The temporary stream is closed at the end of this statement, so the third line is in the file
  // before the read starts.
  std::ofstream(path, std::ios::binary | std::ios::app) << line;
  log_reading reading;
  ASSERT_TRUE(read_log_file(file, plan_of(every_item(), 2), &reading, &error)) << error;
  EXPECT_EQ(reading.tally.requests, 2u);
  close_log_file(&file);
}

TEST(ReadLog, OnlyRegularFilesAreRead) {
  struct refused {
    std::string path;
    std::string error;
  };
  // The parent of a scratch path is the scratch folder itself, which scratch_path has just
  // created, so the directory case has a real one to open.
  const std::vector<refused> cases = {
#ifdef _WIN32
      {scratch_path("no-such.log"), "cannot open: "},  // then the system's own words
#else
      {scratch_path("no-such.log"), "cannot open: No such file or directory"},
#endif
      {fs::path(scratch_path("x")).parent_path().string(), "is a directory, not a log file"},
#ifndef _WIN32
      {"/dev/zero", "is a device, not a regular file"},  // would never end
      {"/dev/null", "is a device, not a regular file"},
#endif
  };
  for (const refused& c : cases) {
    log_reading reading;
    std::string error;
    EXPECT_FALSE(read_log(c.path, every_item(), 2, {}, &reading, &error)) << c.path;
    // Only the beginning is compared, as on Windows the rest is the system's own text.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.path;
  }
}

}  // namespace
