/*
 * Keeps one running total of table bytes for all reading threads, each charging only the change in
 * its own account, and turns the first limit passed into a stop reason that later checks see. The
 * message is then built from that reason and the tally.
 */
#include "analyzer/read/read_guard.h"

#include "analyzer/platform/process_usage.h"

namespace {

// What the tables of `tally` hold most of, by their bytes.
std::string largest_part(const log_tally& tally) {
  const tally_table_parts parts = tally_table_bytes_by_part(tally);
  // Buckets must exceed both others to be named, and a tie between hosts and URLs goes to URLs.
  if (parts.buckets > parts.urls && parts.buckets > parts.hosts)
    return "time buckets (a time statistic over too long a span)";
  if (parts.hosts > parts.urls) return "distinct client hosts";
  return "distinct URLs";
}

}  // namespace

bool check_read_guard(read_guard* guard, guard_account* account, uint64_t bytes) {
  if (guard == nullptr) return true;
  if (guard->stop.load(std::memory_order_relaxed) != 0) return false;
  uint64_t total;
  // The values are unsigned, so growth and shrinkage take separate branches. The atomics return
  // the old total, hence the change is applied again: going from 600 to 400 turns a total of 900
  // into 700.
  if (bytes >= account->charged) {
    total = guard->table_bytes.fetch_add(bytes - account->charged, std::memory_order_relaxed) +
            (bytes - account->charged);
  } else {
    total = guard->table_bytes.fetch_sub(account->charged - bytes, std::memory_order_relaxed) -
            (account->charged - bytes);
  }
  account->charged = bytes;
  int reason = 0;
  if (guard->max_table_bytes != 0 && total > guard->max_table_bytes) {
    reason = static_cast<int>(guard_stop::memory);
  } else if (guard->max_cpu_seconds != 0 &&
             process_cpu_seconds() > static_cast<double>(guard->max_cpu_seconds)) {
    reason = static_cast<int>(guard_stop::cpu);
  }
  if (reason == 0) return true;
  int none = 0;
  // Succeeds only while stop is still 0, so a later reason cannot replace the first.
  guard->stop.compare_exchange_strong(none, reason);
  return false;
}

void release_read_guard(read_guard* guard, guard_account* account) {
  if (guard == nullptr) return;
  guard->table_bytes.fetch_sub(account->charged, std::memory_order_relaxed);
  // Zeroed so that a second release subtracts nothing.
  account->charged = 0;
}

std::string read_guard_message(const read_guard& guard, const log_tally& tally) {
  if (guard.stop.load() == static_cast<int>(guard_stop::cpu)) {
    return "the analysis used more processor time than this site allows one analysis (" +
           std::to_string(guard.max_cpu_seconds) + " s, ANALYZE_MAX_CPU_SECONDS); stopped";
  }
  // Whole megabytes, rounded down: a budget of 1 << 20 bytes prints as 1 MB.
  return "the log holds too many " + largest_part(tally) +
         " for the memory this site allows one analysis (" +
         std::to_string(guard.max_table_bytes / (1024 * 1024)) +
         " MB, ANALYZE_MAX_MEMORY_MB); stopped";
}
