// Reading a whole log into one log_tally.
//
// A log is a stored_log (block_source.h): a file, or memory in tests. Uncompressed logs are
// split into one contiguous stretch per thread; each thread reads its stretch through a block
// source and the line buffer into its own tally, and the tallies are merged in log order, so
// the result is the same whatever the number of threads. (Reads rather than a memory mapping:
// a log truncated while it is read then gives a clear error instead of a crash.) Compressed
// logs are recognised by their first bytes (log_codec.h). On several threads, a gzip log of
// many members is read a stretch of members per thread (member_scan.h), and one of a single
// member, from k_split_threads threads on, in stretches cut at deflate blocks (member_split.h).
// Any other compressed log, or one those readers give up on, is decoded on the calling thread
// while other threads read the lines of the decoded blocks (stream_scan.h). Either way the
// result is that of one stream, and a compressed log that is cut short or corrupt is an error,
// never a shorter log. The wording of read errors is that of read_error.h.
#ifndef ANALYZER_READ_LOG_READER_H_
#define ANALYZER_READ_LOG_READER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "analyzer/codecs/block_source.h"
#include "analyzer/options/options.h"
#include "analyzer/platform/platform.h"
#include "analyzer/read/read_guard.h"
#include "analyzer/read/reading.h"
#include "analyzer/tally/tally.h"

// Reads the log `path` with `threads` threads (at least 1) into *reading, gathering what
// `options` asks for. Returns false with *error when the file cannot be opened or read, or is
// not a log that can be read to its end: "cannot open: No such file or directory",
// "is a directory, not a log file", "compressed data cut short ...", "the file became shorter
// while it was read", ... `progress` may be empty.
bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error);

// As read_log, for a log already opened with open_log_file: reads it up to the size taken
// when it was opened. With a `guard`, every thread checks it after each block it has read
// and the read stops with the guard's message once a limit is passed (read_guard.h).
bool read_log_file(const log_file& file, const analyze_options& options, unsigned threads,
                   const progress_function& progress, log_reading* reading, std::string* error,
                   read_guard* guard = nullptr);

// As read_log, for any stored log: reads it up to log.size.
bool read_stored_log(const stored_log& log, const analyze_options& options, unsigned threads,
                     const reader_tuning& tuning, const progress_function& progress,
                     log_reading* reading, std::string* error, read_guard* guard = nullptr);

// As read_stored_log, with the time buckets laid out in the zone `bucket_zone` (seconds east
// of UTC) rather than in that of the log's first line with a time: the files of a set are
// laid out in the zone of the first (log_set_reader.h).
bool read_stored_log_in_zone(const stored_log& log, int32_t bucket_zone,
                             const analyze_options& options, unsigned threads,
                             const reader_tuning& tuning, const progress_function& progress,
                             log_reading* reading, std::string* error, read_guard* guard = nullptr);

#endif  // ANALYZER_READ_LOG_READER_H_
