#include "analyzer/formats/format_json.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "analyzer/formats/format_fields.h"

namespace {

// What a key's value gives the record.
enum class slot : uint8_t { host, url, request_line, method, status, bytes, time, count };

// Which servers use a key: it tells the format's name.
enum class family : uint8_t { any, caddy, traefik };

struct key_rule {
  std::string_view key;
  slot target;
  int rank;  // of several keys for one slot, the lowest rank present wins
  family by;
};

// Keys of the top-level object.
constexpr key_rule k_top_keys[] = {
    {"remote_addr", slot::host, 0, family::any},
    {"ClientHost", slot::host, 0, family::traefik},
    {"request", slot::request_line, 0, family::any},
    {"request_uri", slot::url, 0, family::any},
    {"RequestPath", slot::url, 0, family::traefik},
    {"uri", slot::url, 1, family::any},
    {"request_method", slot::method, 0, family::any},
    {"RequestMethod", slot::method, 0, family::traefik},
    {"status", slot::status, 0, family::any},
    {"DownstreamStatus", slot::status, 0, family::traefik},
    {"size", slot::bytes, 0, family::any},
    {"body_bytes_sent", slot::bytes, 0, family::any},
    {"bytes_sent", slot::bytes, 1, family::any},
    {"DownstreamContentSize", slot::bytes, 0, family::traefik},
    {"ts", slot::time, 0, family::any},
    {"time_local", slot::time, 0, family::any},
    {"time_iso8601", slot::time, 0, family::any},
    {"msec", slot::time, 0, family::any},
    {"StartLocal", slot::time, 0, family::traefik},
    {"StartUTC", slot::time, 1, family::traefik},
    {"@timestamp", slot::time, 2, family::any},
    {"timestamp", slot::time, 2, family::any},
    {"time", slot::time, 3, family::any},
};

// Keys of Caddy's "request" object.
constexpr key_rule k_request_keys[] = {
    {"remote_ip", slot::host, 0, family::caddy},   {"client_ip", slot::host, 1, family::caddy},
    {"remote_addr", slot::host, 2, family::caddy}, {"uri", slot::url, 0, family::caddy},
    {"method", slot::method, 0, family::caddy},
};

constexpr int k_no_rank = 1000;

// A value found for a slot: a view into the line for strings, the number or the raw text of
// a number otherwise.
struct found_value {
  int rank = k_no_rank;
  bool is_number = false;
  std::string_view text;  // into the line (strings) or into `number_text`
  uint64_t number = 0;
  std::string number_text;
};

// Walks the line's text one character at a time for the JSON parser and tells how far it has
// read: when a string value is handed over, the parser has just read its closing quote.
struct tracking_iterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char** read_up_to = nullptr;

  reference operator*() const { return *at; }
  tracking_iterator& operator++() {
    ++at;
    *read_up_to = at;
    return *this;
  }
  tracking_iterator operator++(int) {
    tracking_iterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const tracking_iterator& other) const { return at == other.at; }
  bool operator!=(const tracking_iterator& other) const { return at != other.at; }
};

using json = nlohmann::json;

// The parser's events, kept only for the keys of the tables above.
class access_entry_reader {
 public:
  access_entry_reader(const char* text, std::string_view line) : text_(text), line_(line) {}

  bool null() { return take_nothing(); }
  bool boolean(bool) { return take_nothing(); }
  bool number_integer(json::number_integer_t v) {
    if (v < 0) return take_nothing();
    return take_number(static_cast<uint64_t>(v), std::string());
  }
  bool number_unsigned(json::number_unsigned_t v) { return take_number(v, std::string()); }
  bool number_float(json::number_float_t, const json::string_t& raw) { return take_number(0, raw); }
  bool string(json::string_t&) {
    if (pending_ != nullptr) {
      // The closing quote was read last; the opening one is the first quote before it that
      // no backslash escapes (inside a valid string every quote is escaped).
      const size_t close = static_cast<size_t>(read_up_to_ - text_) - 1;
      size_t open = close;
      for (;;) {
        --open;
        if (text_[open] != '"') continue;
        size_t b = open;
        while (b > 0 && text_[b - 1] == '\\') --b;
        if ((open - b) % 2 == 0) break;
      }
      pending_->is_number = false;
      pending_->text = line_.substr(open + 1, close - open - 1);
      pending_->rank = pending_rank_;
    }
    pending_ = nullptr;
    return true;
  }
  bool binary(json::binary_t&) { return take_nothing(); }
  bool start_object(std::size_t) {
    ++depth_;
    if (depth_ == 2 && pending_key_is_request_) {
      in_request_ = true;
      caddy_ = true;
    }
    pending_ = nullptr;
    pending_key_is_request_ = false;
    return true;
  }
  bool end_object() {
    if (depth_ == 2) in_request_ = false;
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    ++depth_;
    pending_ = nullptr;
    pending_key_is_request_ = false;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(json::string_t& name) {
    pending_ = nullptr;
    pending_key_is_request_ = false;
    if (depth_ == 1) {
      if (name == "request") pending_key_is_request_ = true;
      if (name == "msg" || name == "message" || name == "level") message_ = true;
      pick(name, k_top_keys);
    } else if (depth_ == 2 && in_request_) {
      pick(name, k_request_keys);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  const found_value& value(slot s) const { return values_[static_cast<int>(s)]; }
  bool caddy() const { return caddy_; }
  bool traefik() const { return traefik_; }
  bool message() const { return message_; }
  const char** read_up_to() { return &read_up_to_; }

 private:
  template <size_t N>
  void pick(const std::string& name, const key_rule (&rules)[N]) {
    for (const key_rule& rule : rules) {
      if (rule.key != name) continue;
      if (rule.by == family::traefik) traefik_ = true;
      found_value& v = values_[static_cast<int>(rule.target)];
      if (rule.rank < v.rank) {
        pending_ = &v;
        pending_rank_ = rule.rank;
      }
      return;
    }
  }
  bool take_nothing() {
    pending_ = nullptr;
    pending_key_is_request_ = false;
    return true;
  }
  bool take_number(uint64_t number, const std::string& raw) {
    if (pending_ != nullptr) {
      pending_->is_number = true;
      pending_->number = number;
      pending_->number_text = raw;
      pending_->text = std::string_view();
      pending_->rank = pending_rank_;
    }
    return take_nothing();
  }

  const char* text_;
  std::string_view line_;
  const char* read_up_to_ = nullptr;
  int depth_ = 0;
  bool in_request_ = false;
  bool pending_key_is_request_ = false;
  bool caddy_ = false, traefik_ = false, message_ = false;
  found_value* pending_ = nullptr;
  int pending_rank_ = k_no_rank;
  found_value values_[static_cast<int>(slot::count)];
};

bool parse_text(const char* text, std::string_view line, access_entry_reader* reader) {
  const char** position = reader->read_up_to();
  *position = text;
  tracking_iterator first{text, position};
  tracking_iterator last{text + line.size(), position};
  return json::sax_parse(first, last, reader, json::input_format_t::json, true, false);
}

bool read_count(const found_value& v, uint64_t* out) {
  if (v.is_number) {
    if (!v.number_text.empty()) return false;  // a fraction
    *out = v.number;
    return true;
  }
  return read_byte_count(v.text, out);
}

// The divisor that makes seconds of an epoch time: Caddy writes seconds by default, but may
// be set to write milliseconds, microseconds or nanoseconds. Seconds of 12 digits and more
// would be past the year 5000, so the number of digits tells the unit.
int64_t epoch_divisor(std::string_view text) {
  const size_t digits = std::min(text.find('.'), text.size());
  if (digits <= 11) return 1;
  if (digits <= 14) return 1000;
  if (digits <= 17) return 1000000;
  return 1000000000;
}

bool read_time(const found_value& v, date_cache* cache, log_record* r) {
  if (v.is_number) {
    const std::string text = v.number_text.empty() ? std::to_string(v.number) : v.number_text;
    return read_epoch_time(text, epoch_divisor(text), r);
  }
  if (read_iso8601_time(v.text, r) || read_ncsa_timestamp(v.text, true, cache, r)) return true;
  // "msec" written as a string: seconds with milliseconds.
  return v.text.find('.') != std::string_view::npos &&
         read_epoch_time(v.text, epoch_divisor(v.text), r);
}

}  // namespace

line_kind parse_json_line(std::string_view line, date_cache* cache, log_record* r) {
  if (line.empty() || line[0] != '{') return line_kind::unreadable;
  access_entry_reader reader(line.data(), line);
  if (!parse_text(line.data(), line, &reader)) {
    // The parser refuses bytes that are not UTF-8, which a server may log as it received
    // them. Read a copy in which each byte above 127 is a letter: the structure and the
    // places of the values stay the same, and the views still point into the line.
    bool high = false;
    for (char c : line) high |= static_cast<unsigned char>(c) > 127;
    if (!high) return line_kind::unreadable;
    std::string copy(line);
    for (char& c : copy)
      if (static_cast<unsigned char>(c) > 127) c = 'x';
    reader = access_entry_reader(copy.data(), line);
    if (!parse_text(copy.data(), line, &reader)) return line_kind::unreadable;
  }
  const found_value& url = reader.value(slot::url);
  const found_value& request = reader.value(slot::request_line);
  const found_value& status = reader.value(slot::status);
  const bool has_url = (url.rank != k_no_rank && !url.is_number) ||
                       (request.rank != k_no_rank && !request.is_number);
  if (!has_url || status.rank == k_no_rank)
    return reader.message() ? line_kind::not_request : line_kind::unreadable;

  uint64_t code;
  if (!read_count(status, &code) || code > 999) return line_kind::unreadable;
  r->status = static_cast<int>(code);
  r->method = std::string_view();
  // The URL as the client sent it: request_uri (or Caddy's uri, Traefik's RequestPath), else
  // the request line's, else nginx's $uri, which nginx has decoded and normalised.
  const bool has_request = request.rank != k_no_rank && !request.is_number;
  const bool has_plain_url = url.rank != k_no_rank && !url.is_number;
  bool empty_request = false;
  if (has_plain_url && (url.rank == 0 || !has_request)) {
    r->url = without_query(url.text);
    if (has_request) {
      log_record from_request;
      if (read_request_line(request.text, &from_request)) r->method = from_request.method;
    }
  } else if (request.text.empty()) {
    // nginx logs an empty request line for a connection that sent none (a 400 or 408): a
    // request for the empty URL, as the "" of its text log is read.
    r->url = request.text;
    empty_request = true;
  } else if (!read_request_line(request.text, r)) {
    return line_kind::unreadable;
  }
  if (r->url.empty() && !empty_request) return line_kind::unreadable;
  const found_value& method = reader.value(slot::method);
  if (method.rank != k_no_rank && !method.is_number) r->method = method.text;

  const found_value& host = reader.value(slot::host);
  r->host = host.rank != k_no_rank && !host.is_number && !host.text.empty()
                ? without_port(host.text)
                : std::string_view("-");
  const found_value& bytes = reader.value(slot::bytes);
  r->bytes = 0;
  r->has_bytes = bytes.rank != k_no_rank;
  if (r->has_bytes && !read_count(bytes, &r->bytes)) return line_kind::unreadable;
  r->has_time = false;
  r->offset_seconds = 0;
  const found_value& time = reader.value(slot::time);
  if (time.rank != k_no_rank && !read_time(time, cache, r)) return line_kind::unreadable;
  r->format = reader.caddy()     ? line_format::caddy_json
              : reader.traefik() ? line_format::traefik_json
                                 : line_format::nginx_json;
  return line_kind::request;
}
