// Parsing of single access-log lines: NCSA Common and Combined, and W3C Extended lines read
// through the layout of the latest "#Fields:" directive. Parsers never allocate; the views of a
// parsed record point into the line and live as long as the line's buffer (but for the host
// "-" of a W3C layout without a client column, a literal). A line is given without its '\n';
// the caller drops a '\r' before it. Any bytes may be given: a line that is not of the
// expected form is refused, never read past its end.
#ifndef ANALYZER_FORMATS_LOG_LINE_H_
#define ANALYZER_FORMATS_LOG_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Lines longer than this are counted as unreadable without being parsed; no real request line
// comes near it, and it bounds the buffer of the compressed-log reader.
inline constexpr size_t k_max_line = 16u << 20;

// Calls f(line) for each line of `text` (lines end at '\n', which `line` leaves out; a final
// line may lack it) until f returns false.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = nl != nullptr ? nl : end;
    if (!f(std::string_view(p, static_cast<size_t>(line_end - p)))) return;
    p = line_end + 1;
  }
}

// The formats a line can be read as. The first three are read here; the others by the
// parsers of analyzer/format_*.h, chosen by analyzer/log_formats.h.
enum class line_format : uint8_t {
  common,
  combined,
  w3c,
  vhost_combined,  // Apache's "%v:%p %h %l %u %t ..." (Debian's other_vhosts_access.log)
  iis,             // the legacy comma-separated IIS log format
  alb,             // AWS Application Load Balancer
  elb,             // AWS Classic Load Balancer
  s3,              // Amazon S3 server access log
  gcs,             // Google Cloud Storage usage log (CSV)
  squid,           // Squid's native access.log
  caddy_json,
  nginx_json,  // JSON lines keyed by nginx's variable names
  traefik_json,
  haproxy,  // HAProxy's HTTP log, as syslog writes it
};
inline constexpr int k_line_format_count = 14;

struct log_record {
  std::string_view host;    // client host or address (W3C: c-ip, else c-dns, else "-")
  std::string_view url;     // path as logged, query string dropped
  std::string_view method;  // empty when the line does not say
  int status = 0;
  uint64_t bytes = 0;     // response bytes; a "-" counts as 0
  bool has_bytes = true;  // false when the format carries no byte count (bytes is then 0)
  bool has_time = false;
  int64_t local_seconds = 0;   // wall-clock time in the zone of the line (see civil_time.h)
  int32_t offset_seconds = 0;  // that zone, east of UTC; W3C lines are UTC; 0 where the
                               // format gives no zone (format_has_zone in log_formats.h)
  line_format format = line_format::common;
};

// Remembers the last date seen, because consecutive log lines nearly always share it and
// converting a date is the costliest step of reading the time. One cache may serve both
// parsers (their date texts never compare equal); a fresh one is always right.
struct date_cache {
  char text[11] = {};
  int64_t days = 0;
  bool valid = false;
};

// The UTF-8 byte-order mark that Windows tools write at the start of a file, which may thus
// come before a log's first line (or directive).
inline constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

// Month number 1..12 of the English abbreviation at p[0..2] ("Jan"), 0 when it is none.
int month_of_abbreviation(const char* p);

// Whether year-month-day is a date of the Gregorian calendar.
bool is_valid_date(int64_t year, int month, int day);

// Days since 1970-01-01 of the NCSA date "dd/Mon/yyyy" at p[0..10], through `cache`; false
// when it is no such date.
bool read_ncsa_date(const char* p, date_cache* cache, int64_t* days);

// Parses an NCSA Common or Combined line (without its line end):
//   host ident user [dd/Mon/yyyy:HH:MM:SS +zzzz] "METHOD /path?query PROTO" status bytes ...
// Returns false, with *record unspecified, when the line is not of that form.
bool parse_ncsa_line(std::string_view line, date_cache* cache, log_record* record);

// The columns of a W3C Extended log, from its "#Fields:" directive.
struct w3c_layout {
  bool valid = false;
  int field_count = 0;
  int date = -1, time = -1, client = -1, method = -1, uri_stem = -1, uri = -1, status = -1,
      bytes = -1;
  int last_used = -1;  // the highest of the column numbers above
  // The columns read, in column order, and what each holds (a w3c_role of log_line.cc), so
  // that a line is read in one pass with one comparison per column.
  int read_count = 0;
  int read_columns[8] = {};
  uint8_t read_roles[8] = {};
  bool operator==(const w3c_layout&) const = default;
};

// Parses the text after "#Fields:" into *layout. A layout without a status column or any URL
// column is invalid (lines under it cannot be read). Always returns layout->valid.
bool parse_w3c_fields(std::string_view fields, w3c_layout* layout);

// "#Fields:" directives: a W3C log names its columns in a line "#Fields: date time ...", and
// each directive sets the layout of the lines after it.

// True when `line` (without its line end) is a "#Fields:" directive, with or without a
// byte-order mark before it.
bool is_fields_directive(std::string_view line);

// When `line` is a "#Fields:" directive, parses it into *layout (see parse_w3c_fields) and
// returns true; otherwise leaves *layout alone and returns false.
bool read_fields_directive(std::string_view line, w3c_layout* layout);

// The index of the first line of `text` (which begins at a line start) that is a "#Fields:"
// directive (perhaps after a byte-order mark), or std::string_view::npos.
size_t find_fields_directive(std::string_view text);

// Parses one W3C data line under `layout`. Returns false when the number of columns differs
// from the directive's or a needed column is malformed.
bool parse_w3c_line(std::string_view line, const w3c_layout& layout, date_cache* cache,
                    log_record* record);

#endif  // ANALYZER_FORMATS_LOG_LINE_H_
