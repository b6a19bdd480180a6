// The limits a web server's configuration sets on one analysis, read from environment
// variables (a posted form cannot set the analyzer's environment). Under a web server
// (GATEWAY_INTERFACE set) each has a default that keeps a small machine alive under a flood of
// posts; outside one nothing is limited unless the variable is set. A value of 0 turns a
// limit off.
#ifndef ANALYZER_SITE_SITE_LIMITS_H_
#define ANALYZER_SITE_SITE_LIMITS_H_

#include <cstdint>
#include <string>

#include "analyzer/site/site_policy.h"  // variable_lookup

struct site_limits {
  unsigned max_runs = 0;          // ANALYZE_MAX_RUNS: analyses at once on the machine
  unsigned run_wait_seconds = 0;  // ANALYZE_RUN_WAIT_SECONDS: wait for a run slot
  std::string run_slots_dir;      // ANALYZE_RUN_SLOTS_DIR: empty for the default folder
  uint64_t max_memory_bytes = 0;  // ANALYZE_MAX_MEMORY_MB: what the tables may hold
  uint64_t max_list_rows = 0;     // ANALYZE_MAX_LIST_ROWS: rows in one list of the report
  uint64_t max_report_bytes = 0;  // ANALYZE_MAX_REPORT_MB: size of the report
  uint64_t max_cpu_seconds = 0;   // ANALYZE_MAX_CPU_SECONDS: processor time of one run
  unsigned threads = 0;           // ANALYZE_THREADS: threads when -j is not given; 0: usual
};

// The defaults under a web server; see the README for the reasons.
inline constexpr unsigned k_default_max_runs = 4;
inline constexpr unsigned k_default_run_wait_seconds = 5;
inline constexpr uint64_t k_default_max_memory_mb = 2048;
inline constexpr uint64_t k_default_max_list_rows = 1000;
inline constexpr uint64_t k_default_max_report_mb = 64;
inline constexpr uint64_t k_default_max_cpu_seconds = 120;

// Reads the limits through `lookup` (the site policy's, so one lookup serves both), starting from
// the defaults when `under_server`, from no limit otherwise. `cores` is the machine's number of
// cores (for the default of threads). Returns false with *error naming the variable when a value is
// not a whole number
// ("ANALYZE_MAX_RUNS must be a whole number, not 'many'").
bool read_site_limits(const variable_lookup& lookup, bool under_server, unsigned cores,
                      site_limits* limits, std::string* error);

#endif  // ANALYZER_SITE_SITE_LIMITS_H_
