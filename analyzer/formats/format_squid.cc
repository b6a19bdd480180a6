/*
 * Splits a line at runs of spaces, checks its numeric words and fills the record with views into
 * the line; whatever follows the URL is ignored.
 */
#include "analyzer/formats/format_squid.h"

#include "analyzer/formats/format_fields.h"

namespace {

// The next field of *rest, skipping the spaces before it.
bool next_word(std::string_view* rest, std::string_view* word) {
  while (!rest->empty() && (*rest)[0] == ' ') rest->remove_prefix(1);
  // Padding left in place would come back as empty fields.
  return next_field(rest, ' ', word);
}

}  // namespace

line_kind parse_squid_line(std::string_view line, log_record* r) {
  std::string_view rest = line, time, elapsed, client, code, bytes, method, url;
  if (!next_word(&rest, &time) || time.find('.') == std::string_view::npos ||
      !next_word(&rest, &elapsed) || !next_word(&rest, &client) || !next_word(&rest, &code) ||
      !next_word(&rest, &bytes) || !next_word(&rest, &method) || !next_word(&rest, &url))
    return line_kind::unreadable;
  uint64_t ignored;
  // "TCP_MISS/200" splits at index 8, giving status 200; nothing before the slash is refused.
  const size_t slash = code.rfind('/');
  if (!read_epoch_time(time, 1, r) || !read_number(elapsed, &ignored) ||
      slash == std::string_view::npos || slash == 0 ||
      !read_status_code(code.substr(slash + 1), &r->status) || !read_number(bytes, &r->bytes))
    return line_kind::unreadable;
  r->format = line_format::squid;
  // Time, status, bytes and format are already in the record here; host, method and URL are not.
  if (method == "NONE" || method == "-") return line_kind::not_request;
  r->host = client;
  r->method = method;
  r->url = without_query(url);
  r->has_bytes = true;
  return line_kind::request;
}
