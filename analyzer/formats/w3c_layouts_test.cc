#include "analyzer/formats/w3c_layouts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ncsa(const std::string& host, const std::string& time, const std::string& request,
                 int status, const std::string& bytes) {
  return host + " - - [" + time + " +0100] \"" + request + "\" " + std::to_string(status) + " " +
         bytes + " \"-\" \"UA\"\n";
}

TEST(W3cLayouts, LayoutAndZoneSearch) {
  const std::string text =
      "#Fields: cs-uri sc-status\n/a 200\n#Fields: date time cs-uri-stem sc-status\n";
  w3c_layout layout;
  ASSERT_TRUE(find_last_layout(text, &layout));
  EXPECT_EQ(layout.field_count, 4);
  w3c_layout untouched;
  EXPECT_FALSE(find_last_layout("x #Fields: a b\n", &untouched));  // not at a line start
  EXPECT_FALSE(untouched.valid);
  int32_t zone = 0;
  EXPECT_TRUE(
      first_zone_offset("junk\n" + ncsa("h", "01/Jan/2024:00:00:00", "GET / HTTP/1.0", 200, "1"),
                        w3c_layout{}, &zone));
  EXPECT_EQ(zone, 3600);
  EXPECT_FALSE(first_zone_offset("junk\nmore junk\n", w3c_layout{}, &zone));
}

}  // namespace
