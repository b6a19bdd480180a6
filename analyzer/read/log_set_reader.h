// Reading a set of logs into one report: the files a run names (log_set.h), opened by the
// caller, are looked at first, for the time of each one's first request, then read in that
// order, several at once, and merged one after the other into one log_reading, so that the
// report is the same whatever order the names came in and whatever the number of threads.
#ifndef ANALYZER_READ_LOG_SET_READER_H_
#define ANALYZER_READ_LOG_SET_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/platform/platform.h"
#include "analyzer/read/read_plan.h"
#include "analyzer/read/reading.h"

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

// One log of a set: opened by the caller (under a site's policy, the handle the policy
// allowed), kept open by it until the read returns.
struct set_log {
  std::string name;
  const log_file* file = nullptr;
};

// Reads the logs `logs` (at least one) into *reading as `plan` says, its threads shared among
// the files (read_plan.h; the files of a set are laid out in the zone of the first read,
// unless the plan sets a zone). Each log is read through its handle only, by its own format,
// plain or compressed. On failure of any file returns false with *failed_name set to its name
// and *error to the reason, as read_log gives it: when the start of one cannot be read, the
// first of `logs` whose start cannot; otherwise the first in the order read that fails.
bool read_log_set(const std::vector<set_log>& logs, const read_plan& plan, log_set_reading* reading,
                  std::string* failed_name, std::string* error);

// The logs of a set, opened by the caller one after the other, and closed by their owner: by
// close(), or else by the destructor on every path.
class set_log_files {
 public:
  set_log_files() = default;
  ~set_log_files() { close(); }
  set_log_files(const set_log_files&) = delete;
  set_log_files& operator=(const set_log_files&) = delete;

  // Adds the log `name`, opened as `file`, which this now owns.
  void add(const std::string& name, const log_file& file);

  // The logs added, in the order added; valid until close().
  const std::vector<set_log>& logs() const { return logs_; }

  // Closes every log added and forgets them.
  void close();

 private:
  std::vector<std::unique_ptr<log_file>> files_;  // held apart: logs_ points to them
  std::vector<set_log> logs_;
};

#endif  // ANALYZER_READ_LOG_SET_READER_H_
