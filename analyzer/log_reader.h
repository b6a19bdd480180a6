// Reading a whole log file into one log_tally: gzip-compressed logs (recognised by their magic
// bytes) are inflated in large blocks; other logs are memory-mapped and split into one
// contiguous stretch per thread, whose tallies are merged in log order.
#ifndef ANALYZER_LOG_READER_H_
#define ANALYZER_LOG_READER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "analyzer/options.h"
#include "analyzer/platform.h"
#include "analyzer/tally.h"

struct log_reading {
  log_tally tally;
  int32_t zone_offset = 0;  // zone of the log: that of its first line with a time
  bool compressed = false;
  uint64_t file_bytes = 0;  // size of the file as stored
  mapped_file mapping;      // keeps the keys of `tally` alive for a mapped log
};

// Called now and then from the calling thread with the bytes read so far and the total.
using progress_function = std::function<void(uint64_t done, uint64_t total)>;

// Reads the log `path` with `threads` threads (at least 1) into *reading, gathering what
// `options` asks for. Returns false with *error ("cannot open: No such file or directory",
// "corrupt compressed data", ...) when the file cannot be opened or read. `progress` may be
// empty. Release *reading with release_log_reading.
bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error);

// Frees the mapping of *reading; its tally's keys become invalid.
void release_log_reading(log_reading* reading);

#endif  // ANALYZER_LOG_READER_H_
