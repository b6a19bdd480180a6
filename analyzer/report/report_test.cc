/*
 * Feeds made-up log lines through the real scanner and tally, builds a report from them, and looks
 * for expected pieces in the text, HTML and JSON written from it. The tests share one path:
 * options_for makes the options, ncsa makes lines, reading_of tallies them, and build_report takes
 * the same options again, which must match those used for the tally. Most expected figures follow
 * from the loop that makes the log. The last test checks the table of count kinds on its own.
 */
#include "analyzer/report/report.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/formats/w3c_layouts.h"
#include "analyzer/options/count_kind.h"
#include "analyzer/options/tally_config.h"
#include "analyzer/report/escape.h"
#include "analyzer/report/report_layout.h"

namespace {

// second counts from midnight on 1 March in the log's own zone and must stay within the month.
// host is also the size in hundreds of bytes: ncsa(3, 90061, "/a", 200) is a 300-byte answer on 2
// March at 01:01:01.
std::string ncsa(int host, int64_t second, const std::string& url, int status) {
  const int64_t h = second / 3600 % 24, m = second / 60 % 60, s = second % 60;
  // A line beyond 199 characters would be cut and lose its newline, so URLs passed in must be
  // short.
  char line[200];
  std::snprintf(
      line, sizeof line,
      "10.0.0.%d - - [%02lld/Mar/2024:%02lld:%02lld:%02lld +0100] \"GET %s HTTP/1.1\" %d %d\n",
      host, static_cast<long long>(1 + second / 86400), static_cast<long long>(h),
      static_cast<long long>(m), static_cast<long long>(s), url.c_str(), status, 100 * host);
  return line;
}

// A reading of `log` as read_log would give it, for `options`.
log_reading reading_of(const std::string& log, const analyze_options& options) {
  log_reading reading;
  tally_config config = make_tally_config(options);
  // The zone has to be known first: the config carries it into both init_tally and scan_lines.
  // finish_tally comes last, after the whole log has been scanned.
  first_zone_offset(log, w3c_layout{}, &reading.zone_offset);
  config.zone_offset = reading.zone_offset;
  init_tally(config, &reading.tally);
  scan_state state;
  scan_lines(log, config, &state, &reading.tally);
  finish_tally(&reading.tally);
  return reading;
}

// Fields not set here, such as the order of the parts, keep their defaults.
analyze_options options_for(const std::string& counts, std::vector<time_item> times,
                            std::vector<list_item> lists) {
  analyze_options o;
  o.input = "access.log";
  o.counts = counts;
  o.times = std::move(times);
  o.lists = std::move(lists);
  return o;
}

TEST(Report, LongTimelinesAreDrawnCoarser) {
  // 14 hours of requests, one every 10 minutes, in buckets of one second: 50401 buckets.
  std::string log;
  // Both ends are included: 50400 / 600 + 1 makes 85 requests, from 08:00 to 22:00 on one day.
  for (int64_t s = 0; s <= 14 * 3600; s += 600) log += ncsa(1, 8 * 3600 + s, "/a", 200);
  const analyze_options o = options_for("h", {{'s', 1, 1}}, {});
  const log_reading reading = reading_of(log, o);
  const report_data r = build_report(o, reading);
  ASSERT_EQ(r.times.size(), 1u);
  const time_report& t = r.times[0];
  EXPECT_EQ(t.buckets, 14u * 3600 + 1);
  // The bars must be few enough to draw yet not too coarse, and their sum of 85 shows that merging
  // buckets loses no hit.
  EXPECT_LE(t.bars.size(), 120u);
  EXPECT_GE(t.bars.size(), 60u);
  EXPECT_EQ(std::accumulate(t.bars.begin(), t.bars.end(), uint64_t{0}), 85u);
  EXPECT_EQ(t.busiest.size(), 10u);
  // The busiest buckets all have one hit, so this pins down how ties are ordered: the earlier
  // start comes first.
  for (size_t i = 1; i < t.busiest.size(); ++i)
    EXPECT_LT(t.busiest[i - 1].start, t.busiest[i].start);
  const std::string html = write_html_report(o, r, false);
  size_t rects = 0;
  // The step past each match keeps find from returning the same one for ever.
  for (size_t at = 0; (at = html.find("<rect", at)) != std::string::npos; ++at) ++rects;
  EXPECT_EQ(rects, t.bars.size());
  EXPECT_NE(html.find("Each bar sums " + std::to_string(t.bar_buckets) + " buckets."),
            std::string::npos);
}

TEST(Report, TextColumnsAreAligned) {
  std::string log;
  // The URLs run from /u0 to /u16, so names differ in length, and /u0 gets 8 hits against 7 for
  // the others. The bound of 20 is above the 17 URLs, so all of them are listed.
  for (int i = 0; i < 120; ++i) log += ncsa(i % 13, i, "/u" + std::to_string(i % 17), 200);
  const analyze_options o = options_for("hnrfeuokc", {{'m', 1, 60}}, {{'c', false, 20}});
  const log_reading reading = reading_of(log, o);
  const std::string text = write_text_report(o, build_report(o, reading));
  std::istringstream lines(text.substr(text.find("The 20 URLs with most hits")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);  // the underline
  size_t name_column = std::string::npos;
  int rows = 0;
  // An empty line ends the list.
  while (std::getline(lines, line) && !line.empty()) {
    // The name is the last column and holds no spaces, so it starts right after the last pair of
    // spaces. The first line read, the column headings, sets the place the others must match.
    const size_t at = line.rfind("  ") + 2;
    if (name_column == std::string::npos) name_column = at;
    EXPECT_EQ(at, name_column) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 18);  // the heading and all 17 URLs
}

TEST(Report, EveryFormatCarriesTheMarkerAtItsStart) {
  const std::string log = ncsa(1, 0, "/a", 200);
  const analyze_options o = options_for("h", {}, {});
  const log_reading reading = reading_of(log, o);
  const report_data r = build_report(o, reading);
  const std::string marker(k_report_marker);
  const std::vector<std::string> outputs = {write_text_report(o, r), write_html_report(o, r, true),
                                            write_html_report(o, r, false),
                                            write_json_report(o, r)};
  for (const std::string& out : outputs) {
    // An HTML page begins with its doctype, so the marker may be on the second line. JSON is a
    // single line: the second search finds nothing and gives npos, and the check then asks only
    // that the marker is present.
    const size_t second_line_end = out.find('\n', out.find('\n') + 1);
    EXPECT_LT(out.find(marker), second_line_end) << out.substr(0, 80);
  }
  // outputs[1] is the standalone page and outputs[2] the fragment for use inside another page,
  // which must not bring its own html or body element.
  EXPECT_EQ(outputs[1].substr(0, 15), "<!DOCTYPE html>");
  EXPECT_NE(outputs[1].find("</body></html>"), std::string::npos);
  EXPECT_EQ(outputs[2].find("<html"), std::string::npos);
  EXPECT_EQ(outputs[2].find("<body"), std::string::npos);
  // Standalone: no outside resources.
  for (const char* outside : {"<link", "<script", "src=", "@import", "url("})
    EXPECT_EQ(outputs[1].find(outside), std::string::npos) << outside;
}

TEST(Report, HugeNamesAreCutShortInTextAndHtml) {
  // The slash and 3145728 letters make a URL of 3145729 bytes. Its log line is written out below
  // because ncsa's buffer could not hold it.
  const std::string url = "/" + std::string(3u << 20, 'u');
  const analyze_options o = options_for("h", {}, {{'c', false, 5}});
  const log_reading reading = reading_of(
      "10.0.0.1 - - [01/Mar/2024:00:00:00 +0100] \"GET " + url + " HTTP/1.1\" 200 5\n", o);
  // Had the scanner refused the long line, the size limits below would be met without showing
  // anything about cutting.
  ASSERT_EQ(reading.tally.requests, 1u);
  const report_data r = build_report(o, reading);
  const std::string text = write_text_report(o, r);
  const std::string html = write_html_report(o, r, false);
  EXPECT_LT(text.size(), 10000u);
  EXPECT_LT(html.size(), 15000u);
  // The slash and 999 letters are the 1000 bytes a shown name may have. The name is plain ASCII,
  // so the cut does not move back.
  const std::string shown =
      "/" + std::string(999, 'u') + "... (" + std::to_string(url.size()) + " bytes)";
  EXPECT_NE(text.find(shown), std::string::npos);
  EXPECT_NE(html.find(shown), std::string::npos);
  EXPECT_NE(write_json_report(o, r).find(url), std::string::npos);
}

TEST(Report, ALogWithoutReadableRequests) {
  // Every part is chosen but the only line is unreadable, so the time and list sections must take
  // their empty forms rather than say "none chosen".
  const analyze_options o = options_for("hnrfeuokc", {{'h', 1, 3600}}, {{'c', false, 5}});
  const log_reading reading = reading_of("junk\n", o);
  const report_data r = build_report(o, reading);
  const std::string text = write_text_report(o, r);
  EXPECT_NE(text.find("No request with a time."), std::string::npos);
  EXPECT_NE(text.find("  None."), std::string::npos);
  const std::string json = write_json_report(o, r);
  EXPECT_NE(json.find("\"peak\":null"), std::string::npos);
  EXPECT_NE(json.find("\"first_time\":null"), std::string::npos);
  EXPECT_NE(json.find("\"urls\":[]"), std::string::npos);
}

TEST(ReportLayout, TextAndHtmlSayWhatTheLayoutSays) {
  std::string log;
  // The requests are 37 seconds apart and end at 03:04:23, so they fall into four hours. A number
  // divisible by both 9 and 5, such as 45, gets 404 because that test comes first.
  for (int i = 0; i < 300; ++i)
    log += ncsa(i % 7, i * 37, "/p" + std::to_string(i % 11),
                i % 9 == 0   ? 404
                : i % 5 == 0 ? 304
                             : 200);
  // One unreadable line makes the header's summary more than "none".
  log += "junk\n";
  struct layout_case {
    const char* what;
    analyze_options options;
  };
  // The bounds fit the log: each of the 7 hosts has 42 or 43 hits, so "more than 40" lists them
  // all, while a URL has at most 28, so "more than 1000" lists none.
  std::vector<layout_case> cases = {
      {"everything", options_for("hnrfeuokc", {{'m', 5, 300}, {'h', 1, 3600}},
                                 {{'c', false, 3}, {'h', true, 40}})},
      {"nothing chosen", options_for("", {}, {})},
      {"an empty list", options_for("h", {}, {{'c', true, 1000}})},
  };
  // This case keeps all the choices of the first but orders no part, which must give the layout's
  // nothing_chosen sentence and no sections.
  cases.push_back(cases[0]);
  cases.back().what = "no part";
  cases.back().options.order = "";
  for (const layout_case& c : cases) {
    const log_reading reading = reading_of(log, c.options);
    const report_data r = build_report(c.options, reading);
    const report_layout layout = lay_out_report(c.options, r);
    const std::string text = write_text_report(c.options, r);
    const std::string html = write_html_report(c.options, r, false);
    // The layout holds plain words, so they must be escaped before they are sought in the HTML.
    const auto in_both = [&](const std::string& words) {
      EXPECT_NE(text.find(words), std::string::npos) << c.what << ": text lacks " << words;
      EXPECT_NE(html.find(html_escaped(words)), std::string::npos)
          << c.what << ": HTML lacks " << words;
    };
    for (const report_fact& f : layout.header) in_both(f.value);
    if (!layout.nothing_chosen.empty()) in_both(layout.nothing_chosen);
    EXPECT_EQ(c.options.order.empty(), layout.sections.empty()) << c.what;
    for (const report_section& s : layout.sections) {
      in_both(s.heading);
      if (!s.heading_note.empty()) in_both(s.heading_note);
      if (!s.none_chosen.empty()) {
        // The two writers word this differently, with the heading in front in text and a capital
        // letter in HTML, so in_both cannot check it.
        EXPECT_NE(text.find(s.heading + ": none chosen."), std::string::npos) << c.what;
        EXPECT_NE(html.find(">None chosen.<"), std::string::npos) << c.what;
      }
      if (!s.empty.empty()) in_both(s.empty);
      for (const report_fact& f : s.facts) in_both(f.value);
      for (const report_table& t : s.tables) {
        if (!t.caption.empty()) in_both(t.caption);
        for (const auto& row : t.rows)
          for (const std::string& cell : row) in_both(cell);
      }
      for (const std::string& note : s.notes) in_both(note);
    }
  }
}

TEST(ReportLayout, ListsSayHowManyThereAreAndTimesWhereTheyStart) {
  std::string log;
  // One request a minute from 01:00 to 01:39 fills four buckets of ten minutes, and the names
  // repeat over six URLs.
  for (int i = 0; i < 40; ++i) log += ncsa(i % 4, 3600 + i * 60, "/u" + std::to_string(i % 6), 200);
  const analyze_options o = options_for("h", {{'m', 10, 600}}, {{'c', false, 2}});
  const log_reading reading = reading_of(log, o);
  const report_data r = build_report(o, reading);
  const std::string text = write_text_report(o, r);
  const std::string html = write_html_report(o, r, false);
  // The same note stands on the heading's line in text but in a paragraph of its own in HTML.
  EXPECT_NE(text.find("\nThe 2 URLs with most hits (of 6)\n"), std::string::npos) << text;
  EXPECT_NE(html.find("<h2>The 2 URLs with most hits</h2>\n<p class=\"meta\">(of 6)</p>"),
            std::string::npos)
      << html;
  const std::string buckets =
      "4 of 10 minutes each, empty ones included, the first from "
      "2024-03-01 01:00:00 +0100";
  EXPECT_NE(text.find("  Buckets:  " + buckets + "\n"), std::string::npos) << text;
  EXPECT_NE(html.find("<dt>Buckets</dt><dd>" + buckets + "</dd>"), std::string::npos) << html;
}

TEST(CountKinds, EachLetterAndKeyOnce) {
  std::string letters, keys;
  for (const count_kind& kind : k_count_kinds) {
    EXPECT_EQ(std::string::npos, letters.find(kind.letter)) << kind.letter;
    // The commas on both sides make this a match of whole keys; without them a key that is part of
    // a longer one would look like a repeat.
    EXPECT_EQ(std::string::npos, keys.find("," + std::string(kind.json_key) + ","))
        << kind.json_key;
    letters += kind.letter;
    keys += "," + std::string(kind.json_key) + ",";
    // Comparing addresses shows that the lookup returns this very entry of the table, not merely
    // an equal one.
    EXPECT_EQ(&kind, find_count_kind(kind.letter));
    EXPECT_FALSE(kind.label.empty());
  }
  // k_count_letters must list the letters in the order of the table, so a new kind has to be added
  // to both in the same place.
  EXPECT_EQ(k_count_letters, letters);
  // The report writers rely on this null to skip a letter they do not know.
  EXPECT_EQ(nullptr, find_count_kind('z'));
}

}  // namespace
