/*
 * Turns the options and a report_data into the sections, tables and sentences of a report_layout,
 * and holds the number and time formatters that the JSON writer shares. lay_out_report fills the
 * header, then walks the letters of options.order and calls one add_ function per known letter;
 * these append to the same vector, so the letters set the order of the sections. Each add_
 * function looks at the options before the figures, which keeps "none chosen" apart from a chosen
 * part that has nothing to show. Cells and facts leave here as finished strings, but a chart is a
 * pointer into r.times.
 */
#include "analyzer/report/report_layout.h"

#include <cstdio>

#include "analyzer/formats/civil_time.h"
#include "analyzer/options/count_kind.h"
#include "analyzer/options/list_kind.h"

namespace {

// "hour", "5 hours" (say_one: "1 hour"): an amount of a time item's unit.
std::string amount_of(const time_item& item, bool say_one) {
  // A unit that is not found shows as "?" instead of a null pointer being read. With a count of 1,
  // say_one decides between "hour", as in "Hits per hour", and "1 hour", as in "24 of 1 hour
  // each".
  const time_unit* unit = find_time_unit(item.unit);
  const std::string_view one = unit != nullptr ? unit->one : "?";
  const std::string_view many = unit != nullptr ? unit->many : "?";
  if (item.count == 1) return say_one ? "1 " + std::string(one) : std::string(one);
  return std::to_string(item.count) + " " + std::string(many);
}

// A name as the text and HTML reports show it: a URL of megabytes (a hostile or broken log
// holds such) is cut short, saying how long it was. JSON keeps names whole.
constexpr size_t k_name_shown = 1000;

// The limit is in bytes and covers the name alone, so the result can be longer than k_name_shown
// by the note at its end.
std::string shown_name(std::string_view name) {
  if (name.size() <= k_name_shown) return std::string(name);
  // name[cut] is the first byte left out, and it exists because the name is longer than the limit.
  // If a three-byte character fills bytes 998 to 1000, cut steps from 1000 over two continuation
  // bytes to 998, and the whole character is dropped.
  size_t cut = k_name_shown;
  // Cut before a UTF-8 sequence rather than inside one.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "... (" + std::to_string(name.size()) + " bytes)";
}

std::string list_heading(const list_item& item) {
  // The bound as it was given: a bound beyond any log's hits is held as a smaller number.
  const std::string bound =
      item.number_text.empty() ? std::to_string(item.number) : item.number_text;
  // Singular or plural follows the bound as shown, so the wording agrees with the text the reader
  // sees: "more than 1 hit", "more than 40 hits".
  const list_kind& kind = list_kind_of(item.kind);
  if (item.more_than)
    return std::string(kind.title) + " with more than " + bound + (bound == "1" ? " hit" : " hits");
  return "The " + bound + " " + std::string(bound == "1" ? kind.one : kind.many) +
         " with most hits";
}

// "none", "1 line, skipped (line 2)", "25 lines, skipped (the first at lines 2, 3, ...)".
std::string unreadable_summary(const report_data& r) {
  if (r.unreadable == 0) return "none";
  std::string s =
      std::to_string(r.unreadable) + (r.unreadable == 1 ? " line" : " lines") + ", skipped (";
  if (r.unreadable > r.unreadable_lines.size()) s += "the first at ";
  s += r.unreadable_lines.size() == 1 ? "line " : "lines ";
  for (size_t i = 0; i < r.unreadable_lines.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(r.unreadable_lines[i]);
  }
  return s + ")";
}

std::string period(const report_data& r, int64_t from, int64_t to) {
  return shown_time(r, from) + " to " + shown_time(r, to);
}

// The section of a part with nothing chosen.
report_section none_chosen(const char* css_class, const char* heading) {
  report_section s;
  s.css_class = css_class;
  s.heading = heading;
  s.none_chosen = "none chosen";
  return s;
}

void add_counts(const analyze_options& options, const report_data& r,
                std::vector<report_section>* sections) {
  // The test is on the options, not on r.counts, since only the options tell whether the user
  // asked for counts.
  if (options.counts.empty()) {
    sections->push_back(none_chosen("counts", "Counts"));
    return;
  }
  report_section s;
  s.css_class = "counts";
  s.heading = "Counts";
  report_table table;
  // A column without a kind is a number column by default, so only the words column names its
  // kind.
  table.columns = {{"Count", column_kind::words}, {"Value"}, {"Share"}};
  table.headings_in_text = false;
  for (const count_row& c : r.counts) {
    const count_kind* kind = find_count_kind(c.letter);
    if (kind == nullptr) continue;
    // Each row must have three cells to match the columns; a count without a share gets an empty
    // one.
    table.rows.push_back({std::string(kind->label),
                          kind->kilobytes ? shown_kb(r, c.value) : format_u64(c.value),
                          c.has_share ? format_share(c.share) : ""});
    // The cache count brings two more rows right below its own, since its share and savings are
    // hard to read without them.
    if (c.letter == 'c') {
      table.rows.push_back(
          {"GET requests answered 200 or 304", format_u64(r.cache_get_answered), ""});
      table.rows.push_back(
          {"Kilobytes saved by caches (estimate)", shown_kb(r, r.cache_saved_bytes), ""});
    }
  }
  s.tables.push_back(std::move(table));
  sections->push_back(std::move(s));
}

void add_times(const analyze_options& options, const report_data& r,
               std::vector<report_section>* sections) {
  if (options.times.empty()) {
    sections->push_back(none_chosen("time", "Time statistics"));
    return;
  }
  for (const time_report& t : r.times) {
    report_section s;
    s.css_class = "time";
    s.heading = time_heading(t.item);
    // With no buckets the section ends here, before the peak, the first start or the chart are
    // touched.
    if (t.buckets == 0) {
      s.empty = "No request with a time.";
      sections->push_back(std::move(s));
      continue;
    }
    s.facts = {
        {"Span", "", period(r, r.first_time, r.last_time)},
        {"Buckets", "",
         format_u64(t.buckets) + " of " + amount_of(t.item, true) +
             " each, empty ones included, the first from " + shown_time(r, t.first_start)},
        {"Busiest", "", shown_time(r, t.peak.start) + " with " + hits_text(t.peak.hits)},
        {"Mean", "", format_fixed(t.mean, 2) + " hits per bucket"},
    };
    // The loop variable must stay a reference: the address then points into r.times. A copy would
    // be gone at the end of the turn and leave the chart dangling.
    s.chart = &t;
    report_table table;
    table.caption = "Busiest buckets";
    table.columns = {{"Rank"}, {"Hits"}, {"Start", column_kind::words}};
    // The rank is the place in t.busiest, so buckets with equal hits still get different ranks.
    for (size_t i = 0; i < t.busiest.size(); ++i)
      table.rows.push_back(
          {format_u64(i + 1), format_u64(t.busiest[i].hits), shown_time(r, t.busiest[i].start)});
    s.tables.push_back(std::move(table));
    sections->push_back(std::move(s));
  }
}

void add_lists(const analyze_options& options, const report_data& r,
               std::vector<report_section>* sections) {
  if (options.lists.empty()) {
    sections->push_back(none_chosen("lists", "Lists"));
    return;
  }
  for (const list_report& l : r.lists) {
    report_section s;
    s.css_class = "list";
    s.heading = list_heading(l.item);
    // This is the number of different names in the log, not of rows shown: two rows out of six
    // URLs give "(of 6)".
    s.heading_note = "(of " + format_u64(l.distinct) + ")";
    if (l.rows.empty()) {
      s.empty = "None.";
      sections->push_back(std::move(s));
      continue;
    }
    report_table table;
    table.columns = {{"Rank"},
                     {"Hits"},
                     {"Share"},
                     {"Kilobytes"},
                     {std::string(list_kind_of(l.item.kind).column), column_kind::name}};
    // A log without byte counts gets a short "-" in the cells, and one note after the table
    // explains it.
    for (const list_row& row : l.rows)
      table.rows.push_back({format_u64(row.rank), format_u64(row.hits), format_share(row.share),
                            r.bytes_in_log ? format_kb(row.bytes) : "-", shown_name(row.name)});
    s.tables.push_back(std::move(table));
    if (!r.bytes_in_log) s.notes.push_back("Kilobytes: not in the log (it has no byte counts).");
    // Rows are left out by the site's limit, not by the bound the user gave, so the note names the
    // setting that can be raised.
    if (l.rows_left_out > 0) {
      s.notes.push_back(format_u64(l.rows_left_out) +
                        (l.rows_left_out == 1 ? " more row is" : " more rows are") +
                        " not shown: this site lists at most " + format_u64(options.max_list_rows) +
                        " rows (ANALYZE_MAX_LIST_ROWS).");
    }
    sections->push_back(std::move(s));
  }
}

// ", gzip-compressed"; for a set whose files are in several codecs, ", compressed with gzip
// and xz"; nothing for a plain log.
std::string compression_text(const report_data& r) {
  if (!r.compressed) return "";
  // A space means that several codecs were joined into a phrase, such as "gzip and xz", which
  // cannot take the "-compressed" ending.
  if (r.compression.find(' ') != std::string::npos) return ", compressed with " + r.compression;
  return ", " + r.compression + "-compressed";
}

}  // namespace

std::string format_u64(uint64_t v) { return std::to_string(v); }

// Rounds to the given decimals; snprintf would cut a result of more than 63 characters. The
// decimal point comes from the C locale, so JSON numbers rely on that being a dot.
std::string format_fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The share is a fraction of 1. JSON writes the fraction itself, so the step to percent belongs
// here and not in the figures.
std::string format_share(double share) { return format_fixed(share * 100.0, 2) + "%"; }

// A kilobyte is 1024 bytes here: 1536 bytes give "1.5".
std::string format_kb(uint64_t bytes) {
  return format_fixed(static_cast<double>(bytes) / 1024.0, 1);
}

std::string readable_time(int64_t local, int32_t offset) {
  std::string s;
  append_readable_time(&s, local, offset);
  return s;
}

std::string iso_time(int64_t local, int32_t offset) {
  std::string s;
  append_iso8601(&s, local, offset);
  return s;
}

// The one zone_offset of the report serves all its times. When the log names no zone, printing an
// offset would claim something unknown, so the local form is used.
std::string shown_time(const report_data& r, int64_t local) {
  if (!r.local_time) return readable_time(local, r.zone_offset);
  std::string s;
  append_local_readable_time(&s, local);
  return s;
}

std::string shown_iso_time(const report_data& r, int64_t local) {
  if (!r.local_time) return iso_time(local, r.zone_offset);
  std::string s;
  append_local_iso8601(&s, local);
  return s;
}

std::string shown_kb(const report_data& r, uint64_t bytes) {
  // The string_view is converted by hand because both arms of the conditional need a common type.
  return r.bytes_in_log ? format_kb(bytes) : std::string(k_not_in_log);
}

std::string hits_text(uint64_t hits) {
  return std::to_string(hits) + (hits == 1 ? " hit" : " hits");
}

std::string time_heading(const time_item& item) { return "Hits per " + amount_of(item, false); }

report_layout lay_out_report(const analyze_options& options, const report_data& r) {
  report_layout layout;
  layout.title = r.title;
  layout.header = {
      {"Log file", r.log_name, "(" + r.format + compression_text(r) + ")"},
  };
  if (r.files.size() > 1) {
    // A set of logs: how many, and the first and last in the order read (JSON names all).
    layout.header.push_back({"Files read", "", format_u64(r.files.size())});
    // File names go into the name field, as log text, and not into the value.
    layout.header.push_back({"First file", r.files.front(), ""});
    layout.header.push_back({"Last file", r.files.back(), ""});
  }
  layout.header.push_back({"Requests", "", format_u64(r.requests)});
  layout.header.push_back({"Unreadable", "", unreadable_summary(r)});
  // first_time and last_time mean something only when has_time is set; the notes about zones
  // depend on it for the same reason.
  if (r.has_time) layout.header.push_back({"Period", "", period(r, r.first_time, r.last_time)});
  if (r.has_time && r.partly_local_time)
    layout.header.push_back({"Times", "",
                             "those of the lines without a time zone (IIS log format, HAProxy) "
                             "are the server's local time, counted as if in the zone of the log"});
  if (r.has_time && r.local_time)
    layout.header.push_back(
        {"Times", "", "the server's local time (the log does not give its time zone)"});
  if (options.order.empty()) layout.nothing_chosen = "No part of the report was chosen.";
  // A letter other than these three adds nothing, and an empty order leaves the sections empty
  // beside the sentence set above.
  for (char part : options.order) {
    if (part == 'c') add_counts(options, r, &layout.sections);
    if (part == 't') add_times(options, r, &layout.sections);
    if (part == 'l') add_lists(options, r, &layout.sections);
  }
  return layout;
}
