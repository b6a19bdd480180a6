#include "analyzer/formats/format_iis.h"

#include "analyzer/formats/civil_time.h"
#include "analyzer/formats/format_fields.h"

namespace {

constexpr int k_fields = 15;

// Reads a number of one to `max_digits` digits at the front of *text, and the character
// after it when `then` is not 0.
bool take_number(std::string_view* text, int max_digits, char then, int* value) {
  int digits = 0, v = 0;
  // One digit more than allowed is enough to refuse, and keeps v from overflowing.
  while (digits <= max_digits && digits < static_cast<int>(text->size()) &&
         (*text)[digits] >= '0' && (*text)[digits] <= '9') {
    v = v * 10 + ((*text)[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits > max_digits) return false;
  text->remove_prefix(digits);
  if (then != 0) {
    if (text->empty() || (*text)[0] != then) return false;
    text->remove_prefix(1);
  }
  *value = v;
  return true;
}

// month/day/year, the year in two or four digits.
bool read_us_date(std::string_view text, int64_t* days) {
  int month, day, year;
  if (!take_number(&text, 2, '/', &month) || !take_number(&text, 2, '/', &day)) return false;
  const size_t year_digits = text.size();
  if (!take_number(&text, 4, 0, &year) || !text.empty()) return false;
  if (year_digits == 2)
    year += year < 70 ? 2000 : 1900;
  else if (year_digits != 4)
    return false;
  if (!is_valid_date(year, month, day)) return false;
  *days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return true;
}

}  // namespace

line_kind parse_iis_line(std::string_view line, log_record* r) {
  std::string_view f[k_fields];
  std::string_view rest = line;
  for (int i = 0; i < k_fields; ++i) {
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      // IIS ends the line with a comma; a line copied without it is read all the same.
      if (i + 1 < k_fields || rest.empty()) return line_kind::unreadable;
      f[i] = rest;
      rest = std::string_view();
      break;
    }
    f[i] = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  }
  // Nothing but the line end may follow the comma after the parameters.
  if (!rest.empty()) return line_kind::unreadable;
  int64_t days;
  int clock;
  if (f[0].empty() || !read_us_date(f[2], &days) || !read_clock_time(f[3], &clock) ||
      !read_status_code(f[10], &r->status) || !read_byte_count(f[9], &r->bytes) || f[13].empty())
    return line_kind::unreadable;
  r->host = f[0];
  r->method = f[12] == "-" ? std::string_view() : f[12];
  r->url = without_query(f[13]);
  r->has_bytes = true;
  r->has_time = true;
  r->local_seconds = days * 86400 + clock;
  r->offset_seconds = 0;
  r->format = line_format::iis;
  return line_kind::request;
}
