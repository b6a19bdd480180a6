#include "analyzer/formats/log_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each view of a parsed record must lie inside the line.
bool inside(std::string_view part, std::string_view line) {
  if (part.empty()) return true;
  return part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size();
}

struct ncsa_case {
  std::string line;
  std::string host, url, method;
  int status;
  uint64_t bytes;
  line_format format;
  int64_t local_seconds;
  int32_t offset;
};

TEST(ParseNcsaLine, ReadsCommonAndCombinedLines) {
  // 2024-01-05 10:00:01 on the wall clock is 1704448801 local seconds.
  const std::vector<ncsa_case> cases = {
      {"192.0.2.1 - - [05/Jan/2024:10:00:01 +0000] \"GET /index.html HTTP/1.1\" 200 1000",
       "192.0.2.1", "/index.html", "GET", 200, 1000, line_format::common, 1704448801, 0},
      {"host.example - frank [05/Jan/2024:10:00:01 +0200] \"GET /a?b=c HTTP/1.0\" 304 -",
       "host.example", "/a", "GET", 304, 0, line_format::common, 1704448801, 7200},
      {"10.0.0.1 - - [01/Mar/2024:23:30:00 -0530] \"POST /form HTTP/1.1\" 302 12 \"-\" \"UA\"",
       "10.0.0.1", "/form", "POST", 302, 12, line_format::combined, 1709335800, -19800},
      {"::1 - - [29/Feb/2000:00:00:00 +0000] \"-\" 400 0", "::1", "-", "", 400, 0,
       line_format::common, 951782400, 0},
      // A quote inside the request does not end it; only the one before the status does.
      {"h - - [05/Jan/2024:10:00:01 +0000] \"GET /q\\\"x\" HTTP/1.1\" 404 7 \"r\" \"a\"", "h",
       "/q\\\"x\"", "GET", 404, 7, line_format::combined, 1704448801, 0},
      // A quote escaped with a backslash (as servers log a quote sent in the request) never
      // ends the request, even when a status and a byte count follow it; an escaped backslash
      // before the closing quote leaves that quote closing.
      {"h - - [05/Jan/2024:10:00:01 +0000] \"GET /a\\\" 200 1 \\\"x HTTP/1.1\" 404 0", "h",
       "/a\\\"", "GET", 404, 0, line_format::common, 1704448801, 0},
      {"h - - [05/Jan/2024:10:00:01 +0000] \"GET /b\\\\\" 200 7", "h", "/b\\\\", "GET", 200, 7,
       line_format::common, 1704448801, 0},
      {"h - - [05/Jan/2024:10:00:01 +0000] \"GET /x HTTP/1.1\" 500 9999999999999999999", "h", "/x",
       "GET", 500, 9999999999999999999ull, line_format::common, 1704448801, 0},
  };
  for (const ncsa_case& c : cases) {
    log_record r;
    date_cache cache;
    ASSERT_TRUE(parse_ncsa_line(c.line, &cache, &r)) << c.line;
    EXPECT_EQ(r.host, c.host) << c.line;
    EXPECT_EQ(r.url, c.url) << c.line;
    EXPECT_EQ(r.method, c.method) << c.line;
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.bytes, c.bytes) << c.line;
    EXPECT_EQ(r.format, c.format) << c.line;
    EXPECT_TRUE(r.has_time);
    EXPECT_EQ(r.local_seconds, c.local_seconds) << c.line;
    EXPECT_EQ(r.offset_seconds, c.offset) << c.line;
    EXPECT_TRUE(inside(r.host, c.line) && inside(r.url, c.line) && inside(r.method, c.line));
  }
}

TEST(ParseNcsaLine, RefusesMalformedLines) {
  const std::vector<std::string> lines = {
      "",
      "this is not a log line",
      "h - - [35/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 10",   // day 35
      "h - - [29/Feb/2023:10:00:01 +0000] \"GET / HTTP/1.1\" 200 10",   // not a leap year
      "h - - [05/Jxn/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 10",   // month
      "h - - [05/Jan/2024:24:00:01 +0000] \"GET / HTTP/1.1\" 200 10",   // hour
      "h - - [05/Jan/2024:10:00:01 0000] \"GET / HTTP/1.1\" 200 10",    // zone sign
      "h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 abc",  // bytes
      "h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 2000 20",  // status
      "h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200",      // no bytes
      "h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1 200 10",     // no closing quote
      "h - - [05/Jan/2024:10:00:01 +0000]",
      " - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 10",  // no host
      "h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 123456789012345678901",
  };
  for (const std::string& line : lines) {
    log_record r;
    date_cache cache;
    EXPECT_FALSE(parse_ncsa_line(line, &cache, &r)) << line;
  }
}

TEST(ParseNcsaLine, DateCacheNeverMixesDates) {
  date_cache cache;
  log_record a, b;
  ASSERT_TRUE(
      parse_ncsa_line("h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 1", &cache, &a));
  ASSERT_TRUE(
      parse_ncsa_line("h - - [06/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 1", &cache, &b));
  EXPECT_EQ(b.local_seconds - a.local_seconds, 86400);
  ASSERT_TRUE(
      parse_ncsa_line("h - - [06/Jan/2024:10:00:02 +0000] \"GET / HTTP/1.1\" 200 1", &cache, &a));
  EXPECT_EQ(a.local_seconds - b.local_seconds, 1);
}

TEST(ParseW3cFields, FindsTheColumns) {
  w3c_layout l;
  ASSERT_TRUE(parse_w3c_fields(" date time c-ip cs-method cs-uri-stem sc-status sc-bytes", &l));
  EXPECT_EQ(l.field_count, 7);
  EXPECT_EQ(l.date, 0);
  EXPECT_EQ(l.time, 1);
  EXPECT_EQ(l.client, 2);
  EXPECT_EQ(l.method, 3);
  EXPECT_EQ(l.uri_stem, 4);
  EXPECT_EQ(l.status, 5);
  EXPECT_EQ(l.bytes, 6);
  EXPECT_FALSE(parse_w3c_fields(" date time c-ip sc-bytes", &l));  // no status, no URL
  EXPECT_FALSE(l.valid);
  EXPECT_FALSE(parse_w3c_fields(" date time sc-status", &l));
  EXPECT_TRUE(parse_w3c_fields(" cs-uri sc-status", &l));
  EXPECT_EQ(l.uri, 0);
}

struct w3c_case {
  std::string line;
  bool ok;
  std::string host, url, method;
  int status;
  uint64_t bytes;
  bool has_time;
  int64_t local_seconds;
};

TEST(ParseW3cLine, ReadsLinesUnderTheLayout) {
  w3c_layout layout;
  ASSERT_TRUE(
      parse_w3c_fields(" date time c-ip cs-method cs-uri-stem sc-status sc-bytes", &layout));
  const std::vector<w3c_case> cases = {
      {"2024-02-10 08:00:01 203.0.113.5 GET /default.htm 200 5120", true, "203.0.113.5",
       "/default.htm", "GET", 200, 5120, true, 1707552001},
      {"2024-02-10 08:00:01.250 203.0.113.5 GET /a?x 304 -", true, "203.0.113.5", "/a", "GET", 304,
       0, true, 1707552001},
      {"2024-02-10 08:00:01 203.0.113.5 GET /default.htm 200", false, "", "", "", 0, 0, false,
       0},  // a column missing
      {"2024-02-10 08:00:01 203.0.113.5 GET /default.htm 200 5120 9", false, "", "", "", 0, 0,
       false, 0},  // one too many
      {"2024-02-30 08:00:01 203.0.113.5 GET /x 200 1", false, "", "", "", 0, 0, false, 0},
      {"2024-02-10 08:61:01 203.0.113.5 GET /x 200 1", false, "", "", "", 0, 0, false, 0},
      {"2024-02-10 08:00:01 203.0.113.5 GET /x 20 1", false, "", "", "", 0, 0, false, 0},
      {"2024-02-10 08:00:01 203.0.113.5 GET /x 200 1k", false, "", "", "", 0, 0, false, 0},
      // An empty last column is no byte count (an empty one inside the line is a bad one).
      {"2024-02-10 08:00:01 203.0.113.5 GET /x 200 ", true, "203.0.113.5", "/x", "GET", 200, 0,
       true, 1707552001},
  };
  for (const w3c_case& c : cases) {
    log_record r;
    date_cache cache;
    const bool ok = parse_w3c_line(c.line, layout, &cache, &r);
    ASSERT_EQ(ok, c.ok) << c.line;
    if (!ok) continue;
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.has_time, c.has_time);
    EXPECT_EQ(r.local_seconds, c.local_seconds);
    EXPECT_EQ(r.offset_seconds, 0);  // W3C times are UTC
    EXPECT_EQ(r.format, line_format::w3c);
    EXPECT_TRUE(inside(r.host, c.line) && inside(r.url, c.line) && inside(r.method, c.line));
  }
}

TEST(ParseW3cLine, ColumnsAfterTheLastOneReadAreCountedToo) {
  w3c_layout layout;
  ASSERT_TRUE(
      parse_w3c_fields(" cs-uri-stem sc-status cs(User-Agent) cs(Referer) time-taken", &layout));
  EXPECT_EQ(layout.last_used, 1);
  struct count_case {
    std::string line;
    bool ok;
  };
  const std::vector<count_case> cases = {
      {"/a 200 Mozilla/5.0 - 15", true},    {"/a 200 Mozilla/5.0 -", false},  // a column short
      {"/a 200 Mozilla/5.0 - 15 9", false},                                   // one too many
      {"/a 200 Mozilla/5.0 - 15 ", false},  // a separator at the end: an empty column
      {"/a 200 Mozilla/5.0\t- 15", true},   // tabs separate too
      {"/a 200 Mozilla/5.0  15", true},     // an empty column between two separators
  };
  for (const count_case& c : cases) {
    log_record r;
    date_cache cache;
    EXPECT_EQ(parse_w3c_line(c.line, layout, &cache, &r), c.ok) << c.line;
  }
}

// The date of a W3C line, kept for the next line, must not pass for an NCSA date that spells
// the same bytes: "2024-01-05w" is no NCSA date, whatever line came before.
TEST(ParseNcsaLine, AW3cDateBeforeItIsNoNcsaDate) {
  w3c_layout layout;
  ASSERT_TRUE(parse_w3c_fields(" date time c-ip cs-uri-stem sc-status", &layout));
  date_cache cache;
  log_record w3c;
  ASSERT_TRUE(parse_w3c_line("2024-01-05 10:00:00 192.0.2.1 /a 200", layout, &cache, &w3c));
  log_record r;
  EXPECT_FALSE(parse_ncsa_line("h - - [2024-01-05w:10:00:06 +0000] \"GET /b\" 404 2", &cache, &r));
}

// Columns are found sixteen bytes at a time: every column at every offset from a chunk's start,
// empty columns, tabs, a line of any length, and columns past the 64th all read the same.
TEST(ParseW3cLine, ColumnsAtEveryOffsetAndPosition) {
  for (int fillers : {0, 1, 3, 70}) {
    for (size_t pad = 0; pad < 40; ++pad) {
      // Filler columns of growing lengths (some empty) before and between the columns read.
      std::string fields = " ", line;
      const auto filler = [&](int k) {
        fields += "x-" + std::to_string(k) + " ";
        line += std::string((pad + static_cast<size_t>(k)) % 19, 'f') + (k % 3 == 0 ? "\t" : " ");
      };
      for (int k = 0; k < fillers; ++k) filler(k);
      fields += "date time c-ip ";
      line += "2024-02-10 08:00:01 " + std::string(pad, '9') + " ";
      for (int k = 0; k < fillers; ++k) filler(100 + k);
      fields += "cs-method cs-uri-stem sc-status sc-bytes cs(User-Agent)";
      line += "GET /" + std::string(pad, 'p') + "?q 404 " + std::to_string(pad) + " agent/" +
              std::string(pad, 'a');
      w3c_layout layout;
      ASSERT_TRUE(parse_w3c_fields(fields, &layout));
      log_record r;
      date_cache cache;
      ASSERT_TRUE(parse_w3c_line(line, layout, &cache, &r)) << line;
      EXPECT_EQ(std::string(pad, '9'), r.host) << line;
      EXPECT_EQ("/" + std::string(pad, 'p'), r.url) << line;
      EXPECT_EQ("GET", r.method) << line;
      EXPECT_EQ(404, r.status) << line;
      EXPECT_EQ(pad, r.bytes) << line;
      EXPECT_EQ(1707552001, r.local_seconds) << line;
      EXPECT_FALSE(parse_w3c_line(line + " extra", layout, &cache, &r)) << line;
      EXPECT_FALSE(parse_w3c_line(line.substr(0, line.rfind(' ')), layout, &cache, &r)) << line;
    }
  }
}

TEST(ParseW3cLine, WithoutDateOrClientStillARequest) {
  w3c_layout layout;
  ASSERT_TRUE(parse_w3c_fields(" cs-uri sc-status", &layout));
  log_record r;
  date_cache cache;
  ASSERT_TRUE(parse_w3c_line("/p?q=1 404", layout, &cache, &r));
  EXPECT_EQ(r.url, "/p");
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.has_time);
  EXPECT_EQ(r.host, "-");
}

TEST(FieldsDirective, FoundOnlyAtTheStartOfALine) {
  struct directive_case {
    const char* text;
    size_t at;
  };
  const directive_case cases[] = {
      {"#Fields: date time", 0},
      {"a\n#Fields: x\n", 2},
      {"#Version: 1.0\n#Fields: x", 14},
      {"a #Fields: x\n", std::string_view::npos},  // not at a line start
      {"#fields: x\n", std::string_view::npos},    // the name is case-sensitive
      {"#Fields", std::string_view::npos},
      {"", std::string_view::npos},
  };
  for (const directive_case& c : cases) EXPECT_EQ(c.at, find_fields_directive(c.text)) << c.text;

  w3c_layout layout;
  EXPECT_FALSE(read_fields_directive("#Software: x", &layout));
  EXPECT_FALSE(layout.valid);
  EXPECT_TRUE(read_fields_directive("#Fields: cs-uri-stem sc-status", &layout));
  EXPECT_TRUE(layout.valid);
  EXPECT_EQ(1, layout.status);
}

}  // namespace
