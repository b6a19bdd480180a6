/*
 * Checks that each log line reaches the right parser and is read correctly, by three ways in.
 * Whole fixture logs go through read_log and their totals are compared. Texts built in the tests
 * go through scan_lines, by way of formats_read, which shows how formats mix under one scan_state.
 * Single lines go straight to read_log_line with a new state, so that the record itself can be
 * examined. One test carries its tally on into build_report and write_text_report. Times are
 * compared as ISO 8601 text, which iso makes from UTC seconds and an offset.
 */
#include "analyzer/formats/log_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analyzer/formats/civil_time.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/report/report.h"
#include "analyzer/tally/tally.h"
#include "analyzer/testing/test_files.h"

namespace {

// The same options serve for tallying and, in the report test, for building the report, so the
// report asks for what the tally was set up to count.
analyze_options every_count() {
  analyze_options o;
  o.counts = "hnrfeuokc";
  o.lists = {{'c', true, 0}, {'h', true, 0}};
  return o;
}

// append_iso8601 gets the seconds already moved into the zone, so the offset is added here first:
// 09:00:00 UTC with zone 3600 gives 10:00:00+01:00. Callers must pass UTC, or the offset counts
// twice.
std::string iso(int64_t utc, int32_t zone) {
  std::string s;
  append_iso8601(&s, utc + zone, zone);
  return s;
}

// One small log per format, written from the format's documentation, with its figures worked
// out by hand.
struct format_case {
  std::string file;
  line_format format;  // of every request
  uint64_t requests;
  int status;  // a status, and how many requests have it
  uint64_t with_status;
  // Distinct entries of the tally's tables, not occurrences. URLs that differ only in their query
  // count once, since the table holds them without it.
  uint64_t urls, hosts;
  // The sum over the requests of the log; 0 when the format carries no byte count.
  uint64_t bytes;
  bool bytes_in_log;        // whether the format carries a byte count
  uint64_t not_requests;    // entries that are no request
  std::string first, last;  // times, in the zone of the log
};

// Requests, entries that are no request and unreadable lines are separate counts, so a line put in
// the wrong one shows twice: were the TCP-listener entry of elb.log refused, not_requests would be
// 0 instead of 1 and unreadable 1 instead of 0.
TEST(LogFormats, ReadsOneLogOfEachFormatRight) {
  const std::vector<format_case> cases = {
      {"vhost_combined.log", line_format::vhost_combined, 4, 404, 1, 3, 3, 1250, true, 0,
       "2024-01-05T10:00:00+01:00", "2024-01-05T10:02:30+01:00"},
      // Times of the legacy IIS format are the server's local time: shown with no offset.
      {"iis.log", line_format::iis, 4, 304, 1, 3, 2, 6690, true, 0, "2001-03-20T07:55:20+00:00",
       "2001-03-20T08:01:02+00:00"},
      {"alb.log", line_format::alb, 3, 500, 1, 3, 2, 1486, true, 0, "2018-07-02T22:23:00+00:00",
       "2018-07-02T22:24:10+00:00"},
      // The TCP-listener entry ("- - - ") is no request and not unreadable either.
      {"elb.log", line_format::elb, 3, 304, 1, 2, 2, 2077, true, 1, "2015-05-13T23:39:43+00:00",
       "2015-05-13T23:41:00+00:00"},
      // The lifecycle action (S3.EXPIRE.OBJECT) is no request.
      {"s3.log", line_format::s3, 3, 404, 1, 3, 2, 51556, true, 1, "2019-02-06T00:00:38+00:00",
       "2019-02-06T00:02:00+00:00"},
      {"gcs_usage.csv", line_format::gcs, 3, 304, 1, 2, 2, 4296, true, 0,
       "2024-01-05T10:00:00+00:00", "2024-01-05T11:00:00+00:00"},
      // Method NONE: a connection that ended before any request.
      {"squid.log", line_format::squid, 5, 304, 1, 4, 2, 14495, true, 1,
       "2010-10-08T11:11:49+00:00", "2010-10-08T11:12:10+00:00"},
      // The "server running" message of the same logger is no request.
      {"caddy.json", line_format::caddy_json, 3, 404, 1, 2, 2, 10900, true, 1,
       "2024-01-05T10:00:01+00:00", "2024-01-05T10:01:00+00:00"},
      {"nginx.json", line_format::nginx_json, 3, 302, 1, 2, 2, 5243, true, 0,
       "2024-01-05T10:00:01+02:00", "2024-01-05T10:10:00+02:00"},
      {"traefik.json", line_format::traefik_json, 2, 404, 1, 2, 2, 1500, true, 0,
       "2024-01-05T11:00:00+01:00", "2024-01-05T11:00:30+01:00"},
      // "Proxy http-in started." is no request.
      {"haproxy.log", line_format::haproxy, 3, 404, 1, 2, 2, 3407, true, 1,
       "2009-02-06T12:14:14+00:00", "2009-02-06T12:15:00+00:00"},
      // A byte-order mark before "#Software:" and a layout without sc-bytes.
      {"w3c_bom_no_bytes.log", line_format::w3c, 2, 304, 1, 2, 2, 0, false, 0,
       "2024-01-05T10:00:00+00:00", "2024-01-05T10:00:07+00:00"},
      {"ncsa_bom.log", line_format::common, 2, 404, 1, 2, 2, 120, true, 0,
       "2024-01-05T10:00:01+00:00", "2024-01-05T10:00:02+00:00"},
  };
  for (const format_case& c : cases) {
    // The checks below do not name the log; this adds its file name to their failure messages.
    SCOPED_TRACE(c.file);
    log_reading reading;
    std::string error;
    // A failure here leaves the whole test, not just this pass, so the logs after it go unchecked
    // too.
    ASSERT_TRUE(read_log(fixture("formats/" + c.file), every_count(), 2, {}, &reading, &error))
        << error;
    const log_tally& t = reading.tally;
    EXPECT_EQ(c.requests, t.requests);
    // The same figure as the total: a single line claimed by another format's parser would leave
    // this count short, even if its fields happened to be read alike.
    EXPECT_EQ(c.requests, t.by_format[static_cast<int>(c.format)]);
    EXPECT_EQ(0u, t.unreadable);
    EXPECT_EQ(c.not_requests, t.not_requests);
    // Picks the counter that belongs to the status of the case. Whatever is not 304, 302 or 404 is
    // compared with the count of 500s, so a case with a further status needs its own branch here.
    const uint64_t status_count = c.status == 304   ? t.status_304
                                  : c.status == 302 ? t.status_302
                                  : c.status == 404 ? t.status_404
                                                    : t.status_500;
    EXPECT_EQ(c.with_status, status_count);
    EXPECT_EQ(c.urls, table_size(t.urls));
    EXPECT_EQ(c.hosts, table_size(t.hosts));
    EXPECT_EQ(c.bytes, t.bytes);
    // Requests whose has_bytes was set. Under a W3C layout that depends on the layout having a
    // byte column, so the log without sc-bytes has 2 requests but 0 sized ones; this tells "no
    // count in the log" from "a count of 0".
    EXPECT_EQ(c.bytes_in_log ? c.requests : 0, t.sized_requests);
    ASSERT_TRUE(t.has_time);
    // One offset is used for the whole log, the one read_log settled on, while the tally keeps its
    // first and last times in UTC.
    EXPECT_EQ(c.first, iso(t.first_utc, reading.zone_offset));
    EXPECT_EQ(c.last, iso(t.last_utc, reading.zone_offset));
    // No client host keeps a port, and no URL its query.
    for_each_entry(t.urls, [](std::string_view url, const url_stats&) {
      EXPECT_EQ(std::string::npos, url.find('?')) << url;
    });
    for_each_entry(t.hosts, [](std::string_view host, const host_stats&) {
      EXPECT_FALSE(host.ends_with(":2817") || host.ends_with(":33317")) << host;
      // A mark left in place would become the first bytes of the first client's name in
      // ncsa_bom.log. read_line_of_any_format strips it and hands the rest back to read_log_line,
      // so that the line is read like one without a mark.
      EXPECT_FALSE(host.starts_with("\xEF\xBB\xBF")) << host;
    });
    // t refers into reading, so this comes after the last check that uses it.
    release_log_reading(&reading);
  }
}

// Tallies a text held in memory and returns the requests per format, indexed by the value of
// line_format. The full tally stays in *t for the caller's further checks.
std::vector<uint64_t> formats_read(const std::string& text, log_tally* t) {
  const tally_config config = make_tally_config(every_count());
  init_tally(config, t);
  // One state for the whole text: a "#Fields:" line stays in force for the lines after it, but
  // nothing carries over from one call to the next.
  scan_state state;
  scan_lines(text, config, &state, t);
  return std::vector<uint64_t>(std::begin(t->by_format), std::end(t->by_format));
}

TEST(LogFormats, TellsTheFormatOfEachLineWhenLogsAreMixed) {
  // Logs of several servers put together, the format changing from line to line, with a W3C
  // section whose lines are read under its directive and NCSA lines after it.
  const std::string text =
      "192.0.2.1 - - [05/Jan/2024:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 10 \"-\" \"ua\"\n"
      "{\"remote_addr\":\"192.0.2.2\",\"request\":\"GET /b HTTP/1.1\",\"status\":200,"
      "\"body_bytes_sent\":5}\n"
      "1704448803.000 5 192.0.2.3 TCP_MISS/200 7 GET http://example.com/c - DIRECT/- -\n"
      "www.example.com:80 192.0.2.4 - - [05/Jan/2024:10:00:04 +0000] \"GET /d HTTP/1.1\" 200 1 "
      "\"-\" \"ua\"\n"
      "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes\n"
      "2024-01-05 10:00:05 192.0.2.5 GET /e 200 3\n"
      "192.0.2.6 - - [05/Jan/2024:10:00:06 +0000] \"GET /f HTTP/1.1\" 404 2\n"
      "2024-01-05 10:00:07 192.0.2.7 GET /g 200 3\n"
      "2015-05-13T23:39:43.945958Z lb 192.0.2.8:2817 10.0.0.1:80 0.1 0.1 0.1 200 200 0 29 "
      "\"GET http://www.example.com:80/h HTTP/1.1\" \"curl\" - -\n"
      "192.0.2.9, -, 03/20/01, 7:55:20, W3SVC2, SERVER, 10.0.0.1, 1, 2, 3, 200, 0, GET, /i, -,\n"
      "not a log line at all\n";
  log_tally t;
  const std::vector<uint64_t> by_format = formats_read(text, &t);
  // Eleven lines less the directive and the last one, which no parser reads.
  EXPECT_EQ(9u, t.requests);
  EXPECT_EQ(1u, t.unreadable);
  EXPECT_EQ(std::vector<uint64_t>{11}, t.unreadable_lines);
  std::vector<uint64_t> expected(k_line_format_count, 0);
  // The first line ends with a referrer and a user agent, hence combined; the NCSA line inside the
  // W3C section stops after its byte count, hence common.
  expected[static_cast<int>(line_format::combined)] = 1;
  expected[static_cast<int>(line_format::nginx_json)] = 1;
  expected[static_cast<int>(line_format::squid)] = 1;
  expected[static_cast<int>(line_format::vhost_combined)] = 1;
  expected[static_cast<int>(line_format::w3c)] = 2;
  expected[static_cast<int>(line_format::common)] = 1;
  expected[static_cast<int>(line_format::elb)] = 1;
  expected[static_cast<int>(line_format::iis)] = 1;
  EXPECT_EQ(expected, by_format);
  EXPECT_EQ(9u, table_size(t.hosts));  // the vhost's client, not its name
}

// One line carries +0100 and the legacy IIS line carries no zone, so the report may call its times
// neither wholly local nor wholly zoned.
TEST(LogFormats, AReportSaysWhenSomeTimesHaveNoZone) {
  log_tally t;
  formats_read(
      "192.0.2.1 - - [05/Jan/2024:10:00:01 +0100] \"GET /a HTTP/1.1\" 200 10\n"
      "192.0.2.9, -, 01/05/24, 10:00:01, W3SVC1, WEB, 10.0.0.1, 1, 2, 3, 200, 0, GET, "
      "/b, -,\n",
      &t);
  log_reading reading;
  reading.tally = std::move(t);
  // Set by hand because read_log, which fills it for a real log, is not used here. 3600 seconds is
  // the +0100 looked for in the text below.
  reading.zone_offset = 3600;
  const analyze_options options = every_count();
  const report_data r = build_report(options, reading);
  // local_time is expected to be false as soon as one line has a zone; the mixture is told by the
  // second flag alone.
  EXPECT_FALSE(r.local_time);
  EXPECT_TRUE(r.partly_local_time);
  const std::string text = write_text_report(options, r);
  EXPECT_NE(std::string::npos, text.find("Times:      those of the lines without a time zone"))
      << text;
  EXPECT_NE(std::string::npos, text.find("+0100")) << text;
}

// "2001:db8::80" passes may_be_virtual_host, having colons in its last eight bytes, and
// settle_virtual_host finds the digits "80" after a colon. The next field is "-", though, which is
// no address, so the host and the format stay as they were.
TEST(LogFormats, AnIpv6ClientIsNoVirtualHost) {
  // An NCSA host that ends like "name:port" is a virtual host only when an address follows.
  log_tally t;
  formats_read("2001:db8::80 - - [05/Jan/2024:10:00:01 +0000] \"GET /a HTTP/1.1\" 200 10\n", &t);
  // The callback below checks nothing when the table is empty, so the test first makes sure that
  // there is an entry.
  ASSERT_EQ(1u, table_size(t.hosts));
  for_each_entry(t.hosts,
                 [](std::string_view host, const host_stats&) { EXPECT_EQ("2001:db8::80", host); });
  EXPECT_EQ(1u, t.by_format[static_cast<int>(line_format::common)]);
}

// read_quoted_w3c turns each blank inside quotes into another character in a copy, parses that,
// then points the fields back into the line, so "/b c" keeps its real space. Doubled quotes close
// and reopen the string, which leaves the blanks after them quoted. For "/e?q r" the query goes
// together with the closing quote, so only the opening one is left to strip.
TEST(LogFormats, ReadsQuotedW3cFieldsThatHoldSpaces) {
  // W3C strings may be written in quotes, spaces and all (a user agent, a quoted URL); IIS
  // writes '+' instead, others do not.
  const std::string text =
      "#Version: 1.0\n"
      "#Fields: date time c-dns cs-method cs-uri sc-status sc-bytes cs(User-Agent)\n"
      "2024-03-05 10:00:00 host1.example.com GET /a?x=1 200 100 \"Mozilla/5.0 (X11; Linux)\"\n"
      "2024-03-05 10:00:01 host2.example.com GET \"/b c\" 404 50 \"say \"\"hi\"\" now\"\n"
      "2024-03-05 10:00:02 host3.example.com GET \"/e?q r\" 200 3 -\n"
      "2024-03-05 10:00:03 host2.example.com GET /d 200 7 \"unclosed (X11)\n";
  log_tally t;
  formats_read(text, &t);
  EXPECT_EQ(3u, t.requests);
  // The last line has an odd number of quotes: the string is still open at its end, so the quoted
  // reading gives up and no other parser takes the line. The two directives count as lines.
  EXPECT_EQ(std::vector<uint64_t>{6}, t.unreadable_lines);
  // 100 + 50 + 3; the 7 of the refused line must not be added.
  EXPECT_EQ(153u, t.bytes);
  std::vector<std::string> urls;
  for_each_entry(t.urls, [&](std::string_view url, const url_stats&) { urls.emplace_back(url); });
  // The order in which the table is walked is no part of what is tested.
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ((std::vector<std::string>{"/a", "/b c", "/e"}), urls);
  EXPECT_EQ(3u, table_size(t.hosts));
}

// Lines as servers write them in settings other than the fixtures': what is read of each.
struct variant_case {
  std::string label, line;
  // The format of the entry itself, not of what carried it: NCSA lines behind a syslog header are
  // expected as combined, even when HAProxy sent them.
  line_format format;
  // The host is without port or brackets, the URL without its query. A request line the server
  // could not parse may leave "-" or "<BADREQ>" as the URL, and an empty one leaves it empty.
  std::string host, url;
  // 0 when the log has no status, as for HAProxy's -1.
  int status;
  uint64_t bytes;
  // For HAProxy this is the time in square brackets, not the syslog stamp: a header saying +01:00
  // or +02:00 still gives +00:00, as the bracketed time has no zone.
  std::string time;  // ISO 8601 in the line's zone
};

// In the RFC 5424 case no ": " occurs, so the header is skipped by words: "<190>1", the time,
// "web1", "nginx", "1234", "-" and "-" make seven, and the NCSA line starts at 192.0.2.9.
// Fractions of a second are dropped: Caddy's 1704448801524.1 milliseconds and Squid's
// 1704448801.250 seconds both give 10:00:01.
TEST(LogFormats, ReadsTheVariantsServersWrite) {
  const std::vector<variant_case> cases = {
      {"alb: an IPv6 client without brackets",
       "h2 2024-01-05T10:00:01.000000Z app/lb/1 2001:db8::1:52000 10.0.0.1:80 0 0 0 200 200 1 "
       "77 \"GET https://example.com:443/a?b HTTP/2.0\" \"ua\" - -",
       line_format::alb, "2001:db8::1", "https://example.com:443/a", 200, 77,
       "2024-01-05T10:00:01+00:00"},
      {"alb: a request it could not parse",
       "http 2024-01-05T10:00:01.000000Z app/lb/1 192.0.2.9:1000 - -1 -1 -1 400 - 20 272 "
       "\"- - - \" \"-\" - -",
       line_format::alb, "192.0.2.9", "-", 400, 272, "2024-01-05T10:00:01+00:00"},
      {"elb: no backend answered",
       "2024-01-05T10:00:01.5Z lb 192.0.2.1:4000 - -1 -1 -1 503 0 0 0 "
       "\"GET http://example.com:80/b HTTP/1.1\" \"ua\" - -",
       line_format::elb, "192.0.2.1", "http://example.com:80/b", 503, 0,
       "2024-01-05T10:00:01+00:00"},
      {"haproxy: rsyslog's RFC 3339 stamp and an IPv6 client",
       "2024-01-05T10:00:00.123456+01:00 lb haproxy[123]: [2001:db8::5]:4000 "
       "[05/Jan/2024:10:00:00.100] fe be/s1 0/0/1/2/3 200 512 - - ---- 1/1/0/0/0 0/0 "
       "\"GET /x?y HTTP/1.1\"",
       line_format::haproxy, "2001:db8::5", "/x", 200, 512, "2024-01-05T10:00:00+00:00"},
      {"haproxy: a priority, no host name, logasap bytes",
       "<134>Jan  5 10:00:00 haproxy[99]: 10.0.0.1:5000 [05/Jan/2024:10:00:00.100] fe be/s1 "
       "0/0/1/2/+3 200 +10 - - ---- 1/1/0/0/0 0/0 {host} \"GET /y HTTP/1.1\"",
       line_format::haproxy, "10.0.0.1", "/y", 200, 10, "2024-01-05T10:00:00+00:00"},
      {"haproxy: to standard output, no syslog header",
       "10.0.0.1:5000 [05/Jan/2024:10:00:00.100] fe be/s1 0/0/1/2/3 -1 0 - - CD-- 1/1/0/0/0 0/0 "
       "\"<BADREQ>\"",
       line_format::haproxy, "10.0.0.1", "<BADREQ>", 0, 0, "2024-01-05T10:00:00+00:00"},
      {"haproxy: its own RFC 5424 header (log ... format rfc5424)",
       "<134>1 2024-06-20T11:47:56.817934+02:00 - haproxy 266980 - - 127.0.0.1:50516 "
       "[20/Jun/2024:11:47:56.766] fe be/s1 0/0/24/27/51 404 379 - - ---- 1/1/0/0/0 0/0 "
       "\"GET /index.html HTTP/1.1\"",
       line_format::haproxy, "127.0.0.1", "/index.html", 404, 379, "2024-06-20T11:47:56+00:00"},
      {"nginx's combined log sent to syslog",
       "<190>Mar  5 10:00:00 web1 nginx: 2001:db8::4 - - [05/Mar/2024:10:00:00 +0100] "
       "\"GET /s?q HTTP/1.1\" 200 612 \"-\" \"curl/8.5.0\"",
       line_format::combined, "2001:db8::4", "/s", 200, 612, "2024-03-05T10:00:00+01:00"},
      {"a combined log behind rsyslog's RFC 3339 stamp",
       "2024-03-05T10:00:00.5+01:00 web1 nginx: 192.0.2.8 - bob [05/Mar/2024:10:00:00 +0100] "
       "\"GET /t HTTP/1.1\" 404 9 \"-\" \"ua\"",
       line_format::combined, "192.0.2.8", "/t", 404, 9, "2024-03-05T10:00:00+01:00"},
      {"a combined log behind an RFC 5424 header",
       "<190>1 2024-03-05T10:00:00.5+01:00 web1 nginx 1234 - - 192.0.2.9 - - "
       "[05/Mar/2024:10:00:00 +0100] \"GET /u HTTP/1.1\" 302 0 \"-\" \"ua\"",
       line_format::combined, "192.0.2.9", "/u", 302, 0, "2024-03-05T10:00:00+01:00"},
      {"haproxy: option httplog clf, as syslog writes it",
       "Feb  6 12:14:14 localhost haproxy[14389]: 10.0.1.2 - - [06/Feb/2009:12:14:14 +0000] "
       "\"GET /index.html HTTP/1.1\" 200 2750 \"\" \"\" 33317 655 \"http-in\" \"static\" "
       "\"srv1\" 10 0 30 69 109 ---- 1 1 1 1 0 0 0 \"\" \"\"",
       line_format::combined, "10.0.1.2", "/index.html", 200, 2750, "2009-02-06T12:14:14+00:00"},
      {"caddy: milliseconds",
       "{\"ts\":1704448801524.1,\"request\":{\"remote_ip\":\"192.0.2.1\",\"uri\":\"/m\","
       "\"method\":\"GET\"},\"status\":200,\"size\":5}",
       line_format::caddy_json, "192.0.2.1", "/m", 200, 5, "2024-01-05T10:00:01+00:00"},
      {"caddy: ISO time, an older remote_addr with a port",
       "{\"ts\":\"2024-01-05T10:00:01.5Z\",\"request\":{\"remote_addr\":\"[2001:db8::9]:443\","
       "\"uri\":\"/i\"},\"status\":304,\"size\":0}",
       line_format::caddy_json, "2001:db8::9", "/i", 304, 0, "2024-01-05T10:00:01+00:00"},
      {"nginx: msec as a string, the URL from request_uri",
       "{\"msec\":\"1704448801.123\",\"remote_addr\":\"192.0.2.2\",\"request_uri\":\"/u?q\","
       "\"request\":\"POST /u?q HTTP/1.1\",\"status\":\"201\",\"bytes_sent\":\"300\"}",
       line_format::nginx_json, "192.0.2.2", "/u", 201, 300, "2024-01-05T10:00:01+00:00"},
      {"nginx: the request line's URL before the normalised $uri",
       "{\"time_local\":\"05/Jan/2024:10:00:01 +0000\",\"remote_addr\":\"192.0.2.4\","
       "\"uri\":\"/a/b\",\"request\":\"GET /a//b?x HTTP/1.1\",\"status\":200,"
       "\"body_bytes_sent\":9}",
       line_format::nginx_json, "192.0.2.4", "/a//b", 200, 9, "2024-01-05T10:00:01+00:00"},
      {"nginx: an empty request line, as for a connection that sent none",
       "{\"time_local\":\"05/Jan/2024:10:00:01 +0000\",\"remote_addr\":\"192.0.2.5\","
       "\"request\":\"\",\"status\":\"400\",\"body_bytes_sent\":\"0\"}",
       line_format::nginx_json, "192.0.2.5", "", 400, 0, "2024-01-05T10:00:01+00:00"},
      {"iis: a four-digit year",
       "192.0.2.3, -, 1/5/2024, 10:00:01, W3SVC1, WEB, 10.0.0.1, 15, 300, 4096, 200, 0, GET, "
       "/p.htm, a=1,",
       line_format::iis, "192.0.2.3", "/p.htm", 200, 4096, "2024-01-05T10:00:01+00:00"},
      {"iis: without the comma at the end",
       "192.0.2.3, -, 01/05/24, 10:00:01, W3SVC1, WEB, 10.0.0.1, 15, 300, 99, 404, 2, GET, /q, -",
       line_format::iis, "192.0.2.3", "/q", 404, 99, "2024-01-05T10:00:01+00:00"},
      {"squid: an IPv6 client",
       "1704448801.250 7 2001:db8::3 TCP_MISS/404 120 GET http://example.com/n - HIER_DIRECT/x -",
       line_format::squid, "2001:db8::3", "http://example.com/n", 404, 120,
       "2024-01-05T10:00:01+00:00"},
  };
  for (const variant_case& c : cases) {
    // New for each line, so no layout is in force: NCSA is tried first, and the other parsers
    // follow in their fixed order.
    scan_state state;
    log_record r;
    // The record means something only for a request, so the test stops here otherwise. The enums
    // are compared as int so that a failure prints numbers.
    ASSERT_EQ(static_cast<int>(line_kind::request),
              static_cast<int>(read_log_line(c.line, &state, &r)))
        << c.label;
    EXPECT_EQ(static_cast<int>(c.format), static_cast<int>(r.format)) << c.label;
    EXPECT_EQ(c.host, r.host) << c.label;
    EXPECT_EQ(c.url, r.url) << c.label;
    EXPECT_EQ(c.status, r.status) << c.label;
    EXPECT_EQ(c.bytes, r.bytes) << c.label;
    ASSERT_TRUE(r.has_time) << c.label;
    // The record holds local seconds and iso wants UTC, so the offset is taken off here and added
    // again there: 10:00:00 at +01:00 passes through as 09:00:00.
    EXPECT_EQ(c.time, iso(r.local_seconds - r.offset_seconds, r.offset_seconds)) << c.label;
  }
}

struct kind_case {
  std::string label, line;
  line_kind kind;
};

// The difference matters to the search: not_request ends it, while unreadable lets the next parser
// try. A parser may therefore say not_request only of a line it knows as its own, as with
// HAProxy's "Proxy fe started."; the same header with another program's name must be refused. A
// lone byte-order mark leaves an empty line once stripped, and is returned as a directive before
// any parser sees it.
TEST(LogFormats, TellsRequestsFromOtherEntriesAndRefusesMalformedLines) {
  const std::vector<kind_case> cases = {
      {"json: a logger's message", "{\"level\":\"info\",\"msg\":\"serving\"}",
       line_kind::not_request},
      {"json: no request keys", "{\"a\":1}", line_kind::unreadable},
      {"json: cut short", "{\"status\":200,\"request\":\"GET / HTTP/1.1\"", line_kind::unreadable},
      {"json: text after the object", "{\"status\":200,\"uri\":\"/\"} x", line_kind::unreadable},
      {"json: status too big", "{\"status\":12345,\"uri\":\"/\"}", line_kind::unreadable},
      {"json: bad time", "{\"status\":200,\"uri\":\"/\",\"time_local\":\"yesterday\"}",
       line_kind::unreadable},
      {"json: bytes as text", "{\"status\":200,\"uri\":\"/\",\"size\":\"many\"}",
       line_kind::unreadable},
      {"json: not UTF-8 is still read",
       "{\"status\":200,\"uri\":\"/caf\xE9\",\"remote_addr\":\"192.0.2.1\"}", line_kind::request},
      {"csv header", "\"time_micros\",\"c_ip\",\"c_ip_type\"", line_kind::directive},
      {"csv: unclosed quote", "\"1704448800000000\",\"192.0.2.1", line_kind::unreadable},
      {"csv: too few columns", "\"1704448800000000\",\"192.0.2.1\",\"1\"", line_kind::unreadable},
      {"iis: fourteen fields",
       "192.0.2.9, -, 03/20/01, 7:55:20, W3SVC2, SERVER, 10.0.0.1, 1, 2, 3, 200, 0, GET, /i,",
       line_kind::unreadable},
      {"iis: month 13",
       "192.0.2.9, -, 13/20/01, 7:55:20, W3SVC2, SERVER, 10.0.0.1, 1, 2, 3, 200, 0, GET, /i, -,",
       line_kind::unreadable},
      {"iis: a year of many digits",
       "192.0.2.9, -, 1/2/31111111111111, 7:55:20, W3SVC2, S, 10.0.0.1, 1, 2, 3, 200, 0, GET, /i, "
       "-,",
       line_kind::unreadable},
      {"alb: unknown type",
       "ftp 2018-07-02T22:23:00Z lb 192.0.2.1:1 - 0 0 0 200 200 1 2 \"GET / HTTP/1.1\" \"-\"",
       line_kind::unreadable},
      {"elb: bad time",
       "2015-13-13T23:39:43Z lb 192.0.2.1:1 - 0 0 0 200 200 1 2 \"GET / HTTP/1.1\" \"-\"",
       line_kind::unreadable},
      {"squid: no status after the code",
       "1286536309.586 921 192.168.0.68 TCP_MISS 507 GET http://a/ - DIRECT/- -",
       line_kind::unreadable},
      {"haproxy: a TCP-mode entry",
       "Feb  6 12:12:51 localhost haproxy[14387]: 10.0.1.2:33313 [06/Feb/2009:12:12:51.443] "
       "fnt bck/srv1 0/0/5007 212 -- 0/0/0/0/3 0/0",
       line_kind::not_request},
      {"haproxy: another message under an RFC 5424 header",
       "<133>1 2024-06-20T11:47:50+02:00 lb1 haproxy 266980 - - Proxy fe started.",
       line_kind::not_request},
      {"another program's entry under an RFC 5424 header",
       "<134>1 2024-06-20T11:47:56+02:00 lb1 proxyd 7 - - 127.0.0.1:1 [20/Jun/2024:11:47:56.766] "
       "fe be/s1 0/0/24/27/51 404 379 - - ---- 1/1/0/0/0 0/0 \"GET / HTTP/1.1\"",
       line_kind::unreadable},
      {"a syslog header before text that is no NCSA line",
       "Mar  5 10:00:00 web1 nginx: 192.0.2.1 - - [05/Mar/2024:10:00:00 +0100] \"GET / HTTP/1.1\"",
       line_kind::unreadable},
      {"haproxy's form without its tag and without a client address",
       "x [06/Feb/2009:12:14:14.655] a b/c 1/2/3 200 1 \"GET / HTTP/1.1\"", line_kind::unreadable},
      {"haproxy: another program's line",
       "Feb  6 12:14:20 localhost sshd[99]: 10.0.1.2:1 [06/Feb/2009:12:14:14.655] x y/z 1/2/3 "
       "200 1 \"GET / HTTP/1.1\"",
       line_kind::unreadable},
      {"s3: no time", "owner bucket 192.0.2.3 - id REST.GET.OBJECT k \"GET / HTTP/1.1\" 200 - 1",
       line_kind::unreadable},
      {"a lone byte-order mark", "\xEF\xBB\xBF", line_kind::directive},
  };
  for (const kind_case& c : cases) {
    scan_state state;
    log_record r;
    // Only the kind is compared, since most cases leave no request in the record. A failure lets
    // the remaining cases run.
    EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(read_log_line(c.line, &state, &r)))
        << c.label;
  }
}

// format_name and format_has_zone index their table by the enum's value, so its rows must stand in
// the order of line_format.
TEST(LogFormats, NamesEveryFormat) {
  std::vector<std::string> names;
  for (int i = 0; i < k_line_format_count; ++i) {
    const std::string_view name = format_name(static_cast<line_format>(i));
    // The table is sized by k_line_format_count, so a format added to the enum without a row would
    // get a zeroed one with an empty name.
    EXPECT_FALSE(name.empty());
    EXPECT_NE(std::string::npos, readable_formats_text().find(name));
  }
  // The loop cannot notice rows that changed places, because readable_formats_text lists the same
  // table. These fixed pairs of format and value catch some such shifts.
  EXPECT_EQ("Caddy JSON", format_name(line_format::caddy_json));
  EXPECT_FALSE(format_has_zone(line_format::haproxy));
  EXPECT_TRUE(format_has_zone(line_format::s3));
}

}  // namespace
