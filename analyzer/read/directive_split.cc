/*
 * Tallies a stretch's lines on either side of its first directive, with one scan state running
 * through both tallies. start_directive_split comes first, then the scans in log order;
 * read_before_again later replaces the first tally alone.
 */
#include "analyzer/read/directive_split.h"

void start_directive_split(const tally_config& config, const w3c_layout& layout,
                           directive_split* split) {
  *split = directive_split{};
  init_tally(config, &split->before);
  init_tally(config, &split->after);
  split->start_layout = layout;
  split->state.layout = layout;
}

size_t scan_split_lines(std::string_view lines, const tally_config& config,
                        directive_split* split) {
  // Later directives are not searched for, so npos here does not mean that `lines` holds none.
  if (split->saw_directive) {
    scan_lines(lines, config, &split->state, &split->after);
    return std::string_view::npos;
  }
  const size_t d = find_fields_directive(lines);
  if (d == std::string_view::npos) {
    scan_lines(lines, config, &split->state, &split->before);
    return d;
  }
  // With d = 12, bytes 0 to 11 go to `before`, and the directive's own line is the first in
  // `after`.
  scan_lines(lines.substr(0, d), config, &split->state, &split->before);
  split->saw_directive = true;
  scan_lines(lines.substr(d), config, &split->state, &split->after);
  return d;
}

void count_split_overlong(directive_split* split) {
  count_overlong_line(split->saw_directive ? &split->after : &split->before);
}

uint64_t split_table_bytes(const directive_split& split) {
  return split.saw_directive ? tally_table_bytes(split.before) + tally_table_bytes(split.after)
                             : tally_table_bytes(split.before);
}

w3c_layout layout_after(const directive_split& split, const w3c_layout& at_start) {
  // Without a directive, state.layout is still only the guess.
  return split.saw_directive ? split.state.layout : at_start;
}

// Lines none of which was read need no second read, whatever they were read under.
bool misread_before(const directive_split& split, const w3c_layout& in_force) {
  return !(split.start_layout == in_force) && split.before.lines != 0;
}

void read_before_again(std::string_view lines, const tally_config& config,
                       const w3c_layout& in_force, uint64_t overlong, directive_split* split) {
  split->before = log_tally{};
  init_tally(config, &split->before);
  for (uint64_t k = 0; k < overlong; ++k) count_overlong_line(&split->before);
  // A separate state, since split->state is already past these lines and holds the layout that
  // layout_after returns.
  scan_state state;
  state.layout = in_force;
  scan_lines(lines, config, &state, &split->before);
  // From here misread_before is false for this layout.
  split->start_layout = in_force;
}
