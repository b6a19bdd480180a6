// The HTML rendering of a report_layout: a standalone document, or a fragment for a page.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "analyzer/report/escape.h"
#include "analyzer/report/report.h"
#include "analyzer/report/report_layout.h"

namespace {

// Text goes through here or html_escaped, whereas a string appended directly to the output is read
// by the browser as markup.
void html_text(std::string* out, std::string_view s) { append_html_escaped(out, s); }

// Each selector starts with .analyze-report, so a fragment does not restyle the page that holds
// it. The class names n, name, meta and none must match those written by the functions below.
constexpr std::string_view k_css = R"(
.analyze-report{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:#1d2430;max-width:72rem;line-height:1.4}
.analyze-report h1{font-size:1.5rem;margin:0 0 .3rem}
.analyze-report h2{font-size:1.15rem;margin:1.6rem 0 .5rem;padding-bottom:.2rem;border-bottom:2px solid #d7dde8}
.analyze-report .meta{color:#4a5568;margin:.1rem 0}
.analyze-report table{border-collapse:collapse;margin:.4rem 0 .8rem;font-variant-numeric:tabular-nums}
.analyze-report th,.analyze-report td{padding:.25rem .7rem;border-bottom:1px solid #e5e9f0;text-align:left;vertical-align:top}
.analyze-report th{background:#f3f5f9;font-weight:600}
.analyze-report caption{text-align:left;font-weight:600;padding:.2rem 0}
.analyze-report td.n,.analyze-report th.n{text-align:right;white-space:nowrap}
.analyze-report td.name{word-break:break-all;font-family:ui-monospace,Consolas,monospace;font-size:.92em}
.analyze-report dl{display:grid;grid-template-columns:max-content auto;gap:.2rem 1rem;margin:.4rem 0}
.analyze-report dt{font-weight:600}.analyze-report dd{margin:0}
.analyze-report svg{width:100%;max-width:60rem;height:auto;display:block;margin:.4rem 0;background:#fafbfd;border:1px solid #e5e9f0}
.analyze-report svg rect{fill:#3b6fd4}.analyze-report svg rect:hover{fill:#1c3f8a}
.analyze-report svg text{font-size:11px;fill:#4a5568}
.analyze-report .none{color:#6b7280;font-style:italic}
)";

// Draws the timeline of `t` as bars.
void append_chart(std::string* out, const report_data& r, const time_report& t) {
  // These sizes repeat the viewBox and the fixed label positions below, so they must change
  // together. The margins leave 180 - 16 - 22 = 142 units for the tallest bar, with the peak label
  // above and the times below.
  const double width = 800, height = 180, top = 16, bottom = 22;
  // Starting at 1 keeps the division for the bar heights from being by zero.
  uint64_t max_bar = 1;
  for (uint64_t b : t.bars) max_bar = std::max(max_bar, b);
  const double bar_w = width / static_cast<double>(t.bars.size());
  // Seconds covered by one bar: 300 buckets of 60 seconds are drawn 3 to a bar, so a bar spans 180
  // seconds and bar 2 starts 360 seconds after first_start.
  const int64_t bar_seconds = t.item.width_seconds * static_cast<int64_t>(t.bar_buckets);
  *out += "<svg viewBox=\"0 0 800 180\" role=\"img\" aria-label=\"";
  html_text(out, time_heading(t.item));
  *out += "\">\n";
  for (size_t i = 0; i < t.bars.size(); ++i) {
    // Heights scale to the largest bar: half of max_bar gives 71 units. SVG y grows downward, so
    // that bar's top edge is at 180 - 22 - 71 = 87 and its foot rests on the line at 158.
    const double h =
        (height - top - bottom) * static_cast<double>(t.bars[i]) / static_cast<double>(max_bar);
    const int64_t start = t.first_start + static_cast<int64_t>(i) * bar_seconds;
    char buf[200];
    // Bars with slots wider than 3 units give up one unit as a gap, so 100 bars have slots of 8
    // and are drawn 7 wide. The floor of 0.5 keeps a very narrow bar visible.
    std::snprintf(buf, sizeof buf, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\">",
                  static_cast<double>(i) * bar_w, height - bottom - h,
                  std::max(bar_w - (bar_w > 3 ? 1.0 : 0.0), 0.5), h);
    *out += buf;
    *out += "<title>" + shown_time(r, start) + ": " + hits_text(t.bars[i]) + "</title></rect>\n";
  }
  *out += "<text x=\"2\" y=\"12\">" + hits_text(max_bar) + "</text>\n";
  *out += "<text x=\"2\" y=\"174\">" + shown_time(r, t.first_start) + "</text>\n";
  // Counted from buckets rather than bars, because the last bar may be partly filled: 121 buckets
  // make 61 bars of 2, yet the timeline ends after 121 bucket widths, not 122.
  const int64_t end = t.first_start + static_cast<int64_t>(t.buckets) * t.item.width_seconds;
  *out +=
      "<text x=\"798\" y=\"174\" text-anchor=\"end\">" + shown_time(r, end) + "</text>\n</svg>\n";
  if (t.bar_buckets > 1) {
    *out += "<p class=\"meta\">Each bar sums " + format_u64(t.bar_buckets) + " buckets.</p>\n";
  }
}

// Appends one table, with the column kinds deciding the class of both heading and body cells.
void append_table(std::string* out, const report_table& table) {
  *out += "<table>";
  if (!table.caption.empty()) {
    *out += "<caption>";
    html_text(out, table.caption);
    *out += "</caption>";
  }
  *out += "<thead><tr>";
  for (const report_column& c : table.columns) {
    *out += c.kind == column_kind::number ? "<th class=\"n\">" : "<th>";
    html_text(out, c.heading);
    *out += "</th>";
  }
  *out += "</tr></thead><tbody>\n";
  for (const auto& row : table.rows) {
    *out += "<tr>";
    // Stops at the shorter of the row and the columns, since each cell needs a column for its
    // kind: cells beyond the last column are dropped, and a short row simply ends early.
    for (size_t i = 0; i < row.size() && i < table.columns.size(); ++i) {
      // Numbers are right-aligned and never wrap, while names may break at any character so that a
      // long unbroken one can wrap.
      const column_kind kind = table.columns[i].kind;
      *out += kind == column_kind::number ? "<td class=\"n\">"
              : kind == column_kind::name ? "<td class=\"name\">"
                                          : "<td>";
      html_text(out, row[i]);
      *out += "</td>";
    }
    *out += "</tr>\n";
  }
  *out += "</tbody></table>\n";
}

// A note as a sentence of its own: "none chosen" -> "None chosen."
std::string sentence(std::string_view note) {
  std::string s(note);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char can hold for bytes from 0x80 up.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s + ".";
}

// Appends one section, its parts in a fixed order: heading, note, facts, chart, tables, then the
// closing remarks. Parts the layout left empty write no markup.
void append_section(std::string* out, const report_data& r, const report_section& s) {
  *out += "<section class=\"" + s.css_class + "\"><h2>";
  html_text(out, s.heading);
  *out += "</h2>\n";
  // A section with nothing chosen ends here, so this branch has to write its own closing tag.
  if (!s.none_chosen.empty()) {
    *out += "<p class=\"none\">" + html_escaped(sentence(s.none_chosen)) + "</p></section>\n";
    return;
  }
  if (!s.heading_note.empty())
    *out += "<p class=\"meta\">" + html_escaped(s.heading_note) + "</p>\n";
  if (!s.facts.empty()) {
    *out += "<dl>";
    for (const report_fact& f : s.facts) {
      *out += "<dt>";
      html_text(out, f.label);
      *out += "</dt><dd>";
      html_text(out, f.value);
      *out += "</dd>\n";
    }
    *out += "</dl>\n";
  }
  // The chart is held by pointer and is null for a section without one; what it points to must
  // still be alive here.
  if (s.chart != nullptr) append_chart(out, r, *s.chart);
  for (const report_table& table : s.tables) append_table(out, table);
  // The first empty is the section's own message, the second the test on that string.
  if (!s.empty.empty()) *out += "<p class=\"none\">" + html_escaped(s.empty) + "</p>\n";
  for (const std::string& note : s.notes)
    *out += "<p class=\"meta\">" + html_escaped(note) + "</p>\n";
  *out += "</section>\n";
}

}  // namespace

// Lays the report out once, then writes the same body for both forms; `document` changes only the
// wrapping around it. The data is also handed to the sections, as the chart needs it to show
// times.
std::string write_html_report(const analyze_options& options, const report_data& r, bool document) {
  const report_layout layout = lay_out_report(options, r);
  std::string out;
  if (document) {
    out += "<!DOCTYPE html>\n<!-- " + std::string(k_report_marker) + " -->\n";
    // The charset is declared ahead of the title, because the escaping keeps valid UTF-8 as raw
    // bytes and the browser must know how to decode them.
    out += "<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"generator\" content=\"analyze " + std::string(k_analyze_version) + "\">\n";
    out += "<title>Statistics for ";
    append_html_escaped(&out, layout.title);
    out += "</title>\n<style>body{margin:2rem;background:#fff}" + std::string(k_css) +
           "</style>\n</head><body>\n";
  } else {
    // A fragment brings its marker and styles but no html, head or body tags, and leaves out the
    // body rule, which would restyle the surrounding page.
    out += "<!-- " + std::string(k_report_marker) + " -->\n";
    out += "<style>" + std::string(k_css) + "</style>\n";
  }
  out += "<div class=\"analyze-report\">\n<h1>Statistics for ";
  append_html_escaped(&out, layout.title);
  out += "</h1>\n";
  for (const report_fact& f : layout.header) {
    out += "<p class=\"meta\">";
    html_text(&out, f.label);
    out += ": ";
    // A fact with a name reads as label, name in code style, then value; the space is added only
    // when a value follows.
    if (!f.name.empty()) {
      out += "<code>";
      html_text(&out, f.name);
      out += "</code>";
      if (!f.value.empty()) out += ' ';
    }
    html_text(&out, f.value);
    out += "</p>\n";
  }
  if (!layout.nothing_chosen.empty())
    out += "<p class=\"none\">" + html_escaped(layout.nothing_chosen) + "</p>\n";
  for (const report_section& s : layout.sections) append_section(&out, r, s);
  out += "<p class=\"meta\"><small>Written by analyze " + std::string(k_analyze_version) +
         ".</small></p>\n</div>\n";
  // Closes the body and html tags that only the document form opened; the div is closed above for
  // both forms.
  if (document) out += "</body></html>\n";
  return out;
}
