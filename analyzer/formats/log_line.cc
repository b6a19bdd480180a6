#include "analyzer/formats/log_line.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analyzer/formats/civil_time.h"

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

inline bool all_digits(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!is_digit(p[i])) return false;
  return true;
}

}  // namespace

int month_of_abbreviation(const char* p) {
  switch (p[0]) {
    case 'J':
      if (p[1] == 'a' && p[2] == 'n') return 1;
      if (p[1] == 'u' && p[2] == 'n') return 6;
      if (p[1] == 'u' && p[2] == 'l') return 7;
      return 0;
    case 'F':
      return p[1] == 'e' && p[2] == 'b' ? 2 : 0;
    case 'M':
      if (p[1] == 'a' && p[2] == 'r') return 3;
      if (p[1] == 'a' && p[2] == 'y') return 5;
      return 0;
    case 'A':
      if (p[1] == 'p' && p[2] == 'r') return 4;
      if (p[1] == 'u' && p[2] == 'g') return 8;
      return 0;
    case 'S':
      return p[1] == 'e' && p[2] == 'p' ? 9 : 0;
    case 'O':
      return p[1] == 'c' && p[2] == 't' ? 10 : 0;
    case 'N':
      return p[1] == 'o' && p[2] == 'v' ? 11 : 0;
    case 'D':
      return p[1] == 'e' && p[2] == 'c' ? 12 : 0;
    default:
      return 0;
  }
}

bool is_valid_date(int64_t year, int month, int day) {
  static const int k_month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > k_month_days[month - 1]) return false;
  if (month == 2 && day == 29) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap;
  }
  return true;
}

namespace {

inline bool days_in_range(int64_t year, int month, int day) {
  return is_valid_date(year, month, day);
}

// Reads "HH:MM:SS" at p into seconds of the day.
inline bool read_clock(const char* p, int* seconds) {
  if (!is_digit(p[0]) || !is_digit(p[1]) || p[2] != ':' || !is_digit(p[3]) || !is_digit(p[4]) ||
      p[5] != ':' || !is_digit(p[6]) || !is_digit(p[7]))
    return false;
  const int h = two_digits(p), m = two_digits(p + 3), s = two_digits(p + 6);
  if (h > 23 || m > 59 || s > 60) return false;
  *seconds = h * 3600 + m * 60 + s;
  return true;
}

bool read_uncached_ncsa_date(const char* p, date_cache* cache, int64_t* days);

// The date of the line before, nearly always the same, is taken without a call. A W3C date
// in the cache (marked 'w' in its 11th byte, where a checked NCSA date has a digit) is never
// taken: a line could spell the same 11 bytes without being an NCSA date.
inline bool read_cached_ncsa_date(const char* p, date_cache* cache, int64_t* days) {
  if (cache->valid && cache->text[10] != 'w' && std::memcmp(cache->text, p, 11) == 0) {
    *days = cache->days;
    return true;
  }
  return read_uncached_ncsa_date(p, cache, days);
}

// Reads the NCSA time "dd/Mon/yyyy:HH:MM:SS +zzzz" (26 bytes at p).
bool read_ncsa_time(const char* p, date_cache* cache, log_record* r) {
  int64_t days;
  if (!read_cached_ncsa_date(p, cache, &days)) return false;
  int clock;
  if (p[11] != ':' || !read_clock(p + 12, &clock)) return false;
  if (p[20] != ' ' || (p[21] != '+' && p[21] != '-') || !all_digits(p + 22, 4)) return false;
  const int oh = two_digits(p + 22), om = two_digits(p + 24);
  if (oh > 23 || om > 59) return false;
  const int32_t offset = (oh * 3600 + om * 60) * (p[21] == '-' ? -1 : 1);
  r->has_time = true;
  r->local_seconds = days * 86400 + clock;
  r->offset_seconds = offset;
  return true;
}

}  // namespace

bool read_ncsa_date(const char* p, date_cache* cache, int64_t* days) {
  return read_cached_ncsa_date(p, cache, days);
}

namespace {

bool read_uncached_ncsa_date(const char* p, date_cache* cache, int64_t* days) {
  if (!is_digit(p[0]) || !is_digit(p[1]) || p[2] != '/' || p[6] != '/' || !all_digits(p + 7, 4))
    return false;
  const int day = two_digits(p);
  const int month = month_of_abbreviation(p + 3);
  const int64_t year = two_digits(p + 7) * 100 + two_digits(p + 9);
  if (!is_valid_date(year, month, day)) return false;
  *days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  std::memcpy(cache->text, p, 11);
  cache->days = *days;
  cache->valid = true;
  return true;
}

inline std::string_view drop_query(std::string_view url) {
  const void* q = std::memchr(url.data(), '?', url.size());
  return q == nullptr
             ? url
             : url.substr(0, static_cast<size_t>(static_cast<const char*>(q) - url.data()));
}

// Reads a byte count: digits, or "-" for none. Refuses more than 19 digits.
inline bool read_bytes(std::string_view s, uint64_t* bytes) {
  if (s == "-") {
    *bytes = 0;
    return true;
  }
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *bytes = v;
  return true;
}

inline bool read_status(std::string_view s, int* status) {
  if (s.size() != 3 || !all_digits(s.data(), 3)) return false;
  *status = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
  return true;
}

}  // namespace

// The first `c` in [p, end), or end. For the short fields of a line a plain loop beats a call
// of memchr.
inline const char* find_byte(const char* p, const char* end, char c) {
  while (p < end && *p != c) ++p;
  return p;
}

bool parse_ncsa_line(std::string_view line, date_cache* cache, log_record* r) {
  const char* p = line.data();
  const char* end = p + line.size();
  const char* sp = find_byte(p, end, ' ');
  if (sp == end || sp == p) return false;
  // A syslog priority ("<190>"): the header of an RFC 5424 line, no client.
  if (*p == '<' && sp - p > 3 && is_digit(p[1]) && (p[2] == '>' || p[3] == '>' || p[4] == '>'))
    return false;
  r->host = std::string_view(p, static_cast<size_t>(sp - p));
  const char* br = find_byte(sp, end, '[');
  if (end - br < 30) return false;
  // A syslog header before the line ("Mar  5 10:00:00 web1 nginx: 192.0.2.1 - - [...") makes
  // its first word no client. Identity and user never hold ": " (a user name has no colon),
  // so such a line is left to the reader of lines behind a syslog header.
  if (br - sp > 5 &&
      std::string_view(sp, static_cast<size_t>(br - sp)).find(": ") != std::string_view::npos)
    return false;
  if (!read_ncsa_time(br + 1, cache, r)) return false;
  if (br[27] != ']' || br[28] != ' ' || br[29] != '"') return false;
  // The request ends at the quote that is followed by a status code; a request holding a
  // quote thus stays whole. A quote the server escaped (an odd number of backslashes before
  // it) is part of the request even when what follows looks like a status and a byte count,
  // so that a client cannot make its request be read with a status of its choice.
  const char* req = br + 30;
  const char* q = req;
  for (;;) {
    q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
    if (q == nullptr || end - q < 5) return false;
    if (q[1] == ' ' && is_digit(q[2]) && is_digit(q[3]) && is_digit(q[4]) &&
        (end - q == 5 || q[5] == ' ')) {
      const char* b = q;
      while (b > req && b[-1] == '\\') --b;
      if ((q - b) % 2 == 0) break;
    }
    ++q;
  }
  // "METHOD URL PROTOCOL"; a request that was not HTTP at all (often logged as "-") is still a
  // request, with no method and that text as its URL.
  const char* m = find_byte(req, q, ' ');
  const char* url = req;
  if (m == q) {
    r->method = std::string_view();
  } else {
    r->method = std::string_view(req, static_cast<size_t>(m - req));
    url = m + 1;
  }
  const char* url_end = url;
  while (url_end < q && *url_end != ' ' && *url_end != '?') ++url_end;
  r->url = std::string_view(url, static_cast<size_t>(url_end - url));
  r->status = (q[2] - '0') * 100 + (q[3] - '0') * 10 + (q[4] - '0');
  if (end - q == 5) return false;  // no byte count
  // The byte count: digits (at most 19, so that it cannot overflow), or "-" for none.
  const char* b = q + 6;
  const char* be = b;
  uint64_t bytes = 0;
  if (be < end && *be == '-') {
    ++be;
  } else {
    while (be < end && is_digit(*be)) {
      bytes = bytes * 10 + static_cast<uint64_t>(*be - '0');
      ++be;
    }
    if (be == b || be - b > 19) return false;
  }
  if (be != end && *be != ' ') return false;
  r->bytes = bytes;
  r->format =
      (be != end && end - be >= 2 && be[1] == '"') ? line_format::combined : line_format::common;
  return true;
}

namespace {

// What the analyzer reads from a W3C column.
enum w3c_role : uint8_t { k_other, k_date, k_time, k_client, k_method, k_uri, k_status, k_bytes };

// The set bits of v (without a call, where the compiler may not assume a popcount
// instruction).
inline int count_bits(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

inline w3c_role role_of_column(const w3c_layout& l, int index) {
  if (index == l.date) return k_date;
  if (index == l.time) return k_time;
  if (index == l.client) return k_client;
  if (index == l.method) return k_method;
  if (index == l.uri_stem) return k_uri;
  if (index == l.uri && l.uri_stem < 0) return k_uri;
  if (index == l.status) return k_status;
  if (index == l.bytes) return k_bytes;
  return k_other;
}

// Bit k set when p[k] is a column separator (a space or a tab), for the 16 bytes at p. Columns
// are found sixteen bytes at a time: a W3C line is long (user agents, referrers) and most of
// its bytes are in columns the analyzer does not read.
inline uint32_t separator_mask(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hit =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')));
  return static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<uint32_t>(p[k] == ' ' || p[k] == '\t') << k;
  return mask;
#endif
}

// True when the ten bytes of a "yyyy-mm-dd" date at a and b are equal (two loads each, not a
// call of memcmp: every line compares its date with the one before).
inline bool same_date(const char* a, const char* b) {
  uint64_t x, y;
  uint16_t u, v;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  std::memcpy(&u, a + 8, 2);
  std::memcpy(&v, b + 8, 2);
  return x == y && u == v;
}

// Bit k set when p[k] is a separator, for the 64 bytes at p.
inline uint64_t separator_mask64(const char* p) {
  return uint64_t{separator_mask(p)} | uint64_t{separator_mask(p + 16)} << 16 |
         uint64_t{separator_mask(p + 32)} << 32 | uint64_t{separator_mask(p + 48)} << 48;
}

// The separators of the bytes [base, base + 64) of the n bytes at p (fewer at the end), without
// reading outside them.
inline uint64_t separators_at(const char* p, size_t n, size_t base) {
  if (base + 64 <= n) return separator_mask64(p + base);
  if (n >= 64) return separator_mask64(p + n - 64) >> (base + 64 - n);
  char chunk[64] = {};
  std::memcpy(chunk, p + base, n - base);
  return separator_mask64(chunk);
}

}  // namespace

bool parse_w3c_fields(std::string_view fields, w3c_layout* layout) {
  *layout = w3c_layout{};
  int index = 0;
  size_t i = 0;
  while (i < fields.size()) {
    while (i < fields.size() && (fields[i] == ' ' || fields[i] == '\t')) ++i;
    if (i >= fields.size()) break;
    size_t j = i;
    while (j < fields.size() && fields[j] != ' ' && fields[j] != '\t') ++j;
    const std::string_view name = fields.substr(i, j - i);
    if (name == "date")
      layout->date = index;
    else if (name == "time")
      layout->time = index;
    else if (name == "c-ip")
      layout->client = index;
    else if (name == "cs-method")
      layout->method = index;
    else if (name == "cs-uri-stem")
      layout->uri_stem = index;
    else if (name == "cs-uri")
      layout->uri = index;
    else if (name == "sc-status")
      layout->status = index;
    else if (name == "sc-bytes")
      layout->bytes = index;
    else if (name == "c-dns" && layout->client < 0)
      layout->client = index;
    ++index;
    i = j;
  }
  layout->field_count = index;
  layout->last_used = std::max({layout->date, layout->time, layout->client, layout->method,
                                layout->uri_stem, layout->uri, layout->status, layout->bytes});
  layout->valid = layout->status >= 0 && (layout->uri_stem >= 0 || layout->uri >= 0);
  for (int k : {layout->date, layout->time, layout->client, layout->method, layout->uri_stem,
                layout->uri, layout->status, layout->bytes}) {
    if (k < 0) continue;
    const w3c_role role = role_of_column(*layout, k);
    if (role == k_other) continue;  // cs-uri beside cs-uri-stem
    int at = layout->read_count++;
    for (; at > 0 && layout->read_columns[at - 1] > k; --at) {
      layout->read_columns[at] = layout->read_columns[at - 1];
      layout->read_roles[at] = layout->read_roles[at - 1];
    }
    layout->read_columns[at] = k;
    layout->read_roles[at] = role;
  }
  return layout->valid;
}

bool parse_w3c_line(std::string_view line, const w3c_layout& layout, date_cache* cache,
                    log_record* r) {
  r->host = std::string_view("-");
  r->method = std::string_view();
  r->bytes = 0;
  r->has_time = false;
  r->offset_seconds = 0;
  r->format = line_format::w3c;
  const size_t n = line.size();
  if (n == 0) return false;
  const char* p = line.data();
  // Columns are separated by single spaces or tabs: n separators make n + 1 columns, empty
  // ones included.
  const char* column_at[8];
  size_t column_size[8];
  unsigned have = 0;  // bit per w3c_role
  int index = 0;      // separators seen: the number of the column being read
  size_t start = 0;   // where it starts
  int next = 0;       // of layout.read_columns
  int want = layout.read_count > 0 ? layout.read_columns[0] : -1;
  bool counting = false;  // past the last column read: only separators are counted
  const auto take = [&](size_t end) {
    const unsigned role = layout.read_roles[next];
    column_at[role] = p + start;
    column_size[role] = end - start;
    have |= 1u << role;
    ++next;
    want = next < layout.read_count ? layout.read_columns[next] : -1;
  };
  for (size_t base = 0; base < n; base += 64) {
    uint64_t mask = separators_at(p, n, base);
    if (counting) {
      index += count_bits(mask);
      continue;
    }
    while (mask != 0) {
      const size_t end = base + static_cast<size_t>(std::countr_zero(mask));
      mask &= mask - 1;
      if (index == want) {
        take(end);
        if (want < 0) {
          counting = true;
          index += 1 + count_bits(mask);
          break;
        }
      }
      ++index;
      start = end + 1;
    }
  }
  // An empty last column (the line ends in a separator) is counted but left unread: its field
  // keeps its default (a host of "-", no byte count).
  if (!counting && index == want && start < n) take(n);
  ++index;  // the column after the last separator
  const auto column = [&](w3c_role role) {
    return (have >> role & 1) != 0 ? std::string_view(column_at[role], column_size[role])
                                   : std::string_view();
  };
  const std::string_view date = column(k_date), time = column(k_time), status = column(k_status),
                         bytes = column(k_bytes);
  const std::string_view uri =
      (have >> k_uri & 1) != 0 ? drop_query(column(k_uri)) : std::string_view();
  if ((have >> k_client & 1) != 0) r->host = column(k_client);
  if ((have >> k_method & 1) != 0) r->method = column(k_method);
  const bool have_bytes = (have >> k_bytes & 1) != 0;
  if (index != layout.field_count) return false;
  if (!read_status(status, &r->status) || uri.empty()) return false;
  r->url = uri;
  if (have_bytes && !read_bytes(bytes, &r->bytes)) return false;
  if (!date.empty() && !time.empty()) {
    // date "yyyy-mm-dd", time "HH:MM:SS" with optional fraction; both in UTC. A date equal to
    // the one before was checked then.
    if (date.size() != 10 || time.size() < 8) return false;
    int64_t days;
    if (cache->valid && same_date(cache->text, date.data()) && cache->text[10] == 'w') {
      days = cache->days;
    } else {
      if (!all_digits(date.data(), 4) || date[4] != '-' || date[7] != '-' || !is_digit(date[5]) ||
          !is_digit(date[6]) || !is_digit(date[8]) || !is_digit(date[9]))
        return false;
      const int64_t year = two_digits(date.data()) * 100 + two_digits(date.data() + 2);
      const int month = two_digits(date.data() + 5), day = two_digits(date.data() + 8);
      if (!days_in_range(year, month, day)) return false;
      days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
      std::memcpy(cache->text, date.data(), 10);
      cache->text[10] = 'w';  // never equal to the 11th byte of an NCSA date, which is a digit
      cache->days = days;
      cache->valid = true;
    }
    int clock;
    if (!read_clock(time.data(), &clock) || (time.size() > 8 && time[8] != '.')) return false;
    r->has_time = true;
    r->local_seconds = days * 86400 + clock;
  }
  return true;
}

namespace {

std::string_view without_byte_order_mark(std::string_view line) {
  if (line.starts_with(k_byte_order_mark)) line.remove_prefix(k_byte_order_mark.size());
  return line;
}

}  // namespace

bool is_fields_directive(std::string_view line) {
  return without_byte_order_mark(line).starts_with("#Fields:");
}

bool read_fields_directive(std::string_view line, w3c_layout* layout) {
  if (!is_fields_directive(line)) return false;
  parse_w3c_fields(without_byte_order_mark(line).substr(8), layout);
  return true;
}

size_t find_fields_directive(std::string_view text) {
  // Directives are rare: look for '#' and check that it begins a line.
  size_t from = 0;
  while (from < text.size()) {
    const void* h = std::memchr(text.data() + from, '#', text.size() - from);
    if (h == nullptr) return std::string_view::npos;
    const size_t at = static_cast<size_t>(static_cast<const char*>(h) - text.data());
    if ((at == 0 || text[at - 1] == '\n') && is_fields_directive(text.substr(at))) return at;
    const size_t line_start = at - k_byte_order_mark.size();
    if (at >= k_byte_order_mark.size() && (line_start == 0 || text[line_start - 1] == '\n') &&
        text.substr(line_start).starts_with(k_byte_order_mark) &&
        is_fields_directive(text.substr(line_start)))
      return line_start;
    from = at + 1;
  }
  return std::string_view::npos;
}
