// Reading a gzip log of one large member (what the gzip tool writes) on several threads: the
// member is cut near evenly spaced offsets at deflate blocks found there (deflate_blocks.h),
// each stretch inflated on a thread of its own with the text before it unknown
// (span_inflate.h) and completed once the stretch before has given its last 32 KB, then read
// like a stretch of members (text_stretch.h).
//
// Every step checks what it assumed: a stretch must end exactly where the next one was taken
// to begin, its copies must reach back only into text there is, the last one must end with
// the member's last block just before its trailer at the end of the file, and the checksum
// and length of all the text must be the trailer's. Anything else (a look-alike block start,
// damaged data, a file that goes on after the member, a member too small to split) makes the
// reader give up, and the caller reads the log as one stream instead, which also words any
// fault. Stretches read under a W3C layout other than the one in force there (a directive
// changed it) are read again.
#ifndef ANALYZER_READ_MEMBER_SPLIT_H_
#define ANALYZER_READ_MEMBER_SPLIT_H_

#include <cstdint>
#include <string>

#include "analyzer/codecs/block_source.h"
#include "analyzer/read/member_scan.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"

// Stored bytes of one stretch, about. The stretches' tallies are joined one after the other:
// a stretch must hold enough text for its join to take less time than its reading.
inline constexpr uint64_t k_split_stretch = 2u << 20;

// Threads from which reading one member this way is faster: each stretch's text is decoded
// three times, so with fewer threads one decoding thread feeding the others (stream_scan.h)
// is as fast or faster.
inline constexpr unsigned k_split_threads = 5;

// Reads the gzip log `log` of one member on up to plan.threads threads (at least 2), in
// stretches of about `stretch` stored bytes (at least 64 KB), as `plan` says (read_plan.h).
// Results as for scan_members.
member_scan_result scan_split_member(const stored_log& log, const read_plan& plan,
                                     log_reading* reading, std::string* error,
                                     uint64_t stretch = k_split_stretch);

#endif  // ANALYZER_READ_MEMBER_SPLIT_H_
