#include "analyzer/site/site_limits.h"

#include <algorithm>
#include <limits>

namespace {

// A variable holding digits only (leading zeros allowed), at most `most`; *value is left as
// it was when the variable is not set.
template <typename Number>
bool read_number(const variable_lookup& lookup, const char* name, Number most, Number* value,
                 std::string* error) {
  const std::optional<std::string> text = lookup(name);
  if (!text) return true;
  const std::string& value_text = *text;
  uint64_t n = 0;
  bool ok = !value_text.empty();
  for (char c : value_text) {
    if (c < '0' || c > '9' ||
        n > (static_cast<uint64_t>(most) - static_cast<uint64_t>(c - '0')) / 10) {
      ok = false;
      break;
    }
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok) {
    *error = std::string(name) + " must be a whole number from 0 to " + std::to_string(most) +
             ", not '" + value_text + "'";
    return false;
  }
  *value = static_cast<Number>(n);
  return true;
}

constexpr uint64_t k_mb = 1024 * 1024;
// Beyond this many megabytes a limit means nothing on any machine, and bytes stay far from
// overflowing.
constexpr uint64_t k_most_mb = uint64_t{1} << 30;

}  // namespace

bool read_site_limits(const variable_lookup& lookup, bool under_server, unsigned cores,
                      site_limits* limits, std::string* error) {
  site_limits l;
  uint64_t memory_mb = 0;
  uint64_t report_mb = 0;
  if (under_server) {
    l.max_runs = k_default_max_runs;
    l.run_wait_seconds = k_default_run_wait_seconds;
    memory_mb = k_default_max_memory_mb;
    l.max_list_rows = k_default_max_list_rows;
    report_mb = k_default_max_report_mb;
    l.max_cpu_seconds = k_default_max_cpu_seconds;
    // Half the cores at most, so that one analysis leaves room for the others and for the
    // server itself.
    l.threads = std::max(1u, cores / 2);
  } else {
    l.run_wait_seconds = k_default_run_wait_seconds;  // applies once ANALYZE_MAX_RUNS is set
  }
  if (!read_number<unsigned>(lookup, "ANALYZE_MAX_RUNS", 100000, &l.max_runs, error) ||
      !read_number<unsigned>(lookup, "ANALYZE_RUN_WAIT_SECONDS", 3600, &l.run_wait_seconds,
                             error) ||
      !read_number<uint64_t>(lookup, "ANALYZE_MAX_MEMORY_MB", k_most_mb, &memory_mb, error) ||
      !read_number<uint64_t>(lookup, "ANALYZE_MAX_LIST_ROWS", std::numeric_limits<uint32_t>::max(),
                             &l.max_list_rows, error) ||
      !read_number<uint64_t>(lookup, "ANALYZE_MAX_REPORT_MB", k_most_mb, &report_mb, error) ||
      !read_number<uint64_t>(lookup, "ANALYZE_MAX_CPU_SECONDS", uint64_t{1} << 32,
                             &l.max_cpu_seconds, error) ||
      !read_number<unsigned>(lookup, "ANALYZE_THREADS", 1024, &l.threads, error)) {
    return false;
  }
  if (const std::optional<std::string> dir = lookup("ANALYZE_RUN_SLOTS_DIR"))
    l.run_slots_dir = *dir;
  l.max_memory_bytes = memory_mb * k_mb;
  l.max_report_bytes = report_mb * k_mb;
  *limits = l;
  return true;
}
