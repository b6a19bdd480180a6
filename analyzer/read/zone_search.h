// Finding the zone the time buckets of a log are laid out in: that of its first line with a
// time, looked for from the start of its text (nearly always the first line has one), unless
// the read plan sets a zone. The W3C layout in force is followed meanwhile, since W3C lines
// are read under it; what the layout is after the first block is the guess every thread's
// stretch but the first begins under (directive_split.h).
#ifndef ANALYZER_READ_ZONE_SEARCH_H_
#define ANALYZER_READ_ZONE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/codecs/block_source.h"
#include "analyzer/formats/log_line.h"
#include "analyzer/read/read_plan.h"

struct zone_search {
  w3c_layout layout;  // in force after the text looked at
  bool found = false;
  int32_t zone = 0;       // of the first line with a time, once found (seconds east of UTC)
  int64_t first_utc = 0;  // that line's time, once found
  uint64_t looked = 0;    // bytes of text looked at
};

// Looks at `lines`, whole lines of the text just after those looked at before, unless the
// zone is found already. Returns search->found.
bool look_for_zone(std::string_view lines, zone_search* search);

// Reads `text` (a log's text from its start) in blocks of `block` bytes, looking for the zone
// until it is found or `limit` bytes were looked at. *first_layout, when set, gets the layout
// in force after the first block. Returns false with *error when `text` cannot be read; not
// finding the zone is no error.
bool search_zone(const block_source& text, size_t block, uint64_t limit, zone_search* search,
                 w3c_layout* first_layout, std::string* error);

// The zone the time buckets are laid out in: the plan's when it sets one, else the one found
// (0 until it is).
int32_t bucket_zone_of(const read_plan& plan, const zone_search& search);

#endif  // ANALYZER_READ_ZONE_SEARCH_H_
