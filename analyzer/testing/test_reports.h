// For tests of the readers: a log whose report shows the order of its lines, and the JSON
// report of a reading, to compare readings byte for byte.
#ifndef ANALYZER_TESTING_TEST_REPORTS_H_
#define ANALYZER_TESTING_TEST_REPORTS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "analyzer/read/log_reader.h"
#include "analyzer/report/report.h"
#include "analyzer/testing/test_plans.h"

namespace test_reports {

inline analyze_options every_item() {
  analyze_options o;
  o.input = "stream.log";
  o.counts = "hnrfeuokc";
  o.times = {{'s', 30, 30}, {'m', 5, 300}, {'h', 1, 3600}};
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

// A log in which the order of the lines shows in the report: 304s before and after the full
// answers of their URL (the cache estimate takes the latest full answer before a 304), lines
// that cannot be read (their numbers are listed), hits over several hours, and (with_w3c) W3C
// lines whose layout changes at directives, one of them deep inside the log.
inline std::string ordered_log(size_t lines, bool with_w3c = true) {
  std::string log;
  uint32_t x = 12345;
  const auto next = [&] { return x = x * 1103515245u + 12345u; };
  for (size_t n = 0; n < lines; ++n) {
    const uint32_t r = next();
    const unsigned url = (r >> 8) % 200, second = static_cast<unsigned>(n % 60);
    const unsigned minute = static_cast<unsigned>(n / 60 % 60),
                   hour = static_cast<unsigned>(n / 3600 % 24);
    char time[32];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", hour, minute, second);
    if (r % 97 == 0) {
      log += "10.0.0.1 - - [10/Oct/2024:" + std::string(time) + " +0200] \"GET /broken\" 2x0 1\n";
      continue;
    }
    const char* status = r % 3 == 0 ? "304" : r % 11 == 0 ? "404" : "200";
    log += "10.1." + std::to_string(r % 7) + "." + std::to_string((r >> 4) % 50) +
           " - - [10/Oct/2024:" + time + " +0200] \"GET /u/" + std::to_string(url) +
           " HTTP/1.1\" " + status + " " + std::to_string(status[0] == '3' ? 0 : 100 + url * 7) +
           "\n";
  }
  if (!with_w3c) return log;
  log += "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n";
  for (size_t n = 0; n < lines / 4; ++n) {
    if (n == lines / 8) log += "#Fields: time date cs-uri-stem c-ip sc-bytes sc-status cs-method\n";
    const uint32_t r = next();
    const std::string url = "/w/" + std::to_string(r % 150);
    if (n < lines / 8) {
      log += "2024-10-11 08:00:" + std::to_string(10 + n % 50) + " 192.0.2." +
             std::to_string(r % 9) + " GET " + url + (r % 4 == 0 ? " 304 0\n" : " 200 512\n");
    } else {
      log += "09:00:" + std::to_string(10 + n % 50) + " 2024-10-11 " + url + " 192.0.2." +
             std::to_string(r % 9) + (r % 4 == 0 ? " 0 304 GET\n" : " 512 200 GET\n");
    }
  }
  return log;
}

// The JSON report of `reading` (read as if it were not compressed, so that a compressed log's
// report can be compared with its text's).
inline std::string json_of(const log_reading& reading) {
  const analyze_options options = every_item();
  std::string json = write_json_report(options, build_report(options, reading));
  const std::string compressed = "\"compressed\":true";
  const size_t at = json.find(compressed);
  if (at != std::string::npos) json.replace(at, compressed.size(), "\"compressed\":false");
  return json;
}

// The report of `log` read as a plain log on one thread: the reference.
inline std::string reference_report(const std::string& log) {
  log_reading reading;
  std::string error;
  EXPECT_TRUE(read_stored_log(memory_log(log), plan_of(every_item(), 1), &reading, &error))
      << error;
  return json_of(reading);
}

}  // namespace test_reports

#endif  // ANALYZER_TESTING_TEST_REPORTS_H_
