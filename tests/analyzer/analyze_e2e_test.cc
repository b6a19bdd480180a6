// End to end: the built analyze program on the fixture logs, run as a user or the CGI program
// runs it; reports checked against answers worked out by hand from the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/testing/test_files.h"
#include "analyzer/testing/test_gzip.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// As a web server starts the analyzer, with a site whose logs are the fixtures and the scratch
// folders and whose reports go into the scratch folders; root is allowed, since the tests may
// run as root.
#ifdef _WIN32
const char k_list_separator = ';';
#else
const char k_list_separator = ':';
#endif
const std::vector<std::string> k_cgi_environment = {
    "GATEWAY_INTERFACE=CGI/1.1",
    std::string("ANALYZE_LOGS_DIR=") + ANALYZER_TESTDATA + k_list_separator + ANALYZER_SCRATCH_DIR,
    std::string("ANALYZE_REPORTS_DIR=") + ANALYZER_SCRATCH_DIR, "ANALYZE_ALLOW_ROOT=1"};

// Text as the tests compare it: with the platform's line ends (CR LF on Windows, where the
// analyzer writes text files and streams in text mode) read back as '\n'.
std::string with_line_feeds(std::string text) {
  const std::string end = page_line_end();
  if (end == "\n") return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, end.size(), end) == 0) {
      out += '\n';
      i += end.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

program_run analyze(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}) {
  fs::create_directories(ANALYZER_SCRATCH_DIR);
  program_run run = run_program(ANALYZE_PROGRAM, args, environment, "", ANALYZER_SCRATCH_DIR);
  run.output = with_line_feeds(run.output);
  run.errors = with_line_feeds(run.errors);
  return run;
}

// A file the analyzer wrote as text, with its line ends read back as '\n'.
std::string read_text(const std::string& path) { return with_line_feeds(read_file(path)); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of `key` in a JSON document: the text of the value that follows the first
// occurrence of "key": (an object, an array or a scalar).
std::string json_value(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = json.find(k);
  if (at == std::string::npos) return "<missing " + key + ">";
  size_t i = at + k.size();
  const size_t start = i;
  int depth = 0;
  bool in_string = false;
  for (; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;
      if (--depth == 0) {
        ++i;
        break;
      }
    } else if (c == ',' && depth == 0) {
      break;
    }
  }
  return json.substr(start, i - start);
}

// "name:hits" of each entry of a JSON list, in order.
std::vector<std::string> names_and_hits(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = list.find("{\"rank\":", at)) != std::string::npos) {
    const std::string entry = list.substr(at, list.find('}', at) - at + 1);
    std::string name = json_value(entry, "name");
    out.push_back(name.substr(1, name.size() - 2) + ":" + json_value(entry, "hits"));
    ++at;
  }
  return out;
}

// ---- figures worked out by hand from the fixtures ----

struct format_case {
  std::string log;
  std::string format;
  // counts
  std::string hits, s304, s302, s404, s500, urls, hosts, bytes;
  std::string cache;  // the whole "cache" object
  // the hours, all with -t h1
  std::string hour_buckets, hour_peak;
  std::vector<std::string> top_urls, top_hosts;  // -l c3h3
};

// common.log (zone -0500): 4 requests from 10.0.0.1 (2), .2 and .3 to /a (3) and /b?q=2
// (counted as /b); one 304 and one 404; 100 + 200 + 0 + 50 bytes. Its only 304 (to /a)
// follows a full answer of 100 bytes to /a; GETs answered 200 or 304: three.
// Hours 23:00 (2 hits), 00:00, 01:00.
//
// combined.log (zone +0200): 10 requests, 304s on lines 2, 7, 9 (3); 302 on line 5; 404 on
// line 4; 500 on line 8; URLs /index.html (5), /about.html (2, one with a query), /cgi-bin/x,
// /form, /missing; hosts .1 (4), .2 (2), .4 (2), .3, .5; bytes 1000 + 500 + 200 + 1200 + 300.
// Cache: GETs answered 200 (lines 1, 3, 6; line 10 is a HEAD) or 304 (3): 6; saved: line 2
// after /index.html's 1000, line 7 after its 1200, line 9 after /about.html's 500: 2700.
// Hours from 10:00 to 00:00 next day: 15 buckets, 10:00 with 6 hits.
//
// w3c.log (UTC; its #Fields: change after line 4 of data, to fewer columns in another order):
// 7 requests; /default.htm 4 (200 5120, 304, 200 5000, 500), /img/logo.png 2048,
// /login.aspx 302 150, /nothere.htm 404 1000; hosts .5 (3), .8 (2), .6, .7.
// Cache: one 304 after 5120; GETs answered 200 or 304: 4. Hours 08:00 (3), 09:00, 10:00 (3).
//
// odd_lines.log (zone +0100; CR LF line ends, an empty line 9, no line end after line 13): 12
// requests. Hosts: IPv6 ::1 (lines 3, 10-13: 5), 10.0.0.7 (5, 6, 8: 3), 2001:db8::1 (1, 4: 2),
// crawler.example.org (2, 7: 2). URLs: /a (1 with a query, 2, 8, 10, 11: 5), /c (12, 13), and
// once each /café (line 3, no protocol), - (line 4, request "-", status 408), /b and a byte
// 0xff (line 5, status 000), a URL of 2001 bytes (line 6, with a query, status 503, Combined),
// /a\" (line 7, whose request holds an escaped quote followed by " 200 1": status 404): 7.
// 304s: lines 2, 8 (a HEAD), 11, 12: 4. Bytes "-" on lines 2, 3; 1000 + 20 + 3000 + 700.
// Cache: GETs answered 200 (1, 3, 10, 13) or 304 (2, 11, 12): 7; saved: line 2 after /a's
// 1000, line 11 after its 3000, line 12 by /c's first full answer after it, 700: 4700.
// Hours 09:00 (3), 10:00 (3), 11:00 (none), 12:00 (5), 13:00 (1).
const std::vector<format_case> k_format_cases = {
    {"common.log",
     "NCSA Common",
     "4",
     "1",
     "0",
     "1",
     "0",
     "2",
     "3",
     "350",
     "{\"hits\":1,\"share\":0.333333,\"get_answered\":3,\"bytes_saved\":100}",
     "3",
     "{\"start\":\"2024-03-01T23:00:00-05:00\",\"hits\":2}",
     {"/a:3", "/b:1"},
     {"10.0.0.1:2", "10.0.0.2:1", "10.0.0.3:1"}},
    {"combined.log",
     "NCSA Combined",
     "10",
     "3",
     "1",
     "1",
     "1",
     "5",
     "5",
     "3200",
     "{\"hits\":3,\"share\":0.500000,\"get_answered\":6,\"bytes_saved\":2700}",
     "15",
     "{\"start\":\"2024-01-05T10:00:00+02:00\",\"hits\":6}",
     {"/index.html:5", "/about.html:2", "/cgi-bin/x:1"},
     {"192.0.2.1:4", "192.0.2.2:2", "192.0.2.4:2"}},
    {"w3c.log",
     "W3C Extended",
     "7",
     "1",
     "1",
     "1",
     "1",
     "4",
     "4",
     "13318",
     "{\"hits\":1,\"share\":0.250000,\"get_answered\":4,\"bytes_saved\":5120}",
     "3",
     "{\"start\":\"2024-02-10T08:00:00+00:00\",\"hits\":3}",
     {"/default.htm:4", "/img/logo.png:1", "/login.aspx:1"},
     {"203.0.113.5:3", "203.0.113.8:2", "203.0.113.6:1"}},
    {"odd_lines.log",
     "NCSA Common and NCSA Combined",
     "12",
     "4",
     "0",
     "1",
     "0",
     "7",
     "4",
     "4720",
     "{\"hits\":3,\"share\":0.428571,\"get_answered\":7,\"bytes_saved\":4700}",
     "5",
     "{\"start\":\"2024-04-07T12:00:00+01:00\",\"hits\":5}",
     {"/a:5", "/c:2", "-:1"},
     {"::1:5", "10.0.0.7:3", "2001:db8::1:2"}},
};

TEST(AnalyzeFormats, EveryItemOnEachFormat) {
  for (const format_case& c : k_format_cases) {
    const program_run run = analyze(
        {"--json", "-i", fixture(c.log), "-c", "hnrfeuokc", "-t", "h1", "-l", "c3h3", "-p", "ctl"});
    ASSERT_EQ(run.exit_status, 0) << c.log << ": " << run.errors;
    EXPECT_EQ(run.errors, "");
    const std::string& json = run.output;
    EXPECT_EQ(json_value(json, "format"), "\"" + c.format + "\"") << c.log;
    EXPECT_EQ(json_value(json, "requests"), c.hits) << c.log;
    EXPECT_EQ(json_value(json, "unreadable_lines"), "0") << c.log;
    const std::string counts = json_value(json, "counts");
    EXPECT_EQ(json_value(counts, "hits"), c.hits) << c.log;
    EXPECT_EQ(json_value(counts, "status_304"), c.s304) << c.log;
    EXPECT_EQ(json_value(counts, "status_302"), c.s302) << c.log;
    EXPECT_EQ(json_value(counts, "status_404"), c.s404) << c.log;
    EXPECT_EQ(json_value(counts, "status_500"), c.s500) << c.log;
    EXPECT_EQ(json_value(counts, "distinct_urls"), c.urls) << c.log;
    EXPECT_EQ(json_value(counts, "distinct_hosts"), c.hosts) << c.log;
    EXPECT_EQ(json_value(counts, "bytes"), c.bytes) << c.log;
    EXPECT_EQ(json_value(counts, "cache"), c.cache) << c.log;
    const std::string hours = json_value(json_value(json, "time"), "hours");
    EXPECT_EQ(json_value(hours, "width"), "1") << c.log;
    EXPECT_EQ(json_value(hours, "buckets"), c.hour_buckets) << c.log;
    EXPECT_EQ(json_value(hours, "peak"), c.hour_peak) << c.log;
    const std::string lists = json_value(json, "lists");
    EXPECT_EQ(names_and_hits(json_value(lists, "urls")), c.top_urls) << c.log;
    EXPECT_EQ(names_and_hits(json_value(lists, "hosts")), c.top_hosts) << c.log;
  }
}

TEST(AnalyzeFormats, GzipLogGivesTheSameReport) {
  const std::string dir = scratch_dir();
  for (const format_case& c : k_format_cases) {
    const std::string gz = dir + "/" + c.log + ".gz";
    write_file(gz, gzip_text(read_text(fixture(c.log))));
    const std::vector<std::string> items = {"-c", "hnrfeuokc", "-t", "s30m5h1", "-l", "c+0h+0"};
    std::vector<std::string> plain_args = {"--json", "-n", "site", "-i", fixture(c.log)};
    std::vector<std::string> gz_args = {"--json", "-n", "site", "-i", gz};
    plain_args.insert(plain_args.end(), items.begin(), items.end());
    gz_args.insert(gz_args.end(), items.begin(), items.end());
    const program_run plain = analyze(plain_args);
    const program_run packed = analyze(gz_args);
    ASSERT_EQ(packed.exit_status, 0) << packed.errors;
    EXPECT_EQ(json_value(packed.output, "compressed"), "true");
    EXPECT_EQ(json_value(plain.output, "compressed"), "false");
    for (const char* key : {"requests", "counts", "time", "lists", "first_time", "last_time"})
      EXPECT_EQ(json_value(packed.output, key), json_value(plain.output, key)) << c.log << key;
  }
}

// The logs of other servers (analyzer/testdata/formats, whose figures log_formats_test works
// out): the report names the format read, gives times in the log's zone or, where the log
// gives none, as the server's local time without an offset, and says "not in the log" for
// the kilobytes of a log without byte counts.
struct named_format_case {
  std::string log, format, first_time;
  bool local_time;
  std::string bytes;  // JSON's counts.bytes
};

TEST(AnalyzeFormats, NamesWhatItReadAndSaysWhatTheLogLacks) {
  const std::vector<named_format_case> cases = {
      {"vhost_combined.log", "Apache vhost_combined", "2024-01-05T10:00:00+01:00", false, "1250"},
      {"iis.log", "IIS log format", "2001-03-20T07:55:20", true, "6690"},
      {"alb.log", "AWS Application Load Balancer", "2018-07-02T22:23:00+00:00", false, "1486"},
      {"elb.log", "AWS Classic Load Balancer", "2015-05-13T23:39:43+00:00", false, "2077"},
      {"s3.log", "Amazon S3 server access log", "2019-02-06T00:00:38+00:00", false, "51556"},
      {"gcs_usage.csv", "Google Cloud Storage usage log", "2024-01-05T10:00:00+00:00", false,
       "4296"},
      {"squid.log", "Squid native", "2010-10-08T11:11:49+00:00", false, "14495"},
      {"caddy.json", "Caddy JSON", "2024-01-05T10:00:01+00:00", false, "10900"},
      {"nginx.json", "nginx JSON", "2024-01-05T10:00:01+02:00", false, "5243"},
      {"traefik.json", "Traefik JSON", "2024-01-05T11:00:00+01:00", false, "1500"},
      {"haproxy.log", "HAProxy HTTP", "2009-02-06T12:14:14", true, "3407"},
      {"w3c_bom_no_bytes.log", "W3C Extended", "2024-01-05T10:00:00+00:00", false, "null"},
  };
  for (const named_format_case& c : cases) {
    const std::string log = fixture("formats/" + c.log);
    const program_run json = analyze({"--json", "-i", log, "-c", "hk", "-t", "z", "-l", "c1"});
    ASSERT_EQ(json.exit_status, 0) << c.log << ": " << json.errors;
    EXPECT_EQ(json_value(json.output, "format"), "\"" + c.format + "\"") << c.log;
    EXPECT_EQ(json_value(json.output, "first_time"), "\"" + c.first_time + "\"") << c.log;
    EXPECT_EQ(json_value(json.output, "local_time"), c.local_time ? "true" : "false") << c.log;
    EXPECT_EQ(json_value(json_value(json.output, "counts"), "bytes"), c.bytes) << c.log;
    const program_run text = analyze({"-i", log, "-c", "hk", "-t", "z", "-l", "c1"});
    ASSERT_EQ(text.exit_status, 0) << c.log;
    EXPECT_TRUE(contains(text.output, "(" + c.format + ")")) << c.log;
    EXPECT_EQ(contains(text.output, "Times:      the server's local time"), c.local_time) << c.log;
    // Without a zone the period has no offset: "2001-03-20 07:55:20 to ..." ends the line.
    EXPECT_EQ(contains(text.output, " +0") || contains(text.output, " -0"), !c.local_time) << c.log;
    EXPECT_EQ(contains(text.output, "not in the log    Kilobytes sent"), c.bytes == "null")
        << c.log << "\n"
        << text.output;
  }
}

// Each letter alone fills in its own count and no other.
struct letter_case {
  std::string letter, key, value;
};

TEST(AnalyzeItems, EachCountLetterAlone) {
  const std::vector<letter_case> cases = {
      {"h", "hits", "10"},
      {"n", "status_304", "3"},
      {"r", "status_302", "1"},
      {"f", "status_404", "1"},
      {"e", "status_500", "1"},
      {"u", "distinct_urls", "5"},
      {"o", "distinct_hosts", "5"},
      {"k", "bytes", "3200"},
      {"c", "cache", "{\"hits\":3,\"share\":0.500000,\"get_answered\":6,\"bytes_saved\":2700}"},
  };
  for (const letter_case& c : cases) {
    const program_run run =
        analyze({"--json", "-i", fixture("combined.log"), "-c", c.letter, "-t", "z", "-l", "z"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    std::string counts = json_value(run.output, "counts");
    EXPECT_EQ(json_value(counts, c.key), c.value) << c.letter;
    if (c.letter == "c") {  // the cache object has keys of its own, but nothing is beside it
      EXPECT_EQ(counts, "{\"cache\":" + c.value + "}");
      continue;
    }
    for (const letter_case& other : cases) {
      if (other.key != c.key) {
        EXPECT_FALSE(contains(counts, "\"" + other.key + "\"")) << c.letter;
      }
    }
    EXPECT_EQ(json_value(run.output, "time"), "{}");
    EXPECT_EQ(json_value(run.output, "lists"), "{}");
  }
}

TEST(AnalyzeItems, ShareOfAllRequests) {
  const program_run run = analyze({"--json", "-i", fixture("combined.log"), "-c", "nf"});
  const std::string counts = json_value(run.output, "counts");
  EXPECT_EQ(json_value(counts, "status_304_share"), "0.300000");
  EXPECT_EQ(json_value(counts, "status_404_share"), "0.100000");
}

struct time_case {
  std::string items, key, width, buckets, peak, first_start;
  std::vector<std::string> busiest_starts;  // the first three
};

TEST(AnalyzeItems, TimeBucketsInTheZoneOfTheLog) {
  // combined.log, zone +0200, 10:00:01 to 00:00:00 the next day. 30 s: 10:00:00 holds
  // 10:00:01, :03, :07; 10:05:00 two, 11:30:00 two. 5 min: 10:00 holds four (10:04:59 too).
  const std::vector<time_case> cases = {
      {"s30",
       "seconds",
       "30",
       "1681",
       "{\"start\":\"2024-01-05T10:00:00+02:00\",\"hits\":3}",
       "2024-01-05T10:00:00+02:00",
       {"2024-01-05T10:00:00+02:00", "2024-01-05T10:05:00+02:00", "2024-01-05T11:30:00+02:00"}},
      {"m5",
       "minutes",
       "5",
       "169",
       "{\"start\":\"2024-01-05T10:00:00+02:00\",\"hits\":4}",
       "2024-01-05T10:00:00+02:00",
       {"2024-01-05T10:00:00+02:00", "2024-01-05T10:05:00+02:00", "2024-01-05T11:30:00+02:00"}},
      // Buckets of 7 hours start at the local midnight: 07:00, 14:00, 21:00, 04:00 next day.
      {"h7",
       "hours",
       "7",
       "3",
       "{\"start\":\"2024-01-05T07:00:00+02:00\",\"hits\":8}",
       "2024-01-05T07:00:00+02:00",
       {"2024-01-05T07:00:00+02:00", "2024-01-05T21:00:00+02:00"}},
      // A day: the last request, at local midnight, opens the second one.
      {"h24",
       "hours",
       "24",
       "2",
       "{\"start\":\"2024-01-05T00:00:00+02:00\",\"hits\":9}",
       "2024-01-05T00:00:00+02:00",
       {"2024-01-05T00:00:00+02:00", "2024-01-06T00:00:00+02:00"}},
      {"m0060",
       "minutes",
       "60",
       "15",
       "{\"start\":\"2024-01-05T10:00:00+02:00\",\"hits\":6}",
       "2024-01-05T10:00:00+02:00",
       {"2024-01-05T10:00:00+02:00", "2024-01-05T11:00:00+02:00", "2024-01-05T23:00:00+02:00"}},
  };
  for (const time_case& c : cases) {
    const program_run run =
        analyze({"--json", "-i", fixture("combined.log"), "-c", "z", "-t", c.items, "-l", "z"});
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const std::string t = json_value(json_value(run.output, "time"), c.key);
    EXPECT_EQ(json_value(t, "width"), c.width) << c.items;
    EXPECT_EQ(json_value(t, "buckets"), c.buckets) << c.items;
    EXPECT_EQ(json_value(t, "peak"), c.peak) << c.items;
    EXPECT_EQ(json_value(t, "first_start"), "\"" + c.first_start + "\"") << c.items;
    const std::string busiest = json_value(t, "busiest");
    size_t at = 0;
    for (const std::string& start : c.busiest_starts) {
      at = busiest.find("\"start\":\"" + start + "\"", at);
      EXPECT_NE(at, std::string::npos) << c.items << " " << start;
    }
  }
}

TEST(AnalyzeItems, TimeInAWestOfUtcZoneCrossingMidnight) {
  // common.log, zone -0500: 23:30 and 23:59:59 on 1 March, 00:30 and 01:00 on 2 March.
  const program_run run =
      analyze({"--json", "-i", fixture("common.log"), "-t", "m30h24", "-c", "z", "-l", "z"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(json_value(run.output, "first_time"), "\"2024-03-01T23:30:00-05:00\"");
  EXPECT_EQ(json_value(run.output, "last_time"), "\"2024-03-02T01:00:00-05:00\"");
  const std::string minutes = json_value(json_value(run.output, "time"), "minutes");
  EXPECT_EQ(json_value(minutes, "buckets"), "4");  // 23:30, 00:00 (empty), 00:30, 01:00
  EXPECT_EQ(json_value(minutes, "peak"), "{\"start\":\"2024-03-01T23:30:00-05:00\",\"hits\":2}");
  const std::string days = json_value(json_value(run.output, "time"), "hours");
  EXPECT_EQ(json_value(days, "buckets"), "2");
  EXPECT_EQ(json_value(days, "peak"), "{\"start\":\"2024-03-01T00:00:00-05:00\",\"hits\":2}");
  EXPECT_TRUE(contains(json_value(days, "busiest"),
                       "{\"start\":\"2024-03-02T00:00:00-05:00\",\"hits\":2}"));
}

struct list_case {
  std::string items, key;
  std::vector<std::string> rows;
  std::string heading;  // of the text report
};

TEST(AnalyzeItems, ListsWithTiesBrokenByName) {
  const std::vector<std::string> all_urls = {"/index.html:5", "/about.html:2", "/cgi-bin/x:1",
                                             "/form:1", "/missing:1"};
  const std::vector<list_case> cases = {
      {"c2", "urls", {"/index.html:5", "/about.html:2"}, "The 2 URLs with most hits (of 5)"},
      {"c+1", "urls", {"/index.html:5", "/about.html:2"}, "URLs with more than 1 hit (of 5)"},
      {"c+0", "urls", all_urls, "URLs with more than 0 hits (of 5)"},
      {"c+5", "urls", {}, "URLs with more than 5 hits (of 5)"},
      {"c0", "urls", {}, "The 0 URLs with most hits (of 5)"},
      {"c099", "urls", all_urls, "The 99 URLs with most hits (of 5)"},
      // A bound beyond any log's hits (a form's number field takes any count of digits).
      {"c000099999999999999999999999", "urls", all_urls,
       "The 99999999999999999999999 URLs with most hits (of 5)"},
      {"c+99999999999999999999999",
       "urls",
       {},
       "URLs with more than 99999999999999999999999 hits (of 5)"},
      {"h1", "hosts", {"192.0.2.1:4"}, "The 1 client host with most hits (of 5)"},
      {"h+1",
       "hosts",
       {"192.0.2.1:4", "192.0.2.2:2", "192.0.2.4:2"},
       "Client hosts with more than 1 hit (of 5)"},
      {"h4",
       "hosts",
       {"192.0.2.1:4", "192.0.2.2:2", "192.0.2.4:2", "192.0.2.3:1"},
       "The 4 client hosts with most hits (of 5)"},
  };
  for (const list_case& c : cases) {
    const program_run run =
        analyze({"--json", "-i", fixture("combined.log"), "-c", "z", "-t", "z", "-l", c.items});
    ASSERT_EQ(run.exit_status, 0) << c.items << ": " << run.errors;
    EXPECT_EQ(names_and_hits(json_value(json_value(run.output, "lists"), c.key)), c.rows)
        << c.items;
    const program_run text =
        analyze({"-i", fixture("combined.log"), "-c", "z", "-t", "z", "-l", c.items});
    ASSERT_EQ(text.exit_status, 0) << c.items << ": " << text.errors;
    EXPECT_TRUE(contains(text.output, "\n" + c.heading + "\n")) << c.items << ":\n" << text.output;
  }
}

TEST(AnalyzeItems, UnreadableLinesAreCountedAndNamed) {
  // bad_lines.log: line 2 is no log line, 3 is empty, 4 has day 35, 5 a byte count "abc",
  // 7 the status 2000.
  program_run run = analyze({"--json", "-i", fixture("bad_lines.log"), "-c", "hk"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(json_value(run.output, "requests"), "3");
  EXPECT_EQ(json_value(run.output, "unreadable_lines"), "4");
  EXPECT_EQ(json_value(run.output, "unreadable_line_numbers"), "[2,4,5,7]");
  EXPECT_EQ(json_value(json_value(run.output, "counts"), "bytes"), "60");
  run = analyze({"-i", fixture("bad_lines.log"), "-c", "h"});
  EXPECT_TRUE(contains(run.output, "Unreadable: 4 lines, skipped (lines 2, 4, 5, 7)"))
      << run.output;
}

TEST(AnalyzeItems, ManyUnreadableLinesNameTheFirstTen) {
  const std::string dir = scratch_dir();
  std::string log;
  for (int i = 1; i <= 30; ++i)
    log += i % 2 == 0 ? "junk\n" : "h - - [05/Jan/2024:10:00:01 +0000] \"GET / HTTP/1.1\" 200 1\n";
  write_file(dir + "/many.log", log);
  const program_run run = analyze({"-i", dir + "/many.log", "-c", "h"});
  EXPECT_TRUE(contains(run.output,
                       "15 lines, skipped (the first at lines 2, 4, 6, 8, 10, 12, 14, 16, 18, 20)"))
      << run.output;
}

// ---- order of the parts ----

struct order_case {
  std::vector<std::string> order_args;
  std::vector<std::string> headings;  // in the order they must appear
  std::vector<std::string> absent;
};

TEST(AnalyzeOrder, PartsFollowTheOrderGiven) {
  const std::vector<order_case> cases = {
      {{"-p", "ctl"}, {"\nCounts\n", "\nHits per hour\n", "\nThe 2 URLs with most hits"}, {}},
      {{"-p", "ltc"}, {"\nThe 2 URLs with most hits", "\nHits per hour\n", "\nCounts\n"}, {}},
      {{"-p", "t"}, {"\nHits per hour\n"}, {"\nCounts\n", "URLs with most hits"}},
      {{"-p", "lc"}, {"\nThe 2 URLs with most hits", "\nCounts\n"}, {"Hits per hour"}},
      {{"-p"}, {"No part of the report was chosen."}, {"\nCounts\n", "Hits per", "URLs with"}},
      {{"-p", ""}, {"No part of the report was chosen."}, {"\nCounts\n", "Hits per", "URLs"}},
  };
  for (const order_case& c : cases) {
    std::vector<std::string> args = {"-i", fixture("combined.log"), "-c", "hf", "-t", "h1", "-l",
                                     "c2"};
    args.insert(args.end(), c.order_args.begin(), c.order_args.end());
    const program_run run = analyze(args);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_TRUE(contains(run.output, "Statistics for ")) << run.output;
    size_t at = 0;
    for (const std::string& h : c.headings) {
      const size_t found = run.output.find(h, at);
      EXPECT_NE(found, std::string::npos) << h << " in\n" << run.output;
      if (found != std::string::npos) at = found;
    }
    for (const std::string& a : c.absent) EXPECT_FALSE(contains(run.output, a)) << a;
  }
}

TEST(AnalyzeOrder, APartWithNothingChosenSaysSo) {
  const program_run text =
      analyze({"-i", fixture("combined.log"), "-c", "z", "-t", "z", "-l", "z", "-p", "ctl"});
  ASSERT_EQ(text.exit_status, 0) << text.errors;
  EXPECT_TRUE(contains(text.output, "Counts: none chosen."));
  EXPECT_TRUE(contains(text.output, "Time statistics: none chosen."));
  EXPECT_TRUE(contains(text.output, "Lists: none chosen."));
  const program_run html =
      analyze({"-x", "-i", fixture("combined.log"), "-c", "z", "-t", "z", "-l", "z", "-p"});
  ASSERT_EQ(html.exit_status, 0) << html.errors;
  EXPECT_TRUE(contains(html.output, "No part of the report was chosen."));
  EXPECT_FALSE(contains(html.output, "<h2>"));
}

// ---- escaping ----

TEST(AnalyzeEscaping, HostileLogTextIsDataInHtml) {
  const program_run run = analyze({"-x", "-n", "<i>site</i> & \"co\"", "-i", fixture("hostile.log"),
                                   "-c", "hu", "-t", "s1", "-l", "c10h10", "-p", "ctl"});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const std::string& html = run.output;
  for (const char* raw : {"<script>", "</script>", "<b>", "<i>", "\"co\"", "a&b", "b'c"})
    EXPECT_FALSE(contains(html, raw)) << raw;
  for (const char* escaped :
       {"/&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;b&gt;evil&lt;/b&gt;",
        "&lt;i&gt;site&lt;/i&gt; &amp; &quot;co&quot;", "/a&amp;b&#39;c", "/q\\&quot;uote\\&quot;",
        "/esc\\x1b[31mred\\x07", "/bad\\xff\\xfeutf8", "/caf\xc3\xa9"})
    EXPECT_TRUE(contains(html, escaped)) << escaped;
  // No control byte but the line feed reaches the page.
  for (char c : html) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(AnalyzeEscaping, HostileLogTextIsInertInTextAndJson) {
  const program_run text = analyze({"-i", fixture("hostile.log"), "-l", "c10"});
  ASSERT_EQ(text.exit_status, 0);
  EXPECT_TRUE(contains(text.output, "/esc\\x1b[31mred\\x07"));  // no escape reaches a terminal
  for (char c : text.output) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
  const program_run json = analyze({"--json", "-i", fixture("hostile.log"), "-l", "c10h10"});
  ASSERT_EQ(json.exit_status, 0);
  EXPECT_TRUE(contains(json.output, "\"/\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""));
  EXPECT_TRUE(contains(json.output, "\"/esc\\u001b[31mred\\u0007\""));
  EXPECT_TRUE(contains(json.output, "\"/bad\xef\xbf\xbd\xef\xbf\xbdutf8\""));
  EXPECT_TRUE(contains(json.output, "\"/q\\\\\\\"uote\\\\\\\"\""));
}

TEST(AnalyzeEscaping, InACgiPageEverythingIsEscaped) {
  const std::string dir = scratch_dir();
  // A plain report on standard output: inside <pre>, escaped.
  program_run run = analyze({"-i", fixture("hostile.log"), "-l", "c10h10", "-c", "h", "-n", "<b>x"},
                            k_cgi_environment);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.output.substr(0, 5), "<pre>");
  EXPECT_EQ(run.output.substr(run.output.size() - 7), "</pre>\n");
  EXPECT_TRUE(contains(run.output, "&lt;script&gt;"));
  EXPECT_TRUE(contains(run.output, "Statistics for &lt;b&gt;x"));
  EXPECT_EQ(run.output.find('<', 1), run.output.size() - 7);  // no other markup
  // An HTML report: a fragment, its log text escaped, its own markup intact.
  run = analyze({"-x", "-i", fixture("hostile.log"), "-l", "c10"}, k_cgi_environment);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(contains(run.output, "<div class=\"analyze-report\">"));
  EXPECT_FALSE(contains(run.output, "<html"));
  EXPECT_FALSE(contains(run.output, "<script>"));
  // Messages: escaped too.
  run = analyze({"-x", "-i", dir + "/<b>missing.log", "-c", "h"}, k_cgi_environment);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_FALSE(contains(run.output + run.errors, "<b>"));
  EXPECT_TRUE(contains(run.errors, "analyze: " + dir + "/&lt;b&gt;missing.log: cannot open: "))
      << run.errors;
  run = analyze({"-x", "-i", "a.log", "-t", "<x>"}, k_cgi_environment);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_TRUE(contains(run.errors, "unknown time letter &#39;&lt;&#39;")) << run.errors;
  // With an output file: the summary line escaped, the file a whole document.
  // (No angle brackets in this name: Windows allows none in file names.)
  const std::string out = dir + "/r&'s.html";
  run = analyze({"-x", "-i", fixture("hostile.log"), "-o", out, "-l", "c10"}, k_cgi_environment);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(contains(run.output, "<p>analyze: "));
  EXPECT_TRUE(contains(run.output, "report written to " + dir + "/r&amp;&#39;s.html</p>"))
      << run.output;
  EXPECT_FALSE(contains(run.output, "r&'s"));
  const std::string document = read_text(out);
  EXPECT_EQ(document.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_TRUE(contains(document, "</html>\n"));
  EXPECT_FALSE(contains(document, "<script>"));
  // Outside a CGI page messages are plain.
  run = analyze({"-i", dir + "/<b>missing.log"});
  EXPECT_TRUE(contains(run.errors, "analyze: " + dir + "/<b>missing.log: cannot open: "));
}

// ---- output file ----

TEST(AnalyzeOutput, ReportReplacedOnlyWhenItIsAReport) {
  const std::string dir = scratch_dir();
  const std::string out = dir + "/report.html";
  const std::vector<std::string> items = {"-c", "hf", "-t", "h1", "-l", "c5", "-p", "ctl"};
  const auto run_into = [&](const std::vector<std::string>& head) {
    std::vector<std::string> args = head;
    args.insert(args.end(), items.begin(), items.end());
    return analyze(args);
  };
  program_run run = run_into({"-x", "-n", "first", "-i", fixture("combined.log"), "-o", out});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(contains(run.output, "combined.log: 10 requests, analysed in "));
  EXPECT_TRUE(contains(run.output, "report written to " + out + "\n"));
  const std::string first = read_text(out);
  EXPECT_TRUE(contains(first, "<h1>Statistics for first</h1>"));
  // An earlier report is replaced, whatever its format.
  struct later_run {
    std::vector<std::string> head;
    std::string title;
  };
  const std::vector<later_run> later = {
      {{"-n", "second", "-i", fixture("combined.log"), "-o", out}, "Statistics for second"},
      {{"--json", "-n", "third", "-i", fixture("w3c.log"), "-o", out}, "\"title\":\"third\""},
      {{"-x", "-n", "fourth", "-i", fixture("common.log"), "-o", out}, "Statistics for fourth"},
  };
  for (const later_run& l : later) {
    run = run_into(l.head);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_TRUE(contains(read_text(out), l.title)) << l.title;
  }
  const std::string last = read_text(out);
  // A failing run leaves the earlier report as it was, and nothing beside it.
  const std::vector<std::vector<std::string>> failing = {
      {"-x", "-i", dir + "/missing.log", "-o", out},
      {"-x", "-i", dir, "-o", out},
      {"-x", "-i", fixture("combined.log"), "-o", out, "-t", "s0"},
  };
  for (const auto& args : failing) {
    run = analyze(args);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_EQ(read_text(out), last);
  }
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"report.html"});
}

struct refused_output {
  std::string name;      // in the scratch directory
  std::string existing;  // its content before; empty: make it a directory
  int status;
  std::string reason;
};

TEST(AnalyzeOutput, OtherFilesAreLeftAlone) {
  const std::vector<refused_output> cases = {
      {"index.html", "<html>the form page</html>\n", 4,
       "exists and is not a report of analyze; left alone"},
      {"data.txt", "someone's data mentioning analyze\n", 4,
       "exists and is not a report of analyze"},
      {"empty.html", "", 4, "exists and is not a report of analyze"},
      {"dir.html", "/", 4, "is a directory"},
#ifdef _WIN32
      {"sub/none/x.html", "-", 4, "cannot open the folder: "},
#else
      {"sub/none/x.html", "-", 4, "cannot open the folder: No such file or directory"},
#endif
  };
  for (const refused_output& c : cases) {
    const std::string dir = scratch_dir();
    const std::string out = dir + "/" + c.name;
    if (c.existing == "/")
      fs::create_directory(out);
    else if (c.existing != "-")
      write_file(out, c.existing);
    const program_run run =
        analyze({"-x", "-i", fixture("common.log"), "-o", out, "-c", "h", "-p", "c"});
    EXPECT_EQ(run.exit_status, c.status) << c.name;
    EXPECT_TRUE(contains(run.errors, "analyze: " + out + ": " + c.reason))
        << "[" << run.errors << "]";
    EXPECT_EQ(run.output, "");
    if (c.existing != "/" && c.existing != "-") {
      EXPECT_EQ(read_text(out), c.existing);
    }
  }
}

TEST(AnalyzeOutput, TheLogItselfIsRefused) {
  const std::string dir = scratch_dir();
  const std::string log = dir + "/access.log";
  const std::string content = read_text(fixture("combined.log"));
  write_file(log, content);
  fs::create_directory(dir + "/sub");
  for (const std::string& out : {log, dir + "/sub/../access.log", dir + "/./access.log"}) {
    const program_run run = analyze({"-x", "-i", log, "-o", out, "-c", "h"});
    EXPECT_EQ(run.exit_status, 2) << out;
    EXPECT_TRUE(contains(run.errors, "the output file is the log file itself")) << run.errors;
    EXPECT_EQ(read_text(log), content);
  }
}

// ---- exit statuses ----

struct status_case {
  std::vector<std::string> args;
  int status;
  std::string message;  // a piece of standard error; empty: nothing on it
};

TEST(AnalyzeStatus, ExitStatuses) {
  const std::string dir = scratch_dir();
  write_file(dir + "/notes.txt", "not a report\n");
  // No line of a known format: an error, unlike an empty log or one whose only entry is no
  // request (a load balancer's TCP connection).
  write_file(dir + "/unknown.log", "this is no access log\nnor is this\n");
  write_file(dir + "/empty.log", "");
  write_file(dir + "/tcp_only.log",
             "2015-05-13T23:39:43.945958Z lb 192.0.2.1:2817 10.0.0.1:80 0.1 0.1 0.1 - - 82 305 "
             "\"- - - \" \"-\" - -\n");
  const std::string common = fixture("common.log");
  const std::vector<status_case> cases = {
      {{"-i", common, "-c", "h", "-t", "h24", "-l", "c5", "-p", "ctl"}, 0, ""},
      {{"-i", common, "-c", "z", "-t", "z", "-l", "z", "-p"}, 0, ""},
      {{"--version"}, 0, ""},
      {{}, 2, "analyze: no log file given (-i LOG) (try 'analyze --help')"},
      {{"-i", common, "-t", "s0"}, 2, "analyze: -t: the period of s must not be 0"},
      {{"-i", common, "-c", "hx"}, 2, "analyze: -c: unknown count letter 'x'"},
      {{"-i", common, "-l", "c"}, 2, "analyze: -l: c needs a number"},
      {{"-i", common, "-p", "cq"}, 2, "analyze: -p: unknown part letter 'q'"},
      {{"-i", common, "-o"}, 2, "analyze: -o needs an argument"},
      {{"-i", common, "--bogus"}, 2, "analyze: unknown option '--bogus'"},
      {{"-i", dir + "/nothing.log"}, 3, "analyze: " + dir + "/nothing.log: cannot open: "},
      {{"-i", dir}, 3, "analyze: " + dir + ": is a directory, not a log file"},
#ifndef _WIN32
      {{"-i", "/dev/zero", "-c", "h"}, 3, "analyze: /dev/zero: is a device, not a regular file"},
#endif
      {{"-i", dir + "/unknown.log", "-o", dir + "/unknown.html"},
       3,
       "analyze: " + dir +
           "/unknown.log: no line of the log is of a format that analyze reads: "
           "NCSA Common, NCSA Combined, W3C Extended, Apache vhost_combined,"},
      {{"-i", dir + "/empty.log", "-c", "h", "-t", "z", "-l", "z", "-p", "c"}, 0, ""},
      {{"-i", dir + "/tcp_only.log", "-c", "h", "-t", "z", "-l", "z", "-p", "c"}, 0, ""},
      {{"-i", common, "-o", dir + "/notes.txt"},
       4,
       "analyze: " + dir + "/notes.txt: exists and is not a report"},
  };
  for (const status_case& c : cases) {
    const program_run run = analyze(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += " " + a;
    EXPECT_EQ(run.exit_status, c.status) << joined << "\n" << run.errors;
    if (c.message.empty()) {
      EXPECT_EQ(run.errors, "") << joined;
    } else {
      EXPECT_TRUE(contains(run.errors, c.message)) << joined << "\n" << run.errors;
    }
    if (c.status != 0) {
      EXPECT_EQ(run.output, "") << joined;
    }
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), c.message.empty() ? 0 : 1);
  }
  EXPECT_FALSE(fs::exists(dir + "/unknown.html"));
}

TEST(AnalyzeStatus, CutShortGzipIsAnErrorNotAShortReport) {
  const std::string dir = scratch_dir();
  const std::string gz = gzip_text(read_text(fixture("combined.log")));
  write_file(dir + "/cut.log.gz", gz.substr(0, gz.size() * 2 / 3));
  const program_run run = analyze({"-i", dir + "/cut.log.gz", "-c", "h"});
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(contains(run.errors, "analyze: " + dir + "/cut.log.gz: compressed data cut short"))
      << run.errors;
}

TEST(AnalyzeStatus, HelpNamesEveryLetter) {
  const program_run run = analyze({"--help"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(contains(run.output, "Usage: analyze"));
  EXPECT_TRUE(contains(run.output, "c+N every URL"));
  const program_run version = analyze({"--version"});
  EXPECT_EQ(version.output, "analyze 1.0.0\n");
}

TEST(AnalyzeJson, TopLevelKeys) {
  const program_run run = analyze(
      {"--json", "-i", fixture("combined.log"), "-c", "hnrfeuokc", "-t", "s5m5h24", "-l", "c5h5"});
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.front(), '{');
  EXPECT_EQ(run.output.substr(run.output.size() - 2), "}\n");
  for (const char* key : {"requests", "unreadable_lines", "counts", "lists", "time"})
    EXPECT_FALSE(contains(json_value(run.output, key), "<missing")) << key;
  const std::string time = json_value(run.output, "time");
  for (const char* key : {"seconds", "minutes", "hours"}) {
    const std::string t = json_value(time, key);
    for (const char* inner : {"width", "buckets", "peak"})
      EXPECT_FALSE(contains(json_value(t, inner), "<missing")) << key << " " << inner;
  }
}

// ---- a set of logs ----

// The JSON report without the keys that name the logs given and say how they are stored: what
// must not depend on them.
std::string json_figures(std::string json) {
  for (const char* key : {"title", "log", "files", "compressed"}) {
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = json.find(k);
    if (at == std::string::npos) continue;
    json.erase(at, k.size() + json_value(json, key).size() + 1);  // with its comma
  }
  return json;
}

TEST(AnalyzeSet, ARotatedSetAsAPatternOrInAnyOrderGivesOneReport) {
  // combined.log cut in three, the oldest part compressed, as a server's rotation leaves it.
  const std::string dir = scratch_dir();
  std::vector<std::string> lines;
  std::istringstream in(read_text(fixture("combined.log")));
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  ASSERT_EQ(10u, lines.size());
  const auto join = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += lines[i];
    return text;
  };
  write_file(dir + "/access.log.2.gz", gzip_text(join(0, 3)));
  write_file(dir + "/access.log.1", join(3, 6));
  write_file(dir + "/access.log", join(6, 10));
  fs::create_directory(dir + "/access.log.old");
  const std::vector<std::string> items = {"--json", "-c", "hnrfeuokc", "-t", "m5h1", "-l", "c5h5"};
  const auto run_with = [&](std::vector<std::string> inputs) {
    std::vector<std::string> args = items;
    for (const std::string& i : inputs) {
      args.push_back("-i");
      args.push_back(dir + "/" + i);
    }
    return analyze(args);
  };
  std::vector<std::string> single = items;
  single.insert(single.end(), {"-i", fixture("combined.log")});
  const program_run whole = analyze(single);
  ASSERT_EQ(0, whole.exit_status) << whole.errors;

  const program_run pattern = run_with({"access.log*"});
  ASSERT_EQ(0, pattern.exit_status) << pattern.errors;
  EXPECT_EQ("analyze: " + dir + "/access.log.old: is a directory, not a log file; skipped\n",
            pattern.errors);
  EXPECT_EQ(json_figures(whole.output), json_figures(pattern.output));
  std::string json_dir;  // the folder's name as a JSON string holds it
  for (char c : dir) json_dir += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_EQ("[\"" + json_dir + "/access.log.2.gz\",\"" + json_dir + "/access.log.1\",\"" +
                json_dir + "/access.log\"]",
            json_value(pattern.output, "files"));
  for (const std::vector<std::string>& order :
       {std::vector<std::string>{"access.log", "access.log.2.gz", "access.log.1"},
        std::vector<std::string>{"access.log.1", "access.log", "access.log.2.gz"},
        std::vector<std::string>{"access.log.?", "access.log", "access.log.2.gz"}}) {
    const program_run run = run_with(order);
    ASSERT_EQ(0, run.exit_status) << run.errors;
    EXPECT_EQ(json_figures(pattern.output), json_figures(run.output)) << order[0];
    EXPECT_EQ(json_value(pattern.output, "files"), json_value(run.output, "files")) << order[0];
  }

  // Text names the count of files, the first and the last.
  const program_run text = analyze({"-i", dir + "/access.log*", "-c", "h"});
  ASSERT_EQ(0, text.exit_status);
  EXPECT_TRUE(contains(text.output, "Files read: 3\nFirst file: " + dir +
                                        "/access.log.2.gz\nLast file:  " + dir + "/access.log\n"))
      << text.output;
  EXPECT_TRUE(contains(text.output, "  10    Requests (hits)")) << text.output;
}

TEST(AnalyzeSet, APatternMatchesNamesAsThePlatformDoes) {
  // Windows names ignore the letter case (IIS's u_ex files are found as U_EX too); POSIX
  // names do not. A W3C log's folder holds them under a backslash on Windows.
  const std::string dir = scratch_dir();
  write_file(dir + "/U_EX240101.LOG", read_text(fixture("w3c.log")));
  write_file(dir + "/u_ex240102.log", read_text(fixture("w3c.log")));
#ifdef _WIN32
  const std::string pattern = dir + "\\u_ex24*.log";
  const std::string files = "2";
#else
  const std::string pattern = dir + "/u_ex24*.log";
  const std::string files = "1";
#endif
  const program_run run = analyze({"--json", "-i", pattern, "-c", "h"});
  ASSERT_EQ(0, run.exit_status) << run.errors;
  const std::string list = json_value(run.output, "files");
  EXPECT_EQ(files, std::to_string(std::count(list.begin(), list.end(), ',') + 1)) << list;
}

TEST(AnalyzeSet, APatternThatMatchesNothingIsAMissingFile) {
  const std::string dir = scratch_dir();
  const program_run missing = analyze({"-i", dir + "/missing.log", "-c", "h"});
  const program_run pattern = analyze({"-i", dir + "/missing*.log", "-c", "h"});
  EXPECT_EQ(3, missing.exit_status);
  EXPECT_EQ(3, pattern.exit_status);
  const std::string reason = missing.errors.substr(missing.errors.find(": cannot open"));
  EXPECT_EQ("analyze: " + dir + "/missing*.log" + reason, pattern.errors);
  EXPECT_EQ("", pattern.output);
}

TEST(AnalyzeSet, TheOutputMayBeNoneOfTheLogs) {
  const std::string dir = scratch_dir();
  write_file(dir + "/a.log", read_text(fixture("common.log")));
  const std::string report = dir + "/a.log.html";
  ASSERT_EQ(0, analyze({"-x", "-i", dir + "/a.log", "-o", report, "-c", "h"}).exit_status);
  // The earlier report now matches the pattern, and is one of the logs it names.
  const program_run run = analyze({"-x", "-i", dir + "/a.log*", "-o", report, "-c", "h"});
  EXPECT_EQ(2, run.exit_status);
  EXPECT_TRUE(contains(run.errors, "the output file is the log file itself")) << run.errors;
}

}  // namespace
