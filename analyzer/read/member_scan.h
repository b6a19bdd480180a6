// Reading a compressed log of many members (as bgzip writes, or rotated logs joined with cat)
// on several threads, each decoding and reading the members of one stretch of the file.
//
// A stretch must begin where a member begins. The file is cut near evenly spaced offsets, at
// the first bytes there that look like a member's header (the codec's magic) and decode as
// one. A cut is only ever a guess: the stretch before it must end exactly at a member's end
// there, and anything else (a look-alike header inside a member, a damaged member, a line that
// spans a whole stretch, a W3C layout that changes inside the log, ...) makes the reader give
// up, and the caller reads the log as one stream instead, which also words any error. Each
// stretch's text is read like a stretch of a plain log: the line that runs over a cut is put
// together from both sides, and the tallies are merged in log order, so the report is that of
// one stream.
#ifndef ANALYZER_READ_MEMBER_SCAN_H_
#define ANALYZER_READ_MEMBER_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/inflater.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"

enum class member_scan_result {
  done,       // *reading holds the whole log
  not_split,  // nothing was kept: read the log as one stream
  failed,     // the guard stopped the read: *error says why
};

// Reads the compressed log `log`, whose members start with `magic` and are decoded by
// `backend`, on up to plan.threads threads in stretches of at least plan.tuning.min_stretch / 8
// stored bytes (a log compresses to about an eighth), reading text in blocks of
// plan.tuning.block, as `plan` says (read_plan.h).
member_scan_result scan_members(const stored_log& log, std::string_view magic,
                                const inflate_backend& backend, const read_plan& plan,
                                log_reading* reading, std::string* error);

#endif  // ANALYZER_READ_MEMBER_SCAN_H_
