#include "analyzer/read/zone_search.h"

#include "analyzer/formats/w3c_layouts.h"
#include "analyzer/read/line_buffer.h"

bool look_for_zone(std::string_view lines, zone_search* search) {
  if (search->found) return true;
  search->found = first_zone_offset(lines, search->layout, &search->zone, &search->first_utc);
  find_last_layout(lines, &search->layout);
  search->looked += lines.size();
  return search->found;
}

bool search_zone(const block_source& text, size_t block, uint64_t limit, zone_search* search,
                 w3c_layout* first_layout, std::string* error) {
  bool first_block = true;
  const auto look = [&](std::string_view lines, uint64_t) {
    look_for_zone(lines, search);
    if (first_block && first_layout != nullptr) *first_layout = search->layout;
    first_block = false;
    return !search->found && search->looked < limit;
  };
  return read_lines(text, {.block = block}, {.lines = look}, error);
}

int32_t bucket_zone_of(const read_plan& plan, const zone_search& search) {
  return plan.bucket_zone ? *plan.bucket_zone : search.zone;
}
