// Limits checked while a log is read, from every reading thread: the bytes the tables of the
// tallies hold together (a stranger's log decides how many distinct URLs, hosts and time
// buckets there are), and the processor time the process has used. Once a limit is passed
// every thread stops at its next block, and the read fails with a message that says which
// limit and what the log holds too many of, instead of growing until the machine kills it.
#ifndef ANALYZER_READ_READ_GUARD_H_
#define ANALYZER_READ_READ_GUARD_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "analyzer/tally/tally.h"

enum class guard_stop { none = 0, memory = 1, cpu = 2 };

struct read_guard {
  uint64_t max_table_bytes = 0;          // 0: no memory budget
  uint64_t max_cpu_seconds = 0;          // 0: no limit of processor time
  std::atomic<uint64_t> table_bytes{0};  // what the threads' tables hold together
  std::atomic<int> stop{0};              // a guard_stop
};

// One reading thread's share of read_guard::table_bytes.
struct guard_account {
  uint64_t charged = 0;
};

// Brings this thread's share to `bytes` (what its tallies' tables hold now) and checks both
// limits. Returns false once a limit has been passed, by this thread or another; the first
// limit passed is kept in guard->stop. A null guard limits nothing.
bool check_read_guard(read_guard* guard, guard_account* account, uint64_t bytes);

// Takes this thread's share back out of guard->table_bytes, once the tables it counted are
// gone or counted by another account (merged into another tally). A null guard: nothing.
void release_read_guard(read_guard* guard, guard_account* account);

// The message for a read stopped by the guard, naming what `tally` (the tally of the thread
// that stopped, or the whole) holds most of, e.g. "the log holds too many distinct URLs for
// the memory this site allows an analysis (2048 MB, ANALYZE_MAX_MEMORY_MB)".
std::string read_guard_message(const read_guard& guard, const log_tally& tally);

#endif  // ANALYZER_READ_READ_GUARD_H_
