// Reading a whole log into one log_tally.
//
// A log is a stored_log (block_source.h): a file, or memory in tests. Uncompressed logs are
// split into one contiguous stretch per thread; each thread reads its stretch through a block
// source and the line buffer into its own tally, and the tallies are merged in log order, so
// the result is the same whatever the number of threads. (Reads rather than a memory mapping:
// a log truncated while it is read then gives a clear error instead of a crash.) Compressed
// logs, recognised by their first bytes (log_codec.h), are read in stretches too where they
// can be cut (a log of many members, member_scan.h; one large gzip member, member_split.h),
// and otherwise decoded on one thread while others read the lines (stream_scan.h); a
// compressed log that is cut short or corrupt is an error, never a shorter log. The wording of
// read errors is that of read_error.h.
#ifndef ANALYZER_READ_LOG_READER_H_
#define ANALYZER_READ_LOG_READER_H_

#include <string>

#include "analyzer/codecs/block_source.h"
#include "analyzer/options/options.h"
#include "analyzer/platform/platform.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"

// Reads `log` up to log.size into *reading as `plan` says (read_plan.h; threads 0 reads as 1).
// Returns false with *error when it cannot be read, or is not a log that can be read to its
// end: "compressed data cut short ...", "the file became shorter while it was read", ... With
// plan.guard, every thread checks it after each block it has read and the read stops with the
// guard's message once a limit is passed (read_guard.h).
bool read_stored_log(const stored_log& log, const read_plan& plan, log_reading* reading,
                     std::string* error);

// As read_stored_log, for a log already opened with open_log_file: reads it up to the size
// taken when it was opened.
bool read_log_file(const log_file& file, const read_plan& plan, log_reading* reading,
                   std::string* error);

// As read_log_file for the log `path`, opened and closed here, with `threads` threads and
// the default tuning. Also fails when the file cannot be opened: "cannot open: No such file or
// directory", "is a directory, not a log file", ... `progress` may be empty.
bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error);

#endif  // ANALYZER_READ_LOG_READER_H_
