// The report: the statistics chosen on the command line, worked out from a log_reading, and
// written as plain text, HTML or JSON. Every report carries k_report_marker near its start, by
// which an earlier report is told from any other file.
#ifndef ANALYZER_REPORT_REPORT_H_
#define ANALYZER_REPORT_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/options/options.h"
#include "analyzer/read/reading.h"

inline constexpr std::string_view k_report_marker = "loga-analyze-report";
inline constexpr std::string_view k_analyze_version = "1.0.0";

struct count_row {
  char letter = 'h';
  uint64_t value = 0;
  bool has_share = false;
  double share = 0;  // 0..1
};

struct bucket_row {
  int64_t start = 0;  // local seconds
  uint64_t hits = 0;
};

struct time_report {
  time_item item;
  uint64_t buckets = 0;  // from the first bucket with a hit to the last, empty ones included
  bucket_row peak;
  double mean = 0;
  std::vector<bucket_row> busiest;  // up to ten, most hits first, earlier first on ties
  int64_t first_start = 0;          // start of the first bucket
  // The whole timeline for a chart, each bar summing `bar_buckets` consecutive buckets.
  std::vector<uint64_t> bars;
  uint64_t bar_buckets = 1;
};

struct list_row {
  uint64_t rank = 0;
  uint64_t hits = 0;
  double share = 0;
  uint64_t bytes = 0;
  std::string_view name;  // points into the log_reading's keys
};

struct list_report {
  list_item item;
  uint64_t distinct = 0;  // entries in the whole table
  std::vector<list_row> rows;
  uint64_t rows_left_out = 0;  // rows the list would have had past options.max_list_rows
};

struct report_data {
  std::string title;  // server name, or the log file's name
  std::string log_name;
  std::vector<std::string> files;  // the files read, in the order read
  std::string format;              // "Combined", "Common", "W3C Extended", a mix, or "none"
  bool compressed = false;
  std::string compression;  // the codecs of a compressed log: "gzip", "gzip and xz"
  uint64_t lines = 0, requests = 0, unreadable = 0;
  std::vector<uint64_t> unreadable_lines;
  bool has_time = false;
  int32_t zone_offset = 0;
  // The log gives no zone (legacy IIS, HAProxy behind syslog): its times are the server's
  // local time, shown without an offset; zone_offset is then 0.
  bool local_time = false;
  // Some requests, not all, come from a format without a zone: their times were read as if in
  // the zone of the log, and the report says so.
  bool partly_local_time = false;
  // Whether the log carries byte counts; where it does not, kilobytes are "not in the log"
  // rather than 0.
  bool bytes_in_log = true;
  int64_t first_time = 0, last_time = 0;  // local seconds
  std::vector<count_row> counts;          // in the order of k_count_kinds
  uint64_t cache_get_answered = 0;        // GETs answered 200 or 304
  uint64_t cache_saved_bytes = 0;
  std::vector<time_report> times;
  std::vector<list_report> lists;
};

// Works out everything `options` chooses from `reading`. Views in the result point into the
// reading, which must outlive it.
report_data build_report(const analyze_options& options, const log_reading& reading);

// The writers render the layout of report_layout.h.

// The report as plain text with aligned columns.
std::string write_text_report(const analyze_options& options, const report_data& report);

// The report as HTML: a standalone document when `document`, otherwise a fragment for a page.
std::string write_html_report(const analyze_options& options, const report_data& report,
                              bool document);

// The report as one JSON document (schema in the analyzer's README).
std::string write_json_report(const analyze_options& options, const report_data& report);

#endif  // ANALYZER_REPORT_REPORT_H_
