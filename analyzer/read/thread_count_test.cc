// The report is the same byte for byte whatever the number of threads, on logs that take the
// tables and buckets down their less common paths: a span of more than a year in one-second
// buckets, periods that go back in time, lines a little out of order, tens of thousands of
// distinct keys (enough for the tables to be merged on several threads).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "analyzer/read/log_reader.h"
#include "analyzer/report/report.h"
#include "analyzer/testing/test_gzip.h"
#include "analyzer/testing/test_plans.h"

namespace {

// A small deterministic generator, so that the logs are the same everywhere.
struct lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

const char* const k_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An NCSA time for `seconds` after 2024-01-01 00:00:00 in the zone +0130.
std::string ncsa_time(int64_t seconds) {
  static const int days_in[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                                31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t day = seconds / 86400;
  const int64_t s = seconds % 86400;
  int month = 0;
  while (day >= days_in[month]) day -= days_in[month++];
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%s/%d:%02d:%02d:%02d +0130", static_cast<int>(day) + 1,
                k_months[month % 12], 2024 + month / 12, static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return text;
}

std::string line(const std::string& host, int64_t seconds, const char* method,
                 const std::string& url, int status, uint32_t bytes) {
  return host + " - - [" + ncsa_time(seconds) + "] \"" + method + " " + url + " HTTP/1.1\" " +
         std::to_string(status) + " " + std::to_string(bytes) + " \"-\" \"agent\"\n";
}

// `periods` stretches one after the other, each of `lines` lines over `span` seconds and
// starting `shift` seconds after the one before (less than its span: the times go back at each
// join), each line up to `jitter` seconds off the order.
std::string timed_log(int periods, int lines, int64_t span, int64_t shift, int jitter,
                      uint64_t seed) {
  lcg rng{seed};
  std::string log;
  for (int p = 0; p < periods; ++p) {
    for (int k = 0; k < lines; ++k) {
      int64_t t = p * shift + span * k / lines;
      if (jitter > 0) t += rng.next() % (2 * jitter + 1);
      const uint32_t r = rng.next();
      log += line("10.0." + std::to_string(r % 7) + "." + std::to_string(r % 200), t, "GET",
                  "/page/" + std::to_string(r % 500), r % 5 == 0 ? 304 : 200,
                  r % 5 == 0 ? 0 : 1000 + r % 9000);
    }
  }
  return log;
}

// Mostly URLs of their own ("/p/<n>/<hex>"); one line in eight asks again for an earlier one,
// so that the same keys turn up in several stretches, answered in full or with a 304.
std::string distinct_log(int lines, uint64_t seed) {
  lcg rng{seed};
  std::string log;
  for (int k = 0; k < lines; ++k) {
    const uint32_t r = rng.next();
    int n = k;
    if (r % 8 == 0 && k > 0) n = static_cast<int>(rng.next() % static_cast<uint32_t>(k));
    char url[48];
    std::snprintf(url, sizeof url, "/p/%d/%08x", n, static_cast<unsigned>(n * 2654435761u));
    log += line("host" + std::to_string(r % 30011), 1000 + k / 3, r % 13 == 0 ? "HEAD" : "GET", url,
                r % 3 == 0 ? 304 : 200, r % 3 == 0 ? 0 : 100 + r % 900);
  }
  return log;
}

analyze_options all_items(std::vector<list_item> lists) {
  analyze_options o;
  o.input = "access.log";
  o.counts = "hnrfeuokc";
  o.times = {{'s', 1, 1}, {'s', 45, 45}, {'m', 7, 420}, {'h', 5, 18000}, {'h', 24, 86400}};
  o.lists = std::move(lists);
  o.order = "ctl";
  return o;
}

std::string json_of(const std::string& stored, const analyze_options& options, unsigned threads) {
  log_reading reading;
  std::string error;
  // Small blocks and stretches, so that a log of a few megabytes is split between the threads.
  const reader_tuning tuning{64 << 10, 16 << 10};
  EXPECT_TRUE(
      read_stored_log(memory_log(stored), plan_of(options, threads, tuning), &reading, &error))
      << error;
  return write_json_report(options, build_report(options, reading));
}

TEST(ThreadCount, TheReportIsTheSameOnAnyNumberOfThreads) {
  const struct {
    const char* label;
    std::string log;
    analyze_options options;
  } cases[] = {
      {"thirteen months in order", timed_log(1, 40000, 396 * 86400, 0, 0, 1),
       all_items({{'c', true, 0, "0"}, {'h', false, 20, "20"}})},
      {"lines a little out of order", timed_log(1, 40000, 40000 * 3, 0, 4, 2),
       all_items({{'c', false, 10, "10"}, {'h', true, 0, "0"}})},
      {"periods that go back in time", timed_log(5, 16000, 300 * 86400, 40 * 86400, 2, 3),
       all_items({{'c', false, 10, "10"}, {'h', false, 10, "10"}})},
      {"many distinct keys", distinct_log(320000, 4),
       all_items({{'c', true, 1, "1"}, {'c', false, 25, "25"}, {'h', false, 25, "25"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string one = json_of(c.log, c.options, 1);
    ASSERT_NE(std::string::npos, one.find("\"requests\":")) << one.substr(0, 400);
    for (unsigned threads : {2u, 3u, 8u, 16u})
      EXPECT_EQ(one, json_of(c.log, c.options, threads)) << threads << " threads";
    std::string gzip = json_of(gzip_text(c.log), c.options, 1);
    const size_t flag = gzip.find("\"compressed\":true");
    ASSERT_NE(std::string::npos, flag);
    gzip.replace(flag, 17, "\"compressed\":false");
    EXPECT_EQ(one, gzip) << "gzip";
  }
}

}  // namespace
