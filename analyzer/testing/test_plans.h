// Read plans for the readers' tests, in one call.
#ifndef ANALYZER_TESTING_TEST_PLANS_H_
#define ANALYZER_TESTING_TEST_PLANS_H_

#include "analyzer/options/options.h"
#include "analyzer/read/read_guard.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"

// A plan to read with `options` on `threads` threads, without progress. The plan points to
// `options`: use it while they live (a temporary lives to the end of the call it is made in).
inline read_plan plan_of(const analyze_options& options, unsigned threads,
                         const reader_tuning& tuning = {}, read_guard* guard = nullptr) {
  read_plan plan;
  plan.options = &options;
  plan.threads = threads;
  plan.tuning = tuning;
  plan.guard = guard;
  return plan;
}

#endif  // ANALYZER_TESTING_TEST_PLANS_H_
