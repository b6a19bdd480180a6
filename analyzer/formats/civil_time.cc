#include "analyzer/formats/civil_time.h"

#include <cstdio>

// Howard Hinnant's days_from_civil / civil_from_days, valid for every int64 year we meet.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (m <= 2);
  *month = m;
  *day = d;
}

namespace {

void append_parts(std::string* out, int64_t local_seconds, int32_t offset_seconds, bool iso,
                  bool with_zone = true) {
  const int64_t days = floor_div(local_seconds, 86400);
  const int64_t rest = local_seconds - days * 86400;
  int64_t y;
  unsigned mo, d;
  civil_from_days(days, &y, &mo, &d);
  const char sign = offset_seconds < 0 ? '-' : '+';
  const int32_t off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char buf[80];
  const int size =
      std::snprintf(buf, sizeof buf,
                    iso ? "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d"
                        : "%04lld-%02u-%02u %02d:%02d:%02d %c%02d%02d",
                    static_cast<long long>(y), mo, d, static_cast<int>(rest / 3600),
                    static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), sign,
                    static_cast<int>(off / 3600), static_cast<int>(off / 60 % 60));
  // Both zone forms ("+hh:mm", " +hhmm") are six characters.
  out->append(buf, static_cast<size_t>(size) - (with_zone ? 0 : 6));
}

}  // namespace

void append_iso8601(std::string* out, int64_t local_seconds, int32_t offset_seconds) {
  append_parts(out, local_seconds, offset_seconds, true);
}

void append_readable_time(std::string* out, int64_t local_seconds, int32_t offset_seconds) {
  append_parts(out, local_seconds, offset_seconds, false);
}

void append_local_iso8601(std::string* out, int64_t local_seconds) {
  append_parts(out, local_seconds, 0, true, false);
}

void append_local_readable_time(std::string* out, int64_t local_seconds) {
  append_parts(out, local_seconds, 0, false, false);
}

void append_duration(std::string* out, int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[64];
  const long long days = seconds / 86400;
  const int rest = static_cast<int>(seconds % 86400);
  if (days > 0) {
    std::snprintf(buf, sizeof buf, "%lld d %02d:%02d:%02d", days, rest / 3600, rest / 60 % 60,
                  rest % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", rest / 3600, rest / 60 % 60, rest % 60);
  }
  out->append(buf);
}
