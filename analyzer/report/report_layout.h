// The report's layout: the one step that turns the options and the figures of a report_data
// into what a reader sees, section by section, in words and numbers. The text and HTML writers
// only render a report_layout, each in its own medium; what a report says, in what order and
// with which wording, is decided here once for both. (JSON has a fixed schema and its own
// writer.) Adding a row, a note or a section is a change to lay_out_report alone.
#ifndef ANALYZER_REPORT_REPORT_LAYOUT_H_
#define ANALYZER_REPORT_REPORT_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/options/options.h"
#include "analyzer/report/report.h"

// A labelled value: a line of the report's header, a fact of a time section.
struct report_fact {
  std::string label;  // "Log file"
  std::string name;   // log text shown as a name (a file name), before the value; may be empty
  std::string value;  // "(NCSA Combined, gzip-compressed)"
};

enum class column_kind {
  number,  // right-aligned
  words,   // our own words or a time
  name,    // log text (a URL, a host): HTML marks it for breaking anywhere
};

struct report_column {
  std::string heading;
  column_kind kind = column_kind::number;
};

// A table. Text shows the number columns first, right-aligned, and the one column of words or
// names after them; HTML shows the columns in their order.
struct report_table {
  std::string caption;  // said before the table ("Busiest buckets"); may be empty
  std::vector<report_column> columns;
  std::vector<std::vector<std::string>> rows;  // each as many cells as columns
  bool headings_in_text = true;  // a table of counts reads plainer in text without them
};

struct report_section {
  std::string css_class;     // the HTML section's class: "counts", "time", "list", "lists"
  std::string heading;       // "Counts", "Hits per hour", "The 10 URLs with most hits"
  std::string heading_note;  // "(of 5)": beside the heading in text, under it in HTML
  // When not empty, nothing was chosen for this part and the section says only this
  // ("none chosen"; text: "Counts: none chosen.").
  std::string none_chosen;
  // When not empty, the section has no figures to show and says so ("None.") in place of its
  // tables.
  std::string empty;
  std::vector<report_fact> facts;
  const time_report* chart = nullptr;  // HTML draws this timeline after the facts
  std::vector<report_table> tables;
  std::vector<std::string> notes;  // sentences after the tables
};

struct report_layout {
  std::string title;                     // "Statistics for <server or log>" is made of it
  std::vector<report_fact> header;       // Log file, Requests, Unreadable, Period
  std::string nothing_chosen;            // when not empty: no part was chosen, and this says so
  std::vector<report_section> sections;  // in the order of the options
};

// Lays out `report` as `options` ask. The layout refers to report.times for the charts; it
// must not outlive `report`.
report_layout lay_out_report(const analyze_options& options, const report_data& report);

// Figures as the report writes them.
std::string format_u64(uint64_t value);
std::string format_fixed(double value, int decimals);
std::string format_share(double share);  // "13.52%" for 0.1352
std::string format_kb(uint64_t bytes);   // kilobytes with one decimal
std::string readable_time(int64_t local_seconds, int32_t offset_seconds);
std::string iso_time(int64_t local_seconds, int32_t offset_seconds);
// A time of the report in the zone of its log, without an offset when the log gives none.
std::string shown_time(const report_data& report, int64_t local_seconds);
std::string shown_iso_time(const report_data& report, int64_t local_seconds);
// Kilobytes, or "not in the log" when the log carries no byte counts.
std::string shown_kb(const report_data& report, uint64_t bytes);
inline constexpr std::string_view k_not_in_log = "not in the log";
std::string hits_text(uint64_t hits);             // "1 hit", "5 hits"
std::string time_heading(const time_item& item);  // "Hits per 5 minutes"

#endif  // ANALYZER_REPORT_REPORT_LAYOUT_H_
