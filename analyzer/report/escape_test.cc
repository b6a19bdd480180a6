/*
 * Runs fixed inputs through the escaping functions and compares whole output strings. In the table
 * test each input is written to three fresh strings, one each for display, HTML and JSON, and
 * html_escaped must agree with append_html_escaped. A second test covers the variant that keeps
 * line feeds.
 */
#include "analyzer/report/escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows fill this by position, so the order of the fields matters. The json text includes its
// surrounding quotes.
struct escape_case {
  std::string input, display, html, json;
};

TEST(Escape, TableOfHostileTexts) {
  // The input with a NUL passes its length, 5, because a string built from the bare literal would
  // end at the NUL. The C1 input is split after \x9b since a hex escape takes every hex digit that
  // follows, here the 3 and 1 of "31mb".
  const std::vector<escape_case> cases = {
      {"plain /index.html", "plain /index.html", "plain /index.html", "\"plain /index.html\""},
      {"<script>&\"'", "<script>&\"'", "&lt;script&gt;&amp;&quot;&#39;",
       "\"\\u003cscript\\u003e\\u0026\\\"'\""},
      {"a\x1b[31m\x07z", "a\\x1b[31m\\x07z", "a\\x1b[31m\\x07z", "\"a\\u001b[31m\\u0007z\""},
      {"tab\tnl\ncr\r", "tab\\x09nl\\x0acr\\x0d", "tab\\x09nl\\x0acr\\x0d",
       "\"tab\\u0009nl\\u000acr\\u000d\""},
      {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x", "\"nul\\u0000x\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Invalid UTF-8: a lone continuation byte, an overlong form, a surrogate, a cut sequence.
      {"\x80", "\\x80", "\\x80", "\"\xef\xbf\xbd\""},
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"x\xe2\x82", "x\\xe2\\x82", "x\\xe2\\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\x7f", "\\x7f", "\\x7f", "\"\\u007f\""},
      // The C1 controls U+0080..U+009F are valid UTF-8, but a terminal may take U+009B as the
      // start of an escape sequence, as it takes ESC [.
      {"a\xc2\x9b"
       "31mb\xc2\x85\xc2\xa0",
       "a\\xc2\\x9b31mb\\xc2\\x85\xc2\xa0", "a\\xc2\\x9b31mb\\xc2\\x85\xc2\xa0",
       "\"a\\u009b31mb\\u0085\xc2\xa0\""},
      {"back\\slash", "back\\slash", "back\\slash", "\"back\\\\slash\""},
  };
  for (const escape_case& c : cases) {
    std::string display, html, json;
    append_display_text(&display, c.input);
    append_html_escaped(&html, c.input);
    append_json_string(&json, c.input);
    EXPECT_EQ(display, c.display) << c.input;
    EXPECT_EQ(html, c.html) << c.input;
    EXPECT_EQ(html_escaped(c.input), c.html) << c.input;
    EXPECT_EQ(json, c.json) << c.input;
  }
}

// The input splits into "a<b", an empty piece, "c&d" and a last empty piece, so blank lines and
// the final line feed come out neither lost nor doubled.
TEST(Escape, LinesKeepTheirLineFeeds) {
  std::string out;
  append_html_escaped_lines(&out, "a<b\n\nc&d\n");
  EXPECT_EQ(out, "a&lt;b\n\nc&amp;d\n");
}

}  // namespace
