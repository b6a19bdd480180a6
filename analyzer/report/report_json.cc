// The JSON rendering of a report: one document of a fixed schema (see the analyzer's README).
#include <string>

#include "analyzer/options/count_kind.h"
#include "analyzer/options/list_kind.h"
#include "analyzer/report/escape.h"
#include "analyzer/report/report.h"
#include "analyzer/report/report_layout.h"

namespace {

// Each JSON object needs its own flag, set to true when the object is opened: the first key goes
// out without a comma and clears the flag. The key is not escaped, so it must hold nothing JSON
// would escape, and the caller must append exactly one value next.
void json_key(std::string* out, std::string_view key, bool* first) {
  if (!*first) *out += ',';
  *first = false;
  *out += '"';
  *out += key;
  *out += "\":";
}

std::string json_number(double v) { return format_fixed(v, 6); }

// A byte count, or null when the log carries none.
std::string json_bytes(const report_data& r, uint64_t bytes) {
  // Null keeps an unknown size apart from a true total of 0.
  return r.bytes_in_log ? format_u64(bytes) : "null";
}

}  // namespace

// Of the options only the order is read here. The counts, time and lists keys are written even
// when r holds nothing for them, as an empty object.
std::string write_json_report(const analyze_options& options, const report_data& r) {
  std::string out = "{";
  bool first = true;
  json_key(&out, "generator", &first);
  append_json_string(&out, k_report_marker);
  json_key(&out, "version", &first);
  append_json_string(&out, k_analyze_version);
  json_key(&out, "title", &first);
  append_json_string(&out, r.title);
  json_key(&out, "log", &first);
  append_json_string(&out, r.log_name);
  json_key(&out, "files", &first);
  out += '[';
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(&out, r.files[i]);
  }
  out += ']';
  json_key(&out, "format", &first);
  append_json_string(&out, r.format);
  json_key(&out, "compressed", &first);
  out += r.compressed ? "true" : "false";
  json_key(&out, "order", &first);
  append_json_string(&out, options.order);
  json_key(&out, "lines", &first);
  out += format_u64(r.lines);
  json_key(&out, "requests", &first);
  out += format_u64(r.requests);
  json_key(&out, "unreadable_lines", &first);
  out += format_u64(r.unreadable);
  json_key(&out, "unreadable_line_numbers", &first);
  out += '[';
  for (size_t i = 0; i < r.unreadable_lines.size(); ++i)
    out += (i > 0 ? "," : "") + format_u64(r.unreadable_lines[i]);
  out += ']';
  json_key(&out, "first_time", &first);
  // Without a time the key stays and its value is null. The quotes are added by hand because a
  // formatted time needs no escaping.
  out += r.has_time ? "\"" + shown_iso_time(r, r.first_time) + "\"" : "null";
  json_key(&out, "last_time", &first);
  out += r.has_time ? "\"" + shown_iso_time(r, r.last_time) + "\"" : "null";

  json_key(&out, "local_time", &first);
  out += r.local_time ? "true" : "false";

  json_key(&out, "counts", &first);
  out += '{';
  // The nested object counts its own commas, while first still belongs to the outer one. The flag
  // is set back to true for the time and lists objects below.
  bool f2 = true;
  for (const count_row& c : r.counts) {
    const count_kind* kind = find_count_kind(c.letter);
    if (kind == nullptr) continue;
    // The cache count is an object of four figures instead of a plain number. The continue keeps
    // the general code below from writing its key a second time.
    if (c.letter == 'c') {
      json_key(&out, kind->json_key, &f2);
      out += "{\"hits\":" + format_u64(c.value) + ",\"share\":" + json_number(c.share) +
             ",\"get_answered\":" + format_u64(r.cache_get_answered) +
             ",\"bytes_saved\":" + json_bytes(r, r.cache_saved_bytes) + "}";
      continue;
    }
    json_key(&out, kind->json_key, &f2);
    // Such a count is written in plain bytes here; only the text and HTML reports turn it into
    // kilobytes.
    out += kind->kilobytes ? json_bytes(r, c.value) : format_u64(c.value);
    if (c.has_share) {
      json_key(&out, std::string(kind->json_key) + "_share", &f2);
      out += json_number(c.share);
    }
  }
  out += '}';

  json_key(&out, "time", &first);
  out += '{';
  f2 = true;
  for (const time_report& t : r.times) {
    const time_unit* unit = find_time_unit(t.item.unit);
    json_key(&out, unit != nullptr ? unit->many : "?", &f2);
    out += "{\"width\":" + format_u64(t.item.count) +
           ",\"width_seconds\":" + std::to_string(t.item.width_seconds) +
           ",\"buckets\":" + format_u64(t.buckets);
    // The object opened above is still open, so each path must close it. With no buckets there is
    // no first start or peak to format, and first_start is left out.
    if (t.buckets == 0) {
      out += ",\"peak\":null,\"mean\":0,\"busiest\":[]}";
      continue;
    }
    out += ",\"first_start\":\"" + shown_iso_time(r, t.first_start) + "\"";
    out += ",\"peak\":{\"start\":\"" + shown_iso_time(r, t.peak.start) +
           "\",\"hits\":" + format_u64(t.peak.hits) + "}";
    out += ",\"mean\":" + json_number(t.mean) + ",\"busiest\":[";
    for (size_t i = 0; i < t.busiest.size(); ++i)
      out += std::string(i > 0 ? "," : "") + "{\"start\":\"" +
             shown_iso_time(r, t.busiest[i].start) +
             "\",\"hits\":" + format_u64(t.busiest[i].hits) + "}";
    out += "]}";
  }
  out += '}';

  json_key(&out, "lists", &first);
  out += '{';
  f2 = true;
  for (const list_report& l : r.lists) {
    const std::string key(list_kind_of(l.item.kind).json_key);
    json_key(&out, key, &f2);
    out += "[";
    for (size_t i = 0; i < l.rows.size(); ++i) {
      const list_row& row = l.rows[i];
      // The std::string is needed because the next operand is a literal too, and two literals
      // cannot be joined with +.
      out += std::string(i > 0 ? "," : "") + "{\"rank\":" + format_u64(row.rank) + ",\"name\":";
      append_json_string(&out, row.name);
      out += ",\"hits\":" + format_u64(row.hits) + ",\"share\":" + json_number(row.share) +
             ",\"bytes\":" + json_bytes(r, row.bytes) + "}";
    }
    out += "]";
    // The count of rows left out is a sibling key, as in "urls" and "urls_more", so the list
    // itself stays a plain array.
    json_key(&out, key + "_more", &f2);
    out += format_u64(l.rows_left_out);
  }
  out += "}}\n";
  return out;
}
