#include "analyzer/formats/format_aws.h"

#include "analyzer/formats/format_fields.h"

namespace {

// The part both load balancers share, from the load balancer's name on:
//   elb client:port target:port t t t elb_status target_status received sent "request"
line_kind read_balancer_fields(std::string_view rest, log_record* r) {
  std::string_view elb, client, target, t1, t2, t3, status, target_status, received, sent, request;
  if (!next_field(&rest, ' ', &elb) || !next_field(&rest, ' ', &client) ||
      !next_field(&rest, ' ', &target) || !next_field(&rest, ' ', &t1) ||
      !next_field(&rest, ' ', &t2) || !next_field(&rest, ' ', &t3) ||
      !next_field(&rest, ' ', &status) || !next_field(&rest, ' ', &target_status) ||
      !next_field(&rest, ' ', &received) || !next_field(&rest, ' ', &sent) ||
      !next_quoted_field(&rest, ' ', &request))
    return line_kind::unreadable;
  uint64_t ignored;
  if (elb.empty() || client.empty() || !read_byte_count(received, &ignored) ||
      !read_byte_count(sent, &r->bytes))
    return line_kind::unreadable;
  // A TCP listener logs its connections with "- - - " for a request and no status. With a
  // status, "- - - " is a request the load balancer could not parse (answered 400): counted,
  // with "-" for its URL, as NCSA logs such a request.
  const bool no_request = request == "- - - " || request == "- - -";
  if (status == "-") {
    if (no_request) return line_kind::not_request;
    r->status = 0;
  } else if (!read_status_code(status, &r->status)) {
    return line_kind::unreadable;
  }
  r->host = without_known_port(client);
  r->has_bytes = true;
  if (no_request) {
    r->method = std::string_view();
    r->url = request.substr(0, 1);
  } else if (!read_request_line(request, r)) {
    return line_kind::unreadable;
  }
  return line_kind::request;
}

bool is_alb_type(std::string_view type) {
  return type == "http" || type == "https" || type == "h2" || type == "grpcs" || type == "ws" ||
         type == "wss";
}

}  // namespace

line_kind parse_alb_line(std::string_view line, log_record* r) {
  std::string_view rest = line, type, time;
  if (!next_field(&rest, ' ', &type) || !is_alb_type(type) || !next_field(&rest, ' ', &time) ||
      !read_iso8601_time(time, r))
    return line_kind::unreadable;
  const line_kind kind = read_balancer_fields(rest, r);
  r->format = line_format::alb;
  return kind;
}

line_kind parse_elb_line(std::string_view line, log_record* r) {
  std::string_view rest = line, time;
  if (!next_field(&rest, ' ', &time) || !read_iso8601_time(time, r)) return line_kind::unreadable;
  const line_kind kind = read_balancer_fields(rest, r);
  r->format = line_format::elb;
  return kind;
}

line_kind parse_s3_line(std::string_view line, date_cache* cache, log_record* r) {
  std::string_view rest = line, owner, bucket, time, ip, requester, request_id, operation, key,
                   request, status, error, sent;
  if (!next_field(&rest, ' ', &owner) || !next_field(&rest, ' ', &bucket) || rest.empty() ||
      rest[0] != '[')
    return line_kind::unreadable;
  const size_t close = rest.find(']');
  if (close == std::string_view::npos) return line_kind::unreadable;
  time = rest.substr(1, close - 1);
  rest.remove_prefix(close + 1);
  if (rest.empty() || rest[0] != ' ') return line_kind::unreadable;
  rest.remove_prefix(1);
  if (!read_ncsa_timestamp(time, true, cache, r) || !next_field(&rest, ' ', &ip) ||
      !next_field(&rest, ' ', &requester) || !next_field(&rest, ' ', &request_id) ||
      !next_field(&rest, ' ', &operation) || !next_field(&rest, ' ', &key))
    return line_kind::unreadable;
  if (ip != "-" && !looks_like_address(ip)) return line_kind::unreadable;
  if (operation.find('.') == std::string_view::npos) return line_kind::unreadable;
  if (!rest.empty() && rest[0] == '"') {
    if (!next_quoted_field(&rest, ' ', &request)) return line_kind::unreadable;
  } else if (!next_field(&rest, ' ', &request) || request != "-") {
    return line_kind::unreadable;
  }
  if (!next_field(&rest, ' ', &status) || !next_field(&rest, ' ', &error) ||
      !next_field(&rest, ' ', &sent))
    return line_kind::unreadable;
  r->format = line_format::s3;
  // Lifecycle actions (S3.EXPIRE.OBJECT, S3.TRANSITION...) carry no HTTP request; the entries
  // of a multi-object delete (BATCH.DELETE.OBJECT) repeat the one request that is logged
  // besides them.
  if (request == "-" || operation.starts_with("S3.") || operation.starts_with("BATCH."))
    return line_kind::not_request;
  if (!read_status_code(status, &r->status) || !read_byte_count(sent, &r->bytes))
    return line_kind::unreadable;
  r->host = ip;
  r->has_bytes = true;
  if (!read_request_line(request, r)) return line_kind::unreadable;
  return line_kind::request;
}
