// What a read gives and takes beside the log itself: the reading of a log, the progress
// callback and the sizes a read works in. Every reader and the report include this, and it
// includes no reader.
#ifndef ANALYZER_READ_READING_H_
#define ANALYZER_READ_READING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "analyzer/tally/tally.h"

struct log_reading {
  log_tally tally;          // its tables hold copies of their keys
  int32_t zone_offset = 0;  // zone of the log: that of its first line with a time
  bool compressed = false;
  std::string compression;  // the codec's name ("gzip", "xz", ...) when compressed
  uint64_t file_bytes = 0;  // size of the file as stored
};

// Called now and then from the calling thread with the bytes read so far and the total.
using progress_function = std::function<void(uint64_t done, uint64_t total)>;

// Block and stretch sizes of a read. Tests make them small to split and carry lines on small
// logs; the defaults are for real logs.
struct reader_tuning {
  size_t block = 4u << 20;           // bytes of one read, and of each thread's buffer
  uint64_t min_stretch = 16u << 20;  // logs are not split into stretches smaller than this
};

// Frees what *reading holds.
void release_log_reading(log_reading* reading);

#endif  // ANALYZER_READ_READING_H_
