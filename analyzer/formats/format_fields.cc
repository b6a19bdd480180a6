#include "analyzer/formats/format_fields.h"

#include <cstring>

#include "analyzer/formats/civil_time.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

}  // namespace

bool next_field(std::string_view* rest, char separator, std::string_view* field) {
  if (rest->empty()) return false;
  const size_t at = rest->find(separator);
  if (at == std::string_view::npos) {
    *field = *rest;
    rest->remove_prefix(rest->size());
  } else {
    *field = rest->substr(0, at);
    rest->remove_prefix(at + 1);
  }
  return true;
}

bool next_quoted_field(std::string_view* rest, char separator, std::string_view* field) {
  if (rest->empty() || (*rest)[0] != '"') return false;
  size_t i = 1;
  for (;;) {
    const size_t q = rest->find('"', i);
    if (q == std::string_view::npos) return false;
    size_t b = q;
    while (b > 1 && (*rest)[b - 1] == '\\') --b;
    if ((q - b) % 2 == 0) {
      *field = rest->substr(1, q - 1);
      rest->remove_prefix(q + 1);
      if (!rest->empty() && (*rest)[0] == separator) rest->remove_prefix(1);
      return true;
    }
    i = q + 1;
  }
}

std::string_view without_query(std::string_view url) {
  const size_t q = url.find('?');
  return q == std::string_view::npos ? url : url.substr(0, q);
}

bool read_request_line(std::string_view request, log_record* r) {
  const size_t sp = request.find(' ');
  std::string_view url = request;
  r->method = std::string_view();
  if (sp != std::string_view::npos) {
    r->method = request.substr(0, sp);
    url = request.substr(sp + 1);
    const size_t end = url.find(' ');
    if (end != std::string_view::npos) url = url.substr(0, end);
  }
  r->url = without_query(url);
  return !r->url.empty();
}

std::string_view without_port(std::string_view address) {
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    return close == std::string_view::npos ? address : address.substr(1, close - 1);
  }
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return address;
  // More than one colon and no brackets: an IPv6 address without a port.
  if (address.find(':') != colon) return address;
  return address.substr(0, colon);
}

std::string_view without_known_port(std::string_view address) {
  if (!address.empty() && address[0] == '[') return without_port(address);
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size() ||
      !all_digits(address.substr(colon + 1)))
    return address;
  return address.substr(0, colon);
}

bool looks_like_address(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  bool colon = false, dot = false;
  for (char c : text) {
    if (c == ':')
      colon = true;
    else if (c == '.')
      dot = true;
    else if (!is_hex(c))
      return false;
  }
  if (colon) return true;
  // IPv4: digits and three dots.
  if (!dot) return false;
  int dots = 0;
  for (char c : text) {
    if (c == '.')
      ++dots;
    else if (!is_digit(c))
      return false;
  }
  return dots == 3;
}

bool read_number(std::string_view s, uint64_t* value) {
  if (s.empty() || s.size() > 19 || !all_digits(s)) return false;
  uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
  *value = v;
  return true;
}

bool read_status_code(std::string_view s, int* status) {
  if (s.size() != 3 || !all_digits(s)) return false;
  *status = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
  return true;
}

bool read_byte_count(std::string_view s, uint64_t* bytes) {
  if (s == "-") {
    *bytes = 0;
    return true;
  }
  return read_number(s, bytes);
}

bool read_epoch_time(std::string_view text, int64_t divisor, log_record* r) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  if (dot != std::string_view::npos &&
      (dot + 1 == text.size() || !all_digits(text.substr(dot + 1))))
    return false;
  uint64_t v;
  // At most 15 digits of seconds: times up to the year 31 million, far from overflowing.
  if (!read_number(whole, &v) || v > 999999999999999999ull) return false;
  const int64_t seconds = static_cast<int64_t>(v) / divisor;
  if (seconds > int64_t{1} << 45) return false;
  r->has_time = true;
  r->local_seconds = seconds;
  r->offset_seconds = 0;
  return true;
}

bool read_clock_time(std::string_view t, int* seconds) {
  if (t.size() == 7) {
    if (!is_digit(t[0]) || t[1] != ':' || !is_digit(t[2]) || !is_digit(t[3]) || t[4] != ':' ||
        !is_digit(t[5]) || !is_digit(t[6]))
      return false;
    const int m = two_digits(t.data() + 2), s = two_digits(t.data() + 5);
    if (m > 59 || s > 60) return false;
    *seconds = (t[0] - '0') * 3600 + m * 60 + s;
    return true;
  }
  if (t.size() != 8 || !is_digit(t[0]) || !is_digit(t[1]) || t[2] != ':' || !is_digit(t[3]) ||
      !is_digit(t[4]) || t[5] != ':' || !is_digit(t[6]) || !is_digit(t[7]))
    return false;
  const int h = two_digits(t.data()), m = two_digits(t.data() + 3), s = two_digits(t.data() + 6);
  if (h > 23 || m > 59 || s > 60) return false;
  *seconds = h * 3600 + m * 60 + s;
  return true;
}

bool read_iso8601_time(std::string_view t, log_record* r) {
  // 2024-01-05T10:00:01
  if (t.size() < 20 || !all_digits(t.substr(0, 4)) || t[4] != '-' || t[7] != '-' ||
      (t[10] != 'T' && t[10] != ' ') || !all_digits(t.substr(5, 2)) || !all_digits(t.substr(8, 2)))
    return false;
  const int64_t year = two_digits(t.data()) * 100 + two_digits(t.data() + 2);
  const int month = two_digits(t.data() + 5), day = two_digits(t.data() + 8);
  if (!is_valid_date(year, month, day)) return false;
  int clock;
  if (!read_clock_time(t.substr(11, 8), &clock)) return false;
  size_t i = 19;
  if (t[i] == '.' || t[i] == ',') {
    ++i;
    const size_t digits_from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == digits_from) return false;
  }
  const std::string_view zone = t.substr(i);
  int32_t offset = 0;
  if (zone == "Z") {
    offset = 0;
  } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
    if (zone[0] != '+' && zone[0] != '-') return false;
    const std::string_view hh = zone.substr(1, 2), mm = zone.substr(zone.size() - 2);
    if (!all_digits(hh) || !all_digits(mm)) return false;
    const int oh = two_digits(hh.data()), om = two_digits(mm.data());
    if (oh > 23 || om > 59) return false;
    offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return false;
  }
  r->has_time = true;
  r->local_seconds =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      clock;
  r->offset_seconds = offset;
  return true;
}

bool read_ncsa_timestamp(std::string_view t, bool zone_required, date_cache* cache, log_record* r) {
  // dd/Mon/yyyy:HH:MM:SS
  if (t.size() < 20 || t[11] != ':') return false;
  int64_t days;
  int clock;
  if (!read_ncsa_date(t.data(), cache, &days) || !read_clock_time(t.substr(12, 8), &clock))
    return false;
  size_t i = 20;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const size_t from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == from) return false;
  }
  int32_t offset = 0;
  if (i == t.size()) {
    if (zone_required) return false;
  } else {
    const std::string_view zone = t.substr(i);
    if (zone.size() != 6 || zone[0] != ' ' || (zone[1] != '+' && zone[1] != '-') ||
        !all_digits(zone.substr(2)))
      return false;
    const int oh = two_digits(zone.data() + 2), om = two_digits(zone.data() + 4);
    if (oh > 23 || om > 59) return false;
    offset = (oh * 3600 + om * 60) * (zone[1] == '-' ? -1 : 1);
  }
  r->has_time = true;
  r->local_seconds = days * 86400 + clock;
  r->offset_seconds = offset;
  return true;
}
