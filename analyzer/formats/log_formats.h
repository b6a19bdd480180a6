// Telling the format of each log line from its content, and reading it with the parser of
// that format. Formats may change from one line to the next (logs of different servers put
// together). Each line is read by the first parser, in a fixed order, that reads it: W3C (under
// a "#Fields:" layout), NCSA, then the others. The order never depends on the lines before, so
// a log read in stretches on several threads is read exactly as in one piece; and NCSA and W3C
// lines take the same path as before any other format was known.
#ifndef ANALYZER_FORMATS_LOG_FORMATS_H_
#define ANALYZER_FORMATS_LOG_FORMATS_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "analyzer/formats/line_kind.h"
#include "analyzer/formats/log_line.h"

// Reader state carried from one line to the next.
struct scan_state {
  w3c_layout layout;  // the W3C layout in force (the latest "#Fields:")
  date_cache dates;
};

// Reads the line after its first parser (W3C under a layout, NCSA otherwise) has refused it.
// Use read_log_line.
line_kind read_line_of_any_format(std::string_view line, scan_state* state, log_record* record);

// Whether an NCSA host may be "name:port", the first field of Apache's vhost_combined: it has
// a colon among its last eight bytes. Checked on every NCSA line, so without a loop: the
// common IPv4 address or host name is refused in a few instructions; settle_virtual_host
// decides the rest.
inline bool may_be_virtual_host(std::string_view host) {
  if (host.size() < 8) return host.find(':') != std::string_view::npos;
  uint64_t tail;
  std::memcpy(&tail, host.data() + host.size() - 8, 8);
  const uint64_t x = tail ^ 0x3a3a3a3a3a3a3a3aull;  // a zero byte where there was a ':'
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Turns an NCSA record whose host is "name:port" into the vhost_combined one when the field
// after it is a client address; leaves it alone otherwise.
void settle_virtual_host(std::string_view line, log_record* record);

// Reads one line (not empty, without its line end and '\r') into *record. Returns what the
// line is: a request (in *record), a directive or header row (which may change *state), an
// entry that is no request, or an unreadable line.
inline line_kind read_log_line(std::string_view line, scan_state* state, log_record* record) {
  // '#' opens a directive, 0xEF a byte-order mark: both for the slow path.
  if (line[0] != '#' && line[0] != '\xEF') {
    if (state->layout.valid) {
      if (parse_w3c_line(line, state->layout, &state->dates, record)) {
        record->has_bytes = state->layout.bytes >= 0;
        return line_kind::request;
      }
    } else if (parse_ncsa_line(line, &state->dates, record)) {
      record->has_bytes = true;
      if (may_be_virtual_host(record->host)) settle_virtual_host(line, record);
      return line_kind::request;
    }
  }
  return read_line_of_any_format(line, state, record);
}

// The name of a format as reports give it ("NCSA Combined", "Caddy JSON").
std::string_view format_name(line_format format);

// Whether lines of the format carry their zone; those that do not (legacy IIS, HAProxy
// behind syslog) give the server's local time.
bool format_has_zone(line_format format);

// The formats read, for a message about a log in none of them: k_no_readable_line, then
// readable_formats_text().
inline constexpr std::string_view k_no_readable_line =
    "no line of the log is of a format that analyze reads: ";
std::string readable_formats_text();

#endif  // ANALYZER_FORMATS_LOG_FORMATS_H_
