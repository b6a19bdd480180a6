// Reading the stretches of one log, each on a thread of its own, while the calling thread
// reports progress.
#ifndef ANALYZER_READ_PARALLEL_STRETCHES_H_
#define ANALYZER_READ_PARALLEL_STRETCHES_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "analyzer/read/reading.h"

// Runs stretch(k) for every k in [0, count), each on a thread of its own, and returns when all
// have ended. Meanwhile, every tenth of a second, this thread calls progress(done, total)
// (when progress is set): even a single stretch is run on a thread of its own then, so that a
// long read shows progress with one thread too. A single stretch without progress runs on
// this thread.
void run_stretches(size_t count, const std::function<void(size_t k)>& stretch,
                   const std::atomic<uint64_t>& done, uint64_t total,
                   const progress_function& progress);

#endif  // ANALYZER_READ_PARALLEL_STRETCHES_H_
