#include "analyzer/formats/w3c_layouts.h"

#include "analyzer/formats/log_formats.h"

bool find_last_layout(std::string_view text, w3c_layout* layout) {
  bool found = false;
  for (size_t at = find_fields_directive(text); at != std::string_view::npos;
       at = find_fields_directive(text)) {
    text.remove_prefix(at);
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An overlong line is unreadable, directive or not, as scan_lines counts it.
    if (line.size() <= k_max_line) found = read_fields_directive(line, layout) || found;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return found;
}

bool first_zone_offset(std::string_view text, const w3c_layout& layout, int32_t* offset,
                       int64_t* utc) {
  scan_state state;
  state.layout = layout;
  bool found = false;
  for_each_line(text, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.size() > k_max_line) return true;
    log_record r;
    if (read_log_line(line, &state, &r) == line_kind::request && r.has_time) {
      *offset = r.offset_seconds;
      if (utc != nullptr) *utc = r.local_seconds - r.offset_seconds;
      found = true;
      return false;
    }
    return true;
  });
  return found;
}
