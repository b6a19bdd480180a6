// What every reader of a run needs beside the log itself, gathered once by the caller and
// handed down by pointer: what to gather, the threads and sizes to read with, who hears of
// the progress, the site's guard and the zone of the time buckets.
#ifndef ANALYZER_READ_READ_PLAN_H_
#define ANALYZER_READ_READ_PLAN_H_

#include <cstdint>
#include <optional>

#include "analyzer/options/options.h"
#include "analyzer/read/read_guard.h"
#include "analyzer/read/reading.h"

struct read_plan {
  const analyze_options* options = nullptr;  // what to gather; set before any read
  unsigned threads = 1;                      // at least 1
  reader_tuning tuning;
  progress_function progress;   // may be empty: no progress is reported
  read_guard* guard = nullptr;  // may be null: no limit is checked
  // The zone (seconds east of UTC) the time buckets are laid out in; unset: that of the log's
  // first line with a time. The files of a set are laid out in the zone of the first.
  std::optional<int32_t> bucket_zone;
};

#endif  // ANALYZER_READ_READ_PLAN_H_
