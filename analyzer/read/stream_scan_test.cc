/*
 * Compares the multi-threaded stream scan with a reference report of the same log, and checks how
 * it fails. In-memory sources stand in for a decoder: one hands out the log in limited reads, the
 * other breaks off with an error part way. The success tests run such a source through one helper
 * and compare the resulting JSON text, so a difference in tallies or merge order that reaches the
 * report shows up whatever the block size and worker count.
 */
#include "analyzer/read/stream_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/read_error.h"
#include "analyzer/testing/test_plans.h"
#include "analyzer/testing/test_reports.h"

namespace {

using namespace test_reports;

// A source over `log` that gives at most `most` bytes a read, as a decoder may.
block_source short_reads(const std::string& log, size_t most) {
  // Keeps a view into `log`, not a copy, so the string must outlive the returned source.
  struct state {
    std::string_view rest;
    size_t most;
    uint64_t done = 0;
    int64_t read(char* into, size_t size, std::string*) {
      const size_t n = std::min({size, most, rest.size()});
      std::copy_n(rest.data(), n, into);
      rest.remove_prefix(n);
      done += n;
      // Once the log is used up n is 0, which tells the reader that the text has ended.
      return static_cast<int64_t>(n);
    }
    // The log counts as stored uncompressed, so this ends at log.size(), the total that scan()
    // passes.
    uint64_t consumed() const { return done; }
  };
  return shared_block_source(std::make_shared<state>(state{log, most}));
}

bool scan(const block_source& source, size_t block, unsigned workers, const std::string& log,
          log_reading* reading, std::string* error, read_guard* guard = nullptr) {
  *reading = log_reading{};
  // The scan itself sets only the tally and the zone offset, so the size the report is built with
  // has to be filled in here.
  reading->file_bytes = log.size();
  return scan_decoded_stream(source, log.size(), block, workers,
                             plan_of(every_item(), 1, {}, guard), reading, error);
}

TEST(ScanDecodedStream, GivesTheReportOfOneThreadWhateverTheBlocksAndWorkers) {
  const std::string log = ordered_log(6000);
  const std::string expected = reference_report(log);
  // npos is wanted here: the log must hold some unreadable lines, or the comparison below would
  // not cover how they are counted.
  ASSERT_EQ(std::string::npos, expected.find("\"unreadable_lines\":0,")) << "lines in error";
  ASSERT_NE(std::string::npos, expected.find("W3C")) << "lines under directives";
  struct {
    size_t block;
    // With blocks of 1000 and reads of 37, 27 reads give 999 bytes, so filling a block takes at
    // least 28.
    size_t most;  // bytes the source gives per read
  } const shapes[] = {{64, 64}, {1000, 37}, {4096, 4096}, {65536, 65536}, {1u << 20, 1u << 20}};
  for (const auto& shape : shapes) {
    for (unsigned workers : {1u, 2u, 3u, 8u}) {
      log_reading reading;
      std::string error;
      // Each run needs a new source, as reading uses it up.
      ASSERT_TRUE(scan(short_reads(log, shape.most), shape.block, workers, log, &reading, &error))
          << error;
      EXPECT_EQ(expected, json_of(reading)) << "blocks of " << shape.block << ", reads of "
                                            << shape.most << ", " << workers << " workers";
    }
  }
}

// A line longer than k_max_line anywhere (here near the start, inside the log and as its last
// line) is counted as one unreadable line at its place, as a plain read counts it.
TEST(ScanDecodedStream, OverlongLinesAreCountedInTheirPlace) {
  const std::string lines = ordered_log(300);
  const std::string overlong(k_max_line + 10, 'x');
  // The last of these logs has no '\n' after the overlong line, so that line is ended by the end
  // of the text.
  const std::string logs[] = {
      lines.substr(0, 200) + "\n" + overlong + "\n" + lines,
      lines + overlong + "\n" + lines,
      lines + overlong,
  };
  for (const std::string& log : logs) {
    const std::string expected = reference_report(log);
    for (unsigned workers : {1u, 3u}) {
      log_reading reading;
      std::string error;
      ASSERT_TRUE(scan(short_reads(log, 1u << 20), 1u << 20, workers, log, &reading, &error))
          << error;
      EXPECT_EQ(expected, json_of(reading)) << workers << " workers";
    }
  }
}

TEST(ScanDecodedStream, AFailingSourceFailsTheScan) {
  const std::string log = ordered_log(20000);
  struct state {
    std::string_view rest;
    int64_t read(char* into, size_t size, std::string* error) {
      // This source never reports an end: with 102000 bytes left a read of 4096 succeeds, and the
      // next finds 97904 and fails.
      if (rest.size() < 100000) {
        *error = read_error_text(read_fault::corrupt, "invalid block");
        return -1;
      }
      // At least 100000 bytes are left at this point, so the copy cannot run past the text.
      const size_t n = std::min<size_t>(size, 4096);
      std::copy_n(rest.data(), n, into);
      rest.remove_prefix(n);
      return static_cast<int64_t>(n);
    }
    uint64_t consumed() const { return 0; }
  };
  for (unsigned workers : {1u, 4u}) {
    log_reading reading;
    std::string error;
    EXPECT_FALSE(scan(shared_block_source(std::make_shared<state>(state{log})), 4096, workers, log,
                      &reading, &error));
    // Exact equality: the source's message must reach the caller with nothing added.
    EXPECT_EQ("corrupt compressed data: invalid block", error);
  }
}

TEST(ScanDecodedStream, AMemoryBudgetStopsTheScan) {
  const std::string log = ordered_log(20000);
  read_guard guard;
  // With a budget of one byte the read has to stop on its table size, although the source itself
  // is sound.
  guard.max_table_bytes = 1;
  log_reading reading;
  std::string error;
  EXPECT_FALSE(scan(short_reads(log, 4096), 4096, 3, log, &reading, &error, &guard));
  EXPECT_NE(std::string::npos, error.find("too many")) << error;
}

}  // namespace
