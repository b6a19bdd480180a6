#include "analyzer/formats/format_haproxy.h"

#include <cstring>

#include "analyzer/formats/format_fields.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the syslog text before an entry names HAProxy as the program: "haproxy[123]:" or
// "haproxy:" as its last word.
bool tagged_haproxy(std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
  if (prefix.empty() || prefix.back() != ':') return false;
  prefix.remove_suffix(1);
  if (!prefix.empty() && prefix.back() == ']') {
    const size_t open = prefix.rfind('[');
    if (open == std::string_view::npos) return false;
    prefix = prefix.substr(0, open);
  }
  const size_t space = prefix.rfind(' ');
  const std::string_view tag = space == std::string_view::npos ? prefix : prefix.substr(space + 1);
  return tag.find("haproxy") != std::string_view::npos;
}

// The length of an RFC 5424 header naming HAProxy as the application, as HAProxy writes it
// with "format rfc5424" ("<134>1 2024-06-20T11:47:56.817934+02:00 host haproxy 266980 - - "),
// or 0.
size_t rfc5424_haproxy_header(std::string_view line) {
  if (line.size() < 4 || line[0] != '<') return 0;
  const size_t close = line.find('>');
  if (close == std::string_view::npos || close > 4 || line.substr(close + 1, 2) != "1 ") return 0;
  size_t at = close + 3;
  std::string_view app;
  // Timestamp, host name, application, process id, message id, structured data ("-").
  for (int word = 0; word < 6; ++word) {
    const size_t space = line.find(' ', at);
    if (space == std::string_view::npos || space == at) return 0;
    if (word == 2) app = line.substr(at, space - at);
    at = space + 1;
  }
  return app.find("haproxy") != std::string_view::npos ? at : 0;
}

// The offset of " [dd/" that opens the accept date, or npos.
size_t find_accept_date(std::string_view line) {
  size_t from = 0;
  for (;;) {
    const size_t at = line.find(" [", from);
    if (at == std::string_view::npos || line.size() - at < 6) return std::string_view::npos;
    if (is_digit(line[at + 2]) && is_digit(line[at + 3]) && line[at + 4] == '/') return at;
    from = at + 1;
  }
}

}  // namespace

line_kind parse_haproxy_line(std::string_view line, date_cache* cache, log_record* r) {
  const size_t date_at = find_accept_date(line);
  if (date_at == std::string_view::npos) {
    // Not an entry with a client: another message of HAProxy's, or no HAProxy line at all.
    const size_t colon = line.find(": ");
    return (colon != std::string_view::npos && tagged_haproxy(line.substr(0, colon + 1))) ||
                   rfc5424_haproxy_header(line) != 0
               ? line_kind::not_request
               : line_kind::unreadable;
  }
  const size_t client_at = line.rfind(' ', date_at - 1);
  const std::string_view client = client_at == std::string_view::npos || date_at == 0
                                      ? line.substr(0, date_at)
                                      : line.substr(client_at + 1, date_at - client_at - 1);
  const std::string_view prefix = client_at == std::string_view::npos || date_at == 0
                                      ? std::string_view()
                                      : line.substr(0, client_at + 1);
  const bool tagged =
      prefix.empty() || tagged_haproxy(prefix) || rfc5424_haproxy_header(prefix) == prefix.size();
  if (!tagged) return line_kind::unreadable;
  std::string_view rest = line.substr(date_at + 2);
  const size_t close = rest.find(']');
  if (close == std::string_view::npos) return line_kind::unreadable;
  if (!read_ncsa_timestamp(rest.substr(0, close), false, cache, r)) return line_kind::unreadable;
  // An accept date with a zone is some other format's.
  if (r->offset_seconds != 0) return line_kind::unreadable;
  rest.remove_prefix(close + 1);
  if (rest.empty() || rest[0] != ' ') return line_kind::unreadable;
  rest.remove_prefix(1);
  // Without a syslog tag naming HAProxy, only a line of HAProxy's form is one of its.
  const line_kind other_entry = prefix.empty() ? line_kind::unreadable : line_kind::not_request;
  const std::string_view address = without_known_port(client);
  if (!looks_like_address(address) && address != "unix") return other_entry;
  std::string_view frontend, backend, timers, status, bytes;
  if (!next_field(&rest, ' ', &frontend) || !next_field(&rest, ' ', &backend) ||
      !next_field(&rest, ' ', &timers) || !next_field(&rest, ' ', &status) ||
      !next_field(&rest, ' ', &bytes) || backend.find('/') == std::string_view::npos)
    return other_entry;
  r->format = line_format::haproxy;
  // A TCP-mode entry has no request in quotes at its end.
  const size_t open = rest.find('"');
  if (open == std::string_view::npos) return line_kind::not_request;
  std::string_view request = rest.substr(open + 1);
  const size_t end = request.find('"');
  if (end != std::string_view::npos) request = request.substr(0, end);
  if (status == "-1") {
    r->status = 0;  // no response: the connection ended first
  } else if (!read_status_code(status, &r->status)) {
    return line_kind::unreadable;
  }
  if (!bytes.empty() && bytes[0] == '+') bytes.remove_prefix(1);  // "option logasap"
  if (!read_number(bytes, &r->bytes)) return line_kind::unreadable;
  r->host = address;
  r->has_bytes = true;
  if (!read_request_line(request, r)) return line_kind::unreadable;
  return line_kind::request;
}
