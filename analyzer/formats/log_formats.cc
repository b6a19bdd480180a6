#include "analyzer/formats/log_formats.h"

#include "analyzer/formats/format_aws.h"
#include "analyzer/formats/format_fields.h"
#include "analyzer/formats/format_gcs.h"
#include "analyzer/formats/format_haproxy.h"
#include "analyzer/formats/format_iis.h"
#include "analyzer/formats/format_json.h"
#include "analyzer/formats/format_squid.h"

namespace {

struct format_info {
  line_format format;
  std::string_view name;
  bool has_zone;
};

constexpr format_info k_formats[k_line_format_count] = {
    {line_format::common, "NCSA Common", true},
    {line_format::combined, "NCSA Combined", true},
    {line_format::w3c, "W3C Extended", true},
    {line_format::vhost_combined, "Apache vhost_combined", true},
    {line_format::iis, "IIS log format", false},
    {line_format::alb, "AWS Application Load Balancer", true},
    {line_format::elb, "AWS Classic Load Balancer", true},
    {line_format::s3, "Amazon S3 server access log", true},
    {line_format::gcs, "Google Cloud Storage usage log", true},
    {line_format::squid, "Squid native", true},
    {line_format::caddy_json, "Caddy JSON", true},
    {line_format::nginx_json, "nginx JSON", true},
    {line_format::traefik_json, "Traefik JSON", true},
    {line_format::haproxy, "HAProxy HTTP", false},
};

bool read_ncsa(std::string_view line, scan_state* s, log_record* r) {
  if (!parse_ncsa_line(line, &s->dates, r)) return false;
  r->has_bytes = true;
  if (may_be_virtual_host(r->host)) settle_virtual_host(line, r);
  return true;
}

// An NCSA line behind a syslog header, as syslog writes the access log that a server sends it
// (nginx's "access_log syslog:...", HAProxy's "option httplog clf"): the header ends at the
// line's first ": " ("Mar  5 10:00:00 web1 nginx: ", "<190>2024-03-05T10:00:00+01:00 web1
// haproxy[12]: "); what follows must be a whole NCSA line.
// An RFC 5424 header ("<190>1 2024-03-05T10:00:00+01:00 web1 nginx 1234 - - ") ends after
// its seventh word instead.
bool read_ncsa_after_syslog_header(std::string_view line, scan_state* s, log_record* r) {
  size_t header = line.find(": ");
  if (header != std::string_view::npos) {
    header += 2;
  } else if (line.size() > 3 && line[0] == '<' && line.find(">1 ") < 5) {
    header = 0;
    for (int word = 0; word < 7 && header != std::string_view::npos; ++word) {
      header = line.find(' ', header);
      if (header != std::string_view::npos) ++header;
    }
  }
  if (header == std::string_view::npos || header > 257 || header >= line.size()) return false;
  return read_ncsa(line.substr(header), s, r);
}

// The formats whose lines start with neither '{' (JSON) nor '"' (Cloud Storage's CSV), in the
// order they are tried.
constexpr line_format k_field_formats[] = {line_format::s3,  line_format::elb,
                                           line_format::alb, line_format::squid,
                                           line_format::iis, line_format::haproxy};

line_kind try_field_format(line_format format, std::string_view line, scan_state* s,
                           log_record* r) {
  switch (format) {
    case line_format::iis:
      return parse_iis_line(line, r);
    case line_format::alb:
      return parse_alb_line(line, r);
    case line_format::elb:
      return parse_elb_line(line, r);
    case line_format::s3:
      return parse_s3_line(line, &s->dates, r);
    case line_format::squid:
      return parse_squid_line(line, r);
    case line_format::haproxy:
      return parse_haproxy_line(line, &s->dates, r);
    default:
      return line_kind::unreadable;
  }
}

}  // namespace

void settle_virtual_host(std::string_view line, log_record* r) {
  const std::string_view host = r->host;
  size_t port = host.size();
  while (port > 0 && host[port - 1] >= '0' && host[port - 1] <= '9') --port;
  if (port < 2 || port == host.size() || host[port - 1] != ':') return;
  const size_t from = host.size() + 1;
  if (from >= line.size()) return;
  const size_t to = line.find(' ', from);
  if (to == std::string_view::npos) return;
  const std::string_view client = line.substr(from, to - from);
  if (!looks_like_address(client)) return;
  r->host = client;
  r->format = line_format::vhost_combined;
}

namespace {

// A field in quotes loses them (a quoted URL whose query was dropped has only the first).
std::string_view unquoted(std::string_view field) {
  if (field.empty() || field.front() != '"') return field;
  field.remove_prefix(1);
  if (!field.empty() && field.back() == '"') field.remove_suffix(1);
  return field;
}

// A W3C line whose strings are written in quotes and hold spaces: read from a copy in which
// the separators inside quotes are none, its fields then pointed back into the line.
bool read_quoted_w3c(std::string_view line, scan_state* s, log_record* r) {
  std::string copy(line);
  bool quoted = false;
  for (char& c : copy) {
    if (c == '"')
      quoted = !quoted;
    else if (quoted && (c == ' ' || c == '\t'))
      c = '\x01';
  }
  if (quoted || !parse_w3c_line(copy, s->layout, &s->dates, r)) return false;
  const auto in_line = [&](std::string_view field) {
    if (field.data() < copy.data() || field.data() > copy.data() + copy.size()) return field;
    return unquoted(line.substr(static_cast<size_t>(field.data() - copy.data()), field.size()));
  };
  r->host = in_line(r->host);
  r->url = in_line(r->url);
  r->method = in_line(r->method);
  r->has_bytes = s->layout.bytes >= 0;
  return !r->url.empty();
}

}  // namespace

line_kind read_line_of_any_format(std::string_view line, scan_state* s, log_record* r) {
  if (line[0] == '#') {
    read_fields_directive(line, &s->layout);
    return line_kind::directive;
  }
  if (line.starts_with(k_byte_order_mark)) {
    // A byte-order mark that an editor or a Windows tool put at the start of the log.
    line.remove_prefix(k_byte_order_mark.size());
    if (line.empty()) return line_kind::directive;
    return read_log_line(line, s, r);
  }
  // A line opening with 0xEF (but no byte-order mark) skipped the first parser.
  const bool first_tried = line[0] != '\xEF';
  if (!first_tried && s->layout.valid && parse_w3c_line(line, s->layout, &s->dates, r)) {
    r->has_bytes = s->layout.bytes >= 0;
    return line_kind::request;
  }
  // Under a W3C layout the NCSA parser comes second (logs put together).
  if ((s->layout.valid || !first_tried) && read_ncsa(line, s, r)) return line_kind::request;
  if (s->layout.valid && line.find('"') != std::string_view::npos && read_quoted_w3c(line, s, r))
    return line_kind::request;
  if (line[0] == '"') {
    if (is_gcs_header(line)) return line_kind::directive;
    return parse_gcs_line(line, r);
  }
  if (line[0] == '{') return parse_json_line(line, &s->dates, r);
  for (line_format f : k_field_formats) {
    const line_kind kind = try_field_format(f, line, s, r);
    if (kind != line_kind::unreadable) return kind;
  }
  if (read_ncsa_after_syslog_header(line, s, r)) return line_kind::request;
  return line_kind::unreadable;
}

std::string_view format_name(line_format format) {
  return k_formats[static_cast<int>(format)].name;
}

bool format_has_zone(line_format format) { return k_formats[static_cast<int>(format)].has_zone; }

std::string readable_formats_text() {
  std::string text;
  for (const format_info& f : k_formats) {
    if (!text.empty()) text += ", ";
    text += f.name;
  }
  return text;
}
