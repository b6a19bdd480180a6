// Fuzz target: the analyzer's line parsers and its tally of a stretch of
// lines. The input is log text: NCSA lines, "#Fields:" directives, W3C lines,
// JSON lines, CSV rows, the comma-separated IIS format, the load balancers',
// S3's, Squid's and HAProxy's lines, or anything else. Checked:
//   - every view of a parsed record lies inside its line (but for the "-"
//     that stands for a host a W3C log does not name);
//   - a parsed time carries a zone offset of less than a day;
//   - a record of a format without byte counts counts no bytes;
//   - tallying the text in one go gives the same figures as tallying it in two
//     stretches split at a line end and merging them, the way the parallel
//     reader does (the second stretch starts under the layout in force).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "analyzer/formats/format_aws.h"
#include "analyzer/formats/format_gcs.h"
#include "analyzer/formats/format_haproxy.h"
#include "analyzer/formats/format_iis.h"
#include "analyzer/formats/format_json.h"
#include "analyzer/formats/format_squid.h"
#include "analyzer/formats/log_formats.h"
#include "analyzer/formats/log_line.h"
#include "analyzer/formats/w3c_layouts.h"
#include "analyzer/options/count_kind.h"
#include "analyzer/options/options.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/tally/tally.h"

namespace {

[[noreturn]] void invariant_broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool inside(std::string_view part, std::string_view line) {
  if (part.empty()) return true;
  return part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size();
}

void check_record(std::string_view line, const log_record& record) {
  // A W3C log without a client column names every host "-".
  if (!inside(record.host, line) && record.host != "-") invariant_broken("host outside the line");
  if (!inside(record.url, line)) invariant_broken("url outside the line");
  if (!inside(record.method, line)) invariant_broken("method outside the line");
  if (record.url.find('?') != std::string_view::npos) invariant_broken("query kept in the url");
  if (record.has_time && (record.offset_seconds <= -86400 || record.offset_seconds >= 86400)) {
    invariant_broken("zone offset of a day or more");
  }
  if (!record.has_bytes && record.bytes != 0) invariant_broken("bytes without a byte count");
}

// Runs the line through each parser of the other formats on its own.
void parse_other_formats(std::string_view line) {
  date_cache dates;
  const auto check = [&](line_kind kind, const log_record& record) {
    if (kind == line_kind::request) check_record(line, record);
  };
  log_record r;
  check(parse_json_line(line, &dates, &r), r);
  r = log_record{};
  check(parse_gcs_line(line, &r), r);
  r = log_record{};
  check(parse_iis_line(line, &r), r);
  r = log_record{};
  check(parse_alb_line(line, &r), r);
  r = log_record{};
  check(parse_elb_line(line, &r), r);
  r = log_record{};
  check(parse_s3_line(line, &dates, &r), r);
  r = log_record{};
  check(parse_squid_line(line, &r), r);
  r = log_record{};
  check(parse_haproxy_line(line, &dates, &r), r);
  scan_state state;
  r = log_record{};
  if (!line.empty()) check(read_log_line(line, &state, &r), r);
}

// Runs each line through the parsers on its own.
void parse_each_line(std::string_view text) {
  date_cache ncsa_dates;
  date_cache w3c_dates;
  w3c_layout layout;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with("#Fields:")) {
      parse_w3c_fields(line.substr(8), &layout);
      continue;
    }
    parse_other_formats(line);
    log_record record;
    if (parse_ncsa_line(line, &ncsa_dates, &record)) check_record(line, record);
    if (layout.valid) {
      log_record w3c;
      if (parse_w3c_line(line, layout, &w3c_dates, &w3c)) check_record(line, w3c);
    }
  }
}

analyze_options all_items() {
  analyze_options options;
  options.counts = std::string(k_count_letters);
  options.times = {{'s', 30, 30}, {'h', 1, 3600}};
  options.lists = {{'c', false, 10}, {'h', true, 0}};
  return options;
}

void check_same(const log_tally& whole, const log_tally& merged) {
  if (whole.requests != merged.requests) invariant_broken("requests differ after a merge");
  if (whole.unreadable != merged.unreadable) invariant_broken("unreadable lines differ");
  if (whole.unreadable_lines != merged.unreadable_lines) invariant_broken("unreadable numbers");
  if (whole.bytes != merged.bytes) invariant_broken("bytes differ");
  if (whole.status_304 != merged.status_304 || whole.status_302 != merged.status_302 ||
      whole.status_404 != merged.status_404 || whole.status_500 != merged.status_500) {
    invariant_broken("status counts differ");
  }
  if (whole.get_full != merged.get_full || whole.get_304 != merged.get_304) {
    invariant_broken("cache counts differ");
  }
  if (whole.not_requests != merged.not_requests) invariant_broken("non-request entries differ");
  if (whole.sized_requests != merged.sized_requests) invariant_broken("sized requests differ");
  for (int i = 0; i < k_line_format_count; ++i)
    if (whole.by_format[i] != merged.by_format[i]) invariant_broken("formats differ");
  if (table_size(whole.urls) != table_size(merged.urls)) invariant_broken("urls differ");
  if (table_size(whole.hosts) != table_size(merged.hosts)) invariant_broken("hosts differ");
  for (size_t i = 0; i < whole.times.size(); ++i) {
    if (nonzero_buckets(whole.times[i]) != nonzero_buckets(merged.times[i]))
      invariant_broken("time buckets differ");
  }
  if (whole.has_time != merged.has_time ||
      (whole.has_time &&
       (whole.first_utc != merged.first_utc || whole.last_utc != merged.last_utc))) {
    invariant_broken("period differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parse_each_line(text);

  const analyze_options options = all_items();
  tally_config config = make_tally_config(options);
  w3c_layout none;
  first_zone_offset(text, none, &config.zone_offset);

  log_tally whole;
  init_tally(config, &whole);
  scan_state whole_state;
  scan_lines(text, config, &whole_state, &whole);
  if (whole.requests + whole.unreadable > whole.lines) invariant_broken("more records than lines");

  // Split just after the line end nearest the middle.
  const size_t middle = size / 2;
  const size_t nl = text.find('\n', middle);
  if (nl == std::string_view::npos) return 0;
  const std::string_view first = text.substr(0, nl + 1);
  const std::string_view second = text.substr(nl + 1);
  log_tally merged;
  init_tally(config, &merged);
  scan_state first_state;
  scan_lines(first, config, &first_state, &merged);
  log_tally later;
  init_tally(config, &later);
  scan_state second_state;
  find_last_layout(first, &second_state.layout);
  scan_lines(second, config, &second_state, &later);
  merge_tally(&merged, &later);
  check_same(whole, merged);
  return 0;
}
