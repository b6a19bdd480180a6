#include "analyzer/read/read_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "analyzer/platform/process_usage.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"

namespace {

// A combined log of `lines` lines; line k asks for URL /u<k % urls> from host 10.<k % hosts>
// at second k * step of the log.
std::string generated_log(int lines, int urls, int hosts, int64_t step) {
  std::string log;
  for (int k = 0; k < lines; ++k) {
    const int64_t t = static_cast<int64_t>(k) * step;
    const int64_t day = t / 86400, s = t % 86400;
    char line[256];
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [%02d/Jan/%04d:%02d:%02d:%02d +0000] \"GET /u%d HTTP/1.1\" 200 "
                  "100 \"-\" \"t\"\n",
                  (k % hosts) >> 16 & 255, (k % hosts) >> 8 & 255, (k % hosts) & 255,
                  static_cast<int>(day % 28) + 1, 2000 + static_cast<int>(day / 365),
                  static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                  static_cast<int>(s % 60), k % urls);
    log += line;
  }
  return log;
}

analyze_options with_lists_and_seconds() {
  analyze_options o;
  o.counts = "uo";
  o.times = {{'s', 1, 1}};
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

struct budget_case {
  const char* label;
  std::string log;
  unsigned threads;
  bool compressed;
  const char* named;  // what the message must say the log holds too many of
};

TEST(ReadGuard, ALogPastTheMemoryBudgetStopsTheReadAndNamesWhatItHolds) {
  const std::string many_urls = generated_log(60000, 60000, 10, 1);
  const std::string many_hosts = generated_log(60000, 10, 60000, 1);
  const budget_case cases[] = {
      {"URLs, one thread", many_urls, 1, false, "distinct URLs"},
      {"URLs, four threads", many_urls, 4, false, "distinct URLs"},
      {"URLs, compressed", gzip_text(many_urls), 1, true, "distinct URLs"},
      {"hosts", many_hosts, 2, false, "distinct client hosts"},
      // Buckets take memory by the buckets with hits, not by the span: 100000 lines a few
      // seconds apart at one-second buckets have a bucket each.
      {"time buckets", generated_log(100000, 10, 10, 3), 1, false, "time buckets"},
  };
  for (const budget_case& c : cases) {
    SCOPED_TRACE(c.label);
    read_guard guard;
    guard.max_table_bytes = 1 << 20;
    log_reading reading;
    std::string error;
    EXPECT_FALSE(read_stored_log(
        memory_log(c.log),
        plan_of(with_lists_and_seconds(), c.threads, reader_tuning{64 << 10, 64 << 10}, &guard),
        &reading, &error));
    EXPECT_EQ(static_cast<int>(guard_stop::memory), guard.stop.load());
    EXPECT_NE(std::string::npos, error.find(std::string("too many ") + c.named)) << error;
    EXPECT_NE(std::string::npos, error.find("(1 MB, ANALYZE_MAX_MEMORY_MB)")) << error;
    // Stopped soon after the budget was passed: at most a block's worth of tables more.
    EXPECT_LT(guard.table_bytes.load(), uint64_t{3} << 20);

    // A budget the tables fit in changes nothing.
    read_guard roomy;
    roomy.max_table_bytes = uint64_t{1} << 30;
    log_reading whole;
    EXPECT_TRUE(read_stored_log(
        memory_log(c.log),
        plan_of(with_lists_and_seconds(), c.threads, reader_tuning{64 << 10, 64 << 10}, &roomy),
        &whole, &error))
        << error;
    EXPECT_EQ(c.compressed, whole.compressed);
    EXPECT_EQ(0, roomy.stop.load());
  }
}

TEST(ReadGuard, TheSharesOfAllThreadsCountTogether) {
  read_guard guard;
  guard.max_table_bytes = 1000;
  guard_account a, b;
  EXPECT_TRUE(check_read_guard(&guard, &a, 600));
  EXPECT_TRUE(check_read_guard(&guard, &b, 300));
  EXPECT_TRUE(check_read_guard(&guard, &a, 400));  // a share may shrink (a merge, a move)
  EXPECT_EQ(700u, guard.table_bytes.load());
  EXPECT_FALSE(check_read_guard(&guard, &b, 700));
  // Once stopped, every thread stops.
  EXPECT_FALSE(check_read_guard(&guard, &a, 0));
  EXPECT_TRUE(check_read_guard(nullptr, &a, uint64_t{1} << 40));
}

TEST(ReadGuard, ProcessorTimePastTheLimitStopsTheRead) {
  // The limit counts the whole process: set it a second beyond what this test process (which
  // may have run other tests before) has used already.
  read_guard guard;
  guard.max_cpu_seconds = static_cast<uint64_t>(process_cpu_seconds()) + 1;
  guard_account account;
  EXPECT_TRUE(check_read_guard(&guard, &account, 0));
  // Burn processor time until a little past the limit.
  volatile uint64_t sink = 0;
  while (process_cpu_seconds() <= static_cast<double>(guard.max_cpu_seconds) + 0.05) {
    for (int i = 0; i < 1000000; ++i) sink = sink + static_cast<uint64_t>(i);
  }
  EXPECT_FALSE(check_read_guard(&guard, &account, 0));
  EXPECT_EQ(static_cast<int>(guard_stop::cpu), guard.stop.load());
  EXPECT_NE(std::string::npos,
            read_guard_message(guard, log_tally{})
                .find("more processor time than this site allows one analysis (" +
                      std::to_string(guard.max_cpu_seconds) + " s, ANALYZE_MAX_CPU_SECONDS)"));
}

}  // namespace
