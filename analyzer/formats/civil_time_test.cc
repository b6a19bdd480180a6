#include "analyzer/formats/civil_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct date_case {
  int64_t year;
  unsigned month, day;
  int64_t days;
};

TEST(CivilTime, DaysFromCivilAndBack) {
  const std::vector<date_case> cases = {
      {1970, 1, 1, 0},     {1969, 12, 31, -1},  {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
      {2024, 1, 5, 19727}, {2100, 3, 1, 47541}, {1900, 3, 1, -25508}, {1600, 1, 1, -135140},
  };
  for (const date_case& c : cases) {
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month;
    int64_t y;
    unsigned m, d;
    civil_from_days(c.days, &y, &m, &d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(CivilTime, FloorDivision) {
  EXPECT_EQ(floor_div(7, 2), 3);
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(-8, 2), -4);
  EXPECT_EQ(floor_div(0, 5), 0);
  EXPECT_EQ(floor_div(-1, 86400), -1);
}

struct format_case {
  int64_t local;
  int32_t offset;
  std::string iso, readable;
};

TEST(CivilTime, Formats) {
  const std::vector<format_case> cases = {
      {1704448801, 7200, "2024-01-05T10:00:01+02:00", "2024-01-05 10:00:01 +0200"},
      {1709335800, -19800, "2024-03-01T23:30:00-05:30", "2024-03-01 23:30:00 -0530"},
      {0, 0, "1970-01-01T00:00:00+00:00", "1970-01-01 00:00:00 +0000"},
      {-1, 0, "1969-12-31T23:59:59+00:00", "1969-12-31 23:59:59 +0000"},
  };
  for (const format_case& c : cases) {
    std::string iso, readable;
    append_iso8601(&iso, c.local, c.offset);
    append_readable_time(&readable, c.local, c.offset);
    EXPECT_EQ(iso, c.iso);
    EXPECT_EQ(readable, c.readable);
  }
  std::string d;
  append_duration(&d, 100);
  EXPECT_EQ(d, "00:01:40");
  d.clear();
  append_duration(&d, 2 * 86400 + 3 * 3600 + 4 * 60 + 5);
  EXPECT_EQ(d, "2 d 03:04:05");
}

}  // namespace
