// Reading a whole log file into one log_tally.
//
// Uncompressed logs are split into one contiguous stretch per thread; each thread reads its
// stretch with large positioned reads into its own buffer and fills its own tally, and the
// tallies are merged in log order, so the result is the same whatever the number of threads.
// (Reads rather than a memory mapping: a log truncated while it is read then gives a clear
// error instead of a crash.) gzip-compressed logs, recognised by their magic bytes, are
// inflated and read in one stream; a compressed log that is cut short or corrupt is an error,
// never a shorter log.
#ifndef ANALYZER_LOG_READER_H_
#define ANALYZER_LOG_READER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "analyzer/options.h"
#include "analyzer/platform.h"
#include "analyzer/tally.h"

struct log_reading {
  log_tally tally;          // its keys live in its own arena
  int32_t zone_offset = 0;  // zone of the log: that of its first line with a time
  bool compressed = false;
  uint64_t file_bytes = 0;  // size of the file as stored
};

// Called now and then from the calling thread with the bytes read so far and the total.
using progress_function = std::function<void(uint64_t done, uint64_t total)>;

// Reads the log `path` with `threads` threads (at least 1) into *reading, gathering what
// `options` asks for. Returns false with *error when the file cannot be opened or read, or is
// not a log that can be read to its end: "cannot open: No such file or directory",
// "is a directory, not a log file", "compressed data cut short ...", "the file became shorter
// while it was read", ... `progress` may be empty.
bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error);

// As read_log, for a log already opened with open_log_file: reads it up to the size taken
// when it was opened.
bool read_log_file(const log_file& file, const analyze_options& options, unsigned threads,
                   const progress_function& progress, log_reading* reading, std::string* error);

// Frees what *reading holds.
void release_log_reading(log_reading* reading);

#endif  // ANALYZER_LOG_READER_H_
