/*
 * Writes small logs to a scratch folder, reads them through read_log_set and checks the outcome.
 * day_of_log makes the text, read_set opens and reads the files, and figures_of reduces a reading
 * to values that compare with ==. Two tests take as their expectation the reading of a single file
 * that holds the same text joined in time order; the others state names, counts or error texts
 * directly.
 */
#include "analyzer/read/log_set_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "analyzer/read/log_set.h"
#include "analyzer/read/read_guard.h"
#include "analyzer/testing/test_files.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"

namespace {

// Lines of one day of a log from `hour` on, one a minute, in zone `zone` ("+0100").
std::string day_of_log(int day, int hour, int lines, const std::string& zone) {
  // The hour does not carry into the next day, so hour + (lines - 1) / 60 must stay below 24: 150
  // lines from hour 20 end at 22:29.
  std::string log;
  char buf[200];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(buf, sizeof buf,
                  "10.0.0.%d - - [%02d/Mar/2024:%02d:%02d:00 %s] \"GET /p%d HTTP/1.1\" %d %d\n",
                  i % 7, day, hour + i / 60, i % 60, zone.c_str(), i % 13,
                  i % 9 == 0    ? 304
                  : i % 11 == 0 ? 404
                                : 200,
                  i * 10);
    log += buf;
    // This comes on top of the requests, after i = 50, 147, 244 and so on: 200 requests make 202
    // lines, and 50 or fewer make no unreadable line.
    if (i % 97 == 50) log += "an unreadable line\n";
  }
  return log;
}

analyze_options every_item() {
  analyze_options o;
  o.counts = "hnrfeuokc";
  o.times = {{'m', 7, 420}, {'h', 24, 86400}};
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

// What a report is made of, for comparing readings.
struct figures {
  uint64_t lines = 0, requests = 0, unreadable = 0, bytes = 0, s304 = 0, get_304 = 0;
  // Line numbers in the merged log: they match those of the joined file only if the count goes on
  // from one file to the next.
  std::vector<uint64_t> unreadable_lines;
  int32_t zone = 0;
  int64_t first = 0, last = 0;
  // Ordered by key, so two readings compare equal whatever order their URL tables are walked in.
  std::map<std::string, std::pair<uint64_t, uint64_t>> urls;  // hits, bytes
  std::vector<std::vector<std::pair<int64_t, uint64_t>>> buckets;
  bool operator==(const figures&) const = default;
};

figures figures_of(const log_reading& r) {
  const log_tally& t = r.tally;
  // Values go to members by position, and neighbours share a type, so a swap would still compile.
  // A member added to figures needs its place here too.
  figures f{t.lines,
            t.requests,
            t.unreadable,
            t.bytes,
            t.status_304,
            t.get_304,
            t.unreadable_lines,
            r.zone_offset,
            t.first_utc,
            t.last_utc,
            {},
            {}};
  for_each_entry(t.urls, [&](std::string_view key, const url_stats& v) {
    f.urls[std::string(key)] = {v.hits, v.bytes};
  });
  for (const bucket_counts& b : t.times) f.buckets.push_back(nonzero_buckets(b));
  return f;
}

// Opens the logs `names` one after the other, as the analyzer does before it reads them (the
// first that cannot be opened fails the set by its name), and reads them as a set.
bool read_set(const std::vector<std::string>& names, unsigned threads, log_set_reading* set,
              std::string* failed, std::string* error, read_guard* guard = nullptr) {
  // Owns the open files until this function ends: its destructor closes them on the early return
  // as well as after the read, which reaches them through pointers.
  set_log_files files;
  for (const std::string& name : names) {
    log_file file;
    if (!open_log_file(name, &file, error)) {
      *failed = name;
      return false;
    }
    files.add(name, file);
  }
  return read_log_set(files.logs(), plan_of(every_item(), threads, {}, guard), set, failed, error);
}

TEST(ReadLogSet, ARotatedSetInAnyOrderReadsAsItsFilesJoinedInTime) {
  const std::string dir = scratch_dir() + "/";
  // The oldest file is compressed; the clocks went forward between the second and the third,
  // so the time buckets of all must be laid out in the zone of the oldest.
  const std::string oldest = day_of_log(30, 20, 150, "+0100");
  const std::string middle = day_of_log(31, 0, 200, "+0100");
  // 05:00 +0200 is 03:00 UTC, and the middle log ends at 03:19 +0100, which is 02:19 UTC, so the
  // logs do not overlap and joining them end to end keeps time order.
  const std::string newest = day_of_log(31, 5, 300, "+0200");
  write_file(dir + "access.log.2.gz", gzip_text(oldest));
  write_file(dir + "access.log.1", middle);
  write_file(dir + "access.log", newest);
  write_file(dir + "joined.log", oldest + middle + newest);
  log_set_reading joined;
  std::string failed, error;
  ASSERT_TRUE(read_set({dir + "joined.log"}, 2, &joined, &failed, &error)) << error;
  const figures expected = figures_of(joined.merged);
  // 3600 seconds is the +0100 of the oldest log; the zone of the newest would give 7200.
  EXPECT_EQ(3600, expected.zone);

  // None of these is the time order itself, so the set has to be reordered for each.
  const std::vector<std::vector<std::string>> orders = {
      {"access.log", "access.log.1", "access.log.2.gz"},
      {"access.log.1", "access.log.2.gz", "access.log"},
      {"access.log.2.gz", "access.log", "access.log.1"},
  };
  for (const auto& order : orders) {
    std::vector<std::string> names;
    for (const std::string& n : order) names.push_back(dir + n);
    for (unsigned threads : {1u, 2u, 3u, 16u}) {
      log_set_reading set;
      ASSERT_TRUE(read_set(names, threads, &set, &failed, &error)) << error;
      EXPECT_EQ(expected, figures_of(set.merged)) << order[0] << ", " << threads << " threads";
      ASSERT_EQ(3u, set.files.size());
      EXPECT_EQ(dir + "access.log.2.gz", set.files[0].name);
      EXPECT_TRUE(set.files[0].compressed);
      EXPECT_EQ(dir + "access.log.1", set.files[1].name);
      EXPECT_EQ(dir + "access.log", set.files[2].name);
      // Requests, not lines: this log has 202 lines, two of them unreadable.
      EXPECT_EQ(200u, set.files[1].requests);
      EXPECT_TRUE(set.merged.compressed);
    }
  }
}

// b.log starts on 2 March and a.log on 3 March, so time goes before name; the two files without a
// request have no time to go by and follow in name order.
TEST(ReadLogSet, FilesWithoutARequestComeLastByName) {
  const std::string dir = scratch_dir() + "/";
  write_file(dir + "b.log", day_of_log(2, 0, 10, "+0000"));
  write_file(dir + "a.log", day_of_log(3, 0, 10, "+0000"));
  write_file(dir + "empty.log", "");
  write_file(dir + "junk.log", "no request here\n");
  log_set_reading set;
  std::string failed, error;
  ASSERT_TRUE(read_set({dir + "junk.log", dir + "a.log", dir + "empty.log", dir + "b.log"}, 4, &set,
                       &failed, &error))
      << error;
  std::vector<std::string> names;
  for (const log_set_file& f : set.files) names.push_back(f.name.substr(dir.size()));
  EXPECT_EQ((std::vector<std::string>{"b.log", "a.log", "empty.log", "junk.log"}), names);
  EXPECT_EQ(20u, set.merged.tally.requests);
  // Ten lines from each dated log, none from empty.log and one from junk.log.
  EXPECT_EQ(21u, set.merged.tally.lines);
  EXPECT_EQ(1u, set.merged.tally.unreadable);
}

// The missing file fails in read_set, before read_log_set is called; the damaged one fails inside
// read_log_set.
TEST(ReadLogSet, AFileThatCannotBeReadFailsTheSetByItsName) {
  const std::string dir = scratch_dir() + "/";
  const std::string log = day_of_log(2, 0, 300, "+0000");
  write_file(dir + "a.log", log);
  const std::string gz = gzip_text(day_of_log(3, 0, 300, "+0000"));
  // Half a gzip stream has an intact header but no end. Whether the first look or the full read
  // meets the fault, the name reported is the same, since a.log is whole.
  write_file(dir + "b.log.gz", gz.substr(0, gz.size() / 2));
  struct bad_case {
    std::vector<std::string> names;
    std::string failed;
    std::string error_part;
  } cases[] = {
      {{"a.log", "missing.log"}, "missing.log", "cannot open"},
      {{"b.log.gz", "a.log"}, "b.log.gz", "cut short"},
      {{"a.log", "a.log", "b.log.gz"}, "b.log.gz", "cut short"},
  };
  for (const bad_case& c : cases) {
    std::vector<std::string> names;
    for (const std::string& n : c.names) names.push_back(dir + n);
    for (unsigned threads : {1u, 4u}) {
      log_set_reading set;
      std::string failed, error;
      EXPECT_FALSE(read_set(names, threads, &set, &failed, &error)) << c.failed;
      EXPECT_EQ(dir + c.failed, failed);
      EXPECT_NE(std::string::npos, error.find(c.error_part)) << error;
    }
  }
}

TEST(ReadLogSet, ManySmallFilesAreMergedInOrder) {
  // More files than threads and than the window of files read ahead of the merge.
  const std::string dir = scratch_dir() + "/";
  std::vector<std::string> names;
  std::string joined;
  for (int k = 0; k < 40; ++k) {
    // k = 0 to 27 start at midnight on days 1 to 28 and k = 28 to 39 at noon on days 1 to 12, so
    // in time the files go 0, 28, 1, 29 and so on.
    const std::string text = day_of_log(1 + k % 28, k / 28 * 12, 5 + k, "+0000");
    char name[32];
    std::snprintf(name, sizeof name, "part%02d.log", 39 - k);  // names against time order
    write_file(dir + name, k % 3 == 0 ? gzip_text(text) : text);
    names.push_back(dir + name);
  }
  // The times in the keys are not real ones, just numbers in the same order: k = 0 gives 100, k =
  // 28 gives 112 and k = 1 gives 200.
  std::vector<log_order_key> keys;
  for (int k = 0; k < 40; ++k) {
    // Joined in time order: by day, then by half-day.
    keys.push_back(
        {.name = names[k], .has_time = true, .first_utc = (1 + k % 28) * 100 + k / 28 * 12});
  }
  // k is a position in keys, from which the text is made again. The arguments must stay the same
  // as where the parts were written, or the joined log no longer matches them.
  for (size_t k : log_read_order(keys))
    joined += day_of_log(1 + static_cast<int>(k) % 28, static_cast<int>(k) / 28 * 12,
                         5 + static_cast<int>(k), "+0000");
  write_file(dir + "joined.log", joined);
  log_set_reading whole, set;
  std::string failed, error;
  ASSERT_TRUE(read_set({dir + "joined.log"}, 1, &whole, &failed, &error)) << error;
  std::reverse(names.begin(), names.end());
  ASSERT_TRUE(read_set(names, 3, &set, &failed, &error)) << error;
  EXPECT_EQ(figures_of(whole.merged), figures_of(set.merged));
  EXPECT_EQ(40u, set.files.size());
}

TEST(ReadLogSet, TheMemoryBudgetCoversTheWholeSet) {
  // Ten files of 3000 URLs each: a budget of all of their tables holds, and every byte the
  // reads charged is given back at the end; one of less than one file's tables stops the read
  // with the guard's message.
  const std::string dir = scratch_dir() + "/";
  std::vector<std::string> names;
  for (int k = 0; k < 10; ++k) {
    // The files share the same 3000 URLs, so the merged reading holds 3000 distinct ones, not
    // 30000.
    std::string text;
    for (int i = 0; i < 3000; ++i)
      text += "10.0.0.1 - - [0" + std::to_string(1 + k % 9) + "/Mar/2024:10:00:00 +0000] \"GET /u" +
              std::to_string(i) + " HTTP/1.1\" 200 1\n";
    names.push_back(dir + "f" + std::to_string(k) + ".log");
    write_file(names.back(), text);
  }
  log_set_reading one;
  std::string failed, error;
  ASSERT_TRUE(read_set({names[0]}, 1, &one, &failed, &error)) << error;
  // Measured on a read without a guard, so the budgets below follow the real table size and not a
  // fixed byte count.
  const uint64_t one_file = tally_table_bytes(one.merged.tally);
  for (unsigned threads : {1u, 4u}) {
    read_guard roomy;
    roomy.max_table_bytes = 24 * one_file;
    log_set_reading set;
    EXPECT_TRUE(read_set(names, threads, &set, &failed, &error, &roomy)) << error;
    EXPECT_EQ(0u, roomy.table_bytes.load()) << "everything charged is given back";
    read_guard tight;
    // Half of what one file came to, so the limit is passed with one thread as well as with four.
    tight.max_table_bytes = one_file / 2;
    EXPECT_FALSE(read_set(names, threads, &set, &failed, &error, &tight));
    EXPECT_NE(std::string::npos, error.find("too many distinct URLs")) << error;
  }
}

}  // namespace
