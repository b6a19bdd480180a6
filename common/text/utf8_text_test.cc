#include "common/text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct utf8_case {
  const char* label;
  std::string bytes;
};

TEST(IsValidUtf8, AcceptsEveryScriptInItsShortestForm) {
  const utf8_case cases[] = {
      {.label = "empty", .bytes = ""},
      {.label = "ASCII with quotes", .bytes = "C:\\logs\\\"a b\".log"},
      {.label = "Latin", .bytes = "caf\xc3\xa9.log"},
      {.label = "Cyrillic", .bytes = "\xd0\x96\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb\xd1\x8b"},
      {.label = "CJK", .bytes = "\xe6\x97\xa5\xe5\xbf\x97"},
      {.label = "emoji outside the BMP", .bytes = "\xf0\x9f\x93\x8a"},
      {.label = "first three-byte form", .bytes = "\xe0\xa0\x80"},
      {.label = "last before the surrogates", .bytes = "\xed\x9f\xbf"},
      {.label = "first after the surrogates", .bytes = "\xee\x80\x80"},
      {.label = "U+10FFFF", .bytes = "\xf4\x8f\xbf\xbf"},
  };
  for (const utf8_case& c : cases) EXPECT_TRUE(is_valid_utf8(c.bytes)) << c.label;
}

TEST(IsValidUtf8, RefusesLegacyCodePagesAndBrokenSequences) {
  const utf8_case cases[] = {
      {.label = "windows-1252 e acute", .bytes = "caf\xe9.log"},
      {.label = "Shift_JIS with a backslash trail byte", .bytes = "\x95\x5c.log"},
      {.label = "Shift_JIS lead byte before a quote", .bytes = "\x83\"x"},
      {.label = "lone continuation byte",
       .bytes = "a\x80"
                "b"},
      {.label = "cut short at the end", .bytes = "caf\xc3"},
      {.label = "cut short by ASCII", .bytes = "\xe6\x97x"},
      {.label = "emoji cut short", .bytes = "\xf0\x9f\x93"},
      {.label = "overlong slash", .bytes = "\xc0\xaf"},
      {.label = "overlong C1", .bytes = "\xc1\xbf"},
      {.label = "overlong three bytes", .bytes = "\xe0\x80\xaf"},
      {.label = "overlong four bytes", .bytes = "\xf0\x80\x80\xaf"},
      {.label = "surrogate", .bytes = "\xed\xa0\x80"},
      {.label = "past U+10FFFF", .bytes = "\xf4\x90\x80\x80"},
      {.label = "F5", .bytes = "\xf5\x80\x80\x80"},
      {.label = "FF", .bytes = "\xff"},
  };
  for (const utf8_case& c : cases) EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.label;
}

}  // namespace
