// Calendar arithmetic on the proleptic Gregorian calendar and the time formats of the report.
// Log lines carry their own zone offset, so nothing here consults the C library's time zone.
// "Local seconds" are seconds since 1970-01-01 00:00 on the wall clock of the log's zone, that
// is the UTC instant plus the zone offset.
#ifndef ANALYZER_FORMATS_CIVIL_TIME_H_
#define ANALYZER_FORMATS_CIVIL_TIME_H_

#include <cstdint>
#include <string>

// Days since 1970-01-01 of the date year/month/day (month 1..12, day 1..31; not validated).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// The date of `days` since 1970-01-01.
void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day);

// Floor division, for times before 1970.
inline int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Appends "YYYY-MM-DDTHH:MM:SS+hh:mm" (ISO 8601) for `local_seconds` in a zone
// `offset_seconds` east of UTC.
void append_iso8601(std::string* out, int64_t local_seconds, int32_t offset_seconds);

// Appends "YYYY-MM-DD HH:MM:SS +hhmm", the form used in text and HTML reports.
void append_readable_time(std::string* out, int64_t local_seconds, int32_t offset_seconds);

// The same two forms without an offset, for a log that gives no zone: the time on the
// server's clock, "YYYY-MM-DDTHH:MM:SS" and "YYYY-MM-DD HH:MM:SS".
void append_local_iso8601(std::string* out, int64_t local_seconds);
void append_local_readable_time(std::string* out, int64_t local_seconds);

// Appends a duration such as "2 d 03:04:05" or "00:01:40".
void append_duration(std::string* out, int64_t seconds);

#endif  // ANALYZER_FORMATS_CIVIL_TIME_H_
