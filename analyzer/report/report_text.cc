// The plain-text rendering of a report_layout.
#include <algorithm>
#include <string>
#include <vector>

#include "analyzer/report/escape.h"
#include "analyzer/report/report.h"
#include "analyzer/report/report_layout.h"

namespace {

// Appends rows as columns: the number columns first, right-aligned, then the column of words
// or names (log text, shown as display text) as it is, whatever its length.
void append_table(std::string* out, const report_table& table, const std::string& indent) {
  std::vector<size_t> order;
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i].kind == column_kind::number) order.push_back(i);
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (table.columns[i].kind != column_kind::number) order.push_back(i);
  std::vector<std::vector<std::string>> rows;
  if (table.headings_in_text) {
    rows.emplace_back();
    for (size_t i : order) rows.back().push_back(table.columns[i].heading);
  }
  for (const auto& row : table.rows) {
    rows.emplace_back();
    for (size_t i : order) rows.back().push_back(row[i]);
  }
  if (rows.empty()) return;
  std::vector<size_t> width(order.size(), 0);
  for (const auto& row : rows)
    for (size_t i = 0; i + 1 < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  for (const auto& row : rows) {
    *out += indent;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i + 1 < row.size()) {
        out->append(width[i] - row[i].size(), ' ');
        *out += row[i];
        *out += "  ";
      } else {
        append_display_text(out, row[i]);
      }
    }
    *out += '\n';
  }
}

// Appends "<indent>Label:<pad>value" lines, the values aligned `gap` spaces after the longest
// label's colon.
void append_facts(std::string* out, const std::vector<report_fact>& facts,
                  const std::string& indent, size_t gap) {
  size_t width = 0;
  for (const report_fact& f : facts) width = std::max(width, f.label.size() + 1 + gap);
  for (const report_fact& f : facts) {
    *out += indent + f.label + ":";
    out->append(width - f.label.size() - 1, ' ');
    append_display_text(out, f.name);
    if (!f.name.empty() && !f.value.empty()) *out += ' ';
    append_display_text(out, f.value);
    *out += '\n';
  }
}

void append_section(std::string* out, const report_section& s) {
  if (!s.none_chosen.empty()) {
    *out += "\n" + s.heading + ": " + s.none_chosen + ".\n";
    return;
  }
  std::string heading;
  append_display_text(&heading, s.heading);
  if (!s.heading_note.empty()) heading += " " + s.heading_note;
  *out += "\n" + heading + "\n";
  out->append(heading.size(), '-');
  *out += '\n';
  append_facts(out, s.facts, "  ", 2);
  for (const report_table& table : s.tables) {
    if (table.caption.empty()) {
      append_table(out, table, "  ");
    } else {
      *out += "  " + table.caption + ":\n";
      append_table(out, table, "    ");
    }
  }
  if (!s.empty.empty()) *out += "  " + s.empty + "\n";
  for (const std::string& note : s.notes) *out += "  " + note + "\n";
}

}  // namespace

std::string write_text_report(const analyze_options& options, const report_data& r) {
  const report_layout layout = lay_out_report(options, r);
  std::string out;
  out += "Access log report by analyze " + std::string(k_analyze_version) + " (" +
         std::string(k_report_marker) + ")\n";
  std::string title = "Statistics for ";
  append_display_text(&title, layout.title);
  out += title + "\n";
  out.append(std::min<size_t>(title.size(), 78), '=');
  out += "\n\n";
  append_facts(&out, layout.header, "", 1);
  if (!layout.nothing_chosen.empty()) out += "\n" + layout.nothing_chosen + "\n";
  for (const report_section& s : layout.sections) append_section(&out, s);
  return out;
}
