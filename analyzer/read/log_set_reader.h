// Reading a set of logs into one report: the files a run names (log_set.h) are looked at
// first, for the time of each one's first request, then read in that order, several at once,
// and merged one after the other into one log_reading, so that the report is the same
// whatever order the names came in and whatever the number of threads.
#ifndef ANALYZER_READ_LOG_SET_READER_H_
#define ANALYZER_READ_LOG_SET_READER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analyzer/options/options.h"
#include "analyzer/platform/platform.h"
#include "analyzer/read/log_reader.h"

// One file of a set, as read.
struct log_set_file {
  std::string name;
  bool compressed = false;
  uint64_t file_bytes = 0;  // as stored
  uint64_t lines = 0, requests = 0, unreadable = 0;
};

struct log_set_reading {
  // Every file, merged in the order read: line numbers count on through the files (those of
  // the second file follow the last of the first), as if they had been joined in that order.
  // Time buckets are laid out in the zone of the first file.
  log_reading merged;
  std::vector<log_set_file> files;  // in the order read
};

// Opens one log of the set; as open_log_file, or with a site's policy checked first.
using open_log_function =
    std::function<bool(const std::string& name, log_file* file, std::string* error)>;

// Reads the files `names` (at least one) with `threads` threads in all into *reading, gathering
// what `options` asks for. Each file is read by its own format, plain or compressed. On
// failure of any file returns false with *failed_name set to its name and *error to the
// reason, as read_log gives it: when one cannot be opened, the first of `names` that cannot;
// otherwise the first in the order read that fails. A `guard` is checked by every file's read
// (read_guard.h).
bool read_log_set(const std::vector<std::string>& names, const open_log_function& open,
                  const analyze_options& options, unsigned threads,
                  const progress_function& progress, log_set_reading* reading,
                  std::string* failed_name, std::string* error, read_guard* guard = nullptr);

#endif  // ANALYZER_READ_LOG_SET_READER_H_
