// Looking through a log's text for what its W3C directives and first request say before it is
// read: the layout the last "#Fields:" directive sets, and the zone of the first line with a
// time (the zone the time buckets are laid out in).
#ifndef ANALYZER_FORMATS_W3C_LAYOUTS_H_
#define ANALYZER_FORMATS_W3C_LAYOUTS_H_

#include <cstdint>
#include <string_view>

#include "analyzer/formats/log_line.h"

// Looks for "#Fields:" directives at line starts in `text`; when there is one, sets *layout
// to that of the last and returns true, otherwise leaves *layout alone and returns false.
bool find_last_layout(std::string_view text, w3c_layout* layout);

// Finds the zone offset of the first line of `text` that carries a time, reading W3C lines
// under `layout` until a directive changes it; false when no line carries a time.
// With `utc`, also sets *utc to that line's time (UTC seconds).
bool first_zone_offset(std::string_view text, const w3c_layout& layout, int32_t* offset,
                       int64_t* utc = nullptr);

#endif  // ANALYZER_FORMATS_W3C_LAYOUTS_H_
