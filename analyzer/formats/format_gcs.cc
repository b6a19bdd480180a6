#include "analyzer/formats/format_gcs.h"

#include <algorithm>

#include "analyzer/formats/format_fields.h"

namespace {

constexpr int k_max_columns = 64;

// The documented columns.
constexpr int k_columns = 17;
constexpr int k_time = 0, k_client = 1, k_method = 4, k_uri = 5, k_status = 6, k_bytes = 8;

// Takes the next CSV value from *rest: "quoted" (a doubled quote stands for one, and is kept
// doubled in the view) or bare up to the next comma. False at the end of the line or on a
// quote that is not closed.
bool next_csv_value(std::string_view* rest, bool* done, std::string_view* value) {
  if (*done) return false;
  if (!rest->empty() && (*rest)[0] == '"') {
    size_t i = 1;
    for (;;) {
      const size_t q = rest->find('"', i);
      if (q == std::string_view::npos) return false;
      if (q + 1 < rest->size() && (*rest)[q + 1] == '"') {
        i = q + 2;
        continue;
      }
      *value = rest->substr(1, q - 1);
      rest->remove_prefix(q + 1);
      break;
    }
  } else {
    const size_t comma = rest->find(',');
    *value = rest->substr(0, comma);
    rest->remove_prefix(comma == std::string_view::npos ? rest->size() : comma);
  }
  if (rest->empty()) {
    *done = true;
  } else if ((*rest)[0] == ',') {
    rest->remove_prefix(1);
  } else {
    return false;  // text after a closing quote
  }
  return true;
}

}  // namespace

bool is_gcs_header(std::string_view line) { return line.starts_with("\"time_micros\",\"c_ip\","); }

line_kind parse_gcs_line(std::string_view line, log_record* r) {
  if (line.empty() || line[0] != '"') return line_kind::unreadable;
  std::string_view values[k_max_columns];
  std::string_view rest = line;
  bool done = false;
  int count = 0;
  while (count < k_max_columns && next_csv_value(&rest, &done, &values[count])) ++count;
  if (!done || count < k_columns) return line_kind::unreadable;
  if (!read_epoch_time(values[k_time], 1000000, r) ||
      !read_status_code(values[k_status], &r->status) ||
      (!values[k_bytes].empty() && !read_number(values[k_bytes], &r->bytes)))
    return line_kind::unreadable;
  if (values[k_bytes].empty()) r->bytes = 0;
  r->has_bytes = true;
  r->url = without_query(values[k_uri]);
  if (r->url.empty()) return line_kind::unreadable;
  r->host = values[k_client].empty() ? std::string_view("-") : values[k_client];
  r->method = values[k_method];
  r->format = line_format::gcs;
  return line_kind::request;
}
