// Reading the lines of one stream of decoded text (a compressed log) on several threads.
//
// Decoding a stream is sequential, and with a fast decoder reading the lines takes longer than
// decoding them. So the calling thread decodes, one block after another and straight into
// buffers of a small pool, and hands each block, cut at its last line end, to worker threads
// that scan it into a tally of its own; the block tallies are merged into the log's tally in
// log order as they finish, so the result is the same as a scan on one thread, whatever the
// number of workers.
//
// W3C layouts: a worker scans a block under the layout in force after the blocks merged so
// far, which is nearly always the right one; when the merge finds that the layout in force at
// the block's start was another one, it scans the block's lines before its first "#Fields:"
// directive again, under the right one, before the block's buffer goes back to the pool
// (directive_split.h).
#ifndef ANALYZER_READ_STREAM_SCAN_H_
#define ANALYZER_READ_STREAM_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "analyzer/codecs/block_source.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"

// Reads every line of `text` into reading->tally and sets reading->zone_offset, as `plan`
// says (read_plan.h; its threads and block size are not those of this read). `text` is the
// decoded text of a stored log of `total` bytes, whose consumed() counts stored bytes (for
// plan.progress, called from this thread). Blocks are of `block` bytes (more to hold a long
// line); `workers` (at least 1) threads scan them. Lines longer than k_max_line are counted as
// unreadable and dropped, as read_lines does. Returns false with *error when `text` fails or
// plan.guard stops the read; reading->tally then holds only part of the log. What the read
// charged to the guard is given back at its end.
bool scan_decoded_stream(const block_source& text, uint64_t total, size_t block, unsigned workers,
                         const read_plan& plan, log_reading* reading, std::string* error);

#endif  // ANALYZER_READ_STREAM_SCAN_H_
