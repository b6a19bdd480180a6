#include "analyzer/read/log_set_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/platform/parallel_for.h"
#include "analyzer/read/log_reader.h"
#include "analyzer/read/log_set.h"
#include "analyzer/read/zone_search.h"
#include "analyzer/tally/tally.h"

namespace {

// Looking for a log's first request reads this much at a time: nearly always its first line
// is one, and a compressed log is decoded only as far as it takes.
constexpr size_t k_peek_block = 64u << 10;
// A file whose first this many bytes of text hold no request with a time counts as one
// without: it is ordered last, by name, and not read twice over (a log of a format no line of
// which is read would otherwise be read whole just to find that out).
constexpr uint64_t k_peek_limit = 64u << 20;

// What the ordering needs of one file, from its first request.
struct first_request {
  log_order_key key;
  int32_t zone = 0;  // that request's zone
};

// Finds the time and zone of the first request of `file`, decoding it if it is compressed.
bool find_first_request(const log_file& file, first_request* first, std::string* error) {
  const stored_log log = file_log(file);
  char head[k_codec_magic_bytes];
  const int64_t got = read_full(log.stretch(0, std::min<uint64_t>(log.size, sizeof head)), head,
                                sizeof head, error);
  if (got < 0) return false;
  const log_codec* codec = find_log_codec(std::string_view(head, static_cast<size_t>(got)));
  const block_source text = codec != nullptr ? codec->decode(log.stretch(0, log.size), log.size)
                                             : log.stretch(0, log.size);
  // A compressed log that is damaged further on is refused when it is read; here only its
  // start counts, and a start that does not decode is refused now.
  zone_search search;
  const bool ok = search_zone(text, k_peek_block, k_peek_limit, &search, nullptr, error);
  first->key.has_time = search.found;
  first->key.first_utc = search.first_utc;
  first->zone = search.zone;
  return ok;
}

// The summary of one file of the set, as read.
log_set_file summary_of(const std::string& name, const log_reading& r) {
  return {.name = name,
          .compressed = r.compressed,
          .file_bytes = r.file_bytes,
          .lines = r.tally.lines,
          .requests = r.tally.requests,
          .unreadable = r.tally.unreadable};
}

// Adds the reading of the file read just after those merged into *merged (which holds none
// when `first`), and empties its tables.
void merge_into_set(bool first, log_reading* file, log_reading* merged) {
  if (first) {
    *merged = std::move(*file);
    return;
  }
  merged->compressed = merged->compressed || file->compressed;
  // The codecs of the set, each named once: "gzip", "gzip and xz".
  if (file->compressed && merged->compression.find(file->compression) == std::string::npos)
    merged->compression += (merged->compression.empty() ? "" : " and ") + file->compression;
  merged->file_bytes += file->file_bytes;
  merge_tally(&merged->tally, &file->tally);
}

// One log: read with every thread, as a single -i always was.
bool read_single_log(const set_log& log, const read_plan& plan, log_set_reading* reading,
                     std::string* failed_name, std::string* error) {
  if (!read_log_file(*log.file, plan, &reading->merged, error)) {
    *failed_name = log.name;
    return false;
  }
  reading->files.push_back(summary_of(log.name, reading->merged));
  return true;
}

// The start of every log, looked at on `workers` threads: its first request decides its place
// in the order, and the first log's zone that of the time buckets. Every log is looked at, so
// that the error reported is that of the first that fails, whatever the threads.
bool find_first_requests(const std::vector<set_log>& logs, size_t workers,
                         std::vector<first_request>* firsts, std::string* failed_name,
                         std::string* error) {
  const size_t count = logs.size();
  *firsts = std::vector<first_request>(count);
  std::vector<std::string> errors(count);
  std::vector<char> ok(count, 0);
  parallel_for(count, workers, [&](size_t i) {
    (*firsts)[i].key.name = logs[i].name;
    ok[i] = find_first_request(*logs[i].file, &(*firsts)[i], &errors[i]);
  });
  for (size_t i = 0; i < count; ++i) {
    if (!ok[i]) {
      *failed_name = logs[i].name;
      *error = errors[i];
      return false;
    }
  }
  return true;
}

// The files read in their order, `workers` at a time, each merged as soon as those before it
// are. A file is not begun further ahead than a few files of the merge, so that only a few
// unmerged tallies are held at once, however many files the set has.
class ordered_read {
 public:
  ordered_read(const std::vector<set_log>& logs, const std::vector<size_t>& order,
               const read_plan& file_plan, const progress_function& progress, size_t workers,
               log_set_reading* reading)
      : logs_(logs),
        order_(order),
        file_plan_(file_plan),
        progress_(progress),
        count_(logs.size()),
        window_(2 * workers),
        done_(count_),
        ok_(count_, 0),
        finished_(count_, 0),
        errors_(count_),
        reading_(reading) {
    for (const set_log& log : logs) bytes_total_ += log.file->size;
  }

  // Reads files until none is left to begin (or a failure stops the read).
  void read_files() {
    for (;;) {
      size_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return failed_ || next_ >= count_ || next_ < merged_ + window_; });
        if (failed_ || next_ >= count_) return;
        k = next_++;
      }
      auto result = std::make_unique<log_reading>();
      const bool read_ok = read_file(order_[k], result.get());
      std::lock_guard<std::mutex> lock(mutex_);
      ok_[k] = read_ok;
      finished_[k] = 1;
      if (read_ok)
        done_[k] = std::move(result);
      else
        failed_ = true;
      changed_.notify_all();
    }
  }

  // Merges the files as they are read, in order, reporting the progress meanwhile.
  void merge_files() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (merged_ < count_) {
      if (!finished_[merged_]) {
        if (failed_ && next_ <= merged_) break;  // never begun: an earlier failure stopped it
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (progress_) {
          lock.unlock();
          progress_(bytes_done_.load(std::memory_order_relaxed), bytes_total_);
          lock.lock();
        }
        continue;
      }
      if (!ok_[merged_]) {
        merge_failed_ = true;
        break;
      }
      std::unique_ptr<log_reading> file = std::move(done_[merged_]);
      lock.unlock();
      const bool within = merge_file(file.get());
      file.reset();
      lock.lock();
      ++merged_;
      if (!within) {
        guard_failed_ = true;
        break;
      }
      changed_.notify_all();
    }
    failed_ = failed_ || merge_failed_ || guard_failed_;
    changed_.notify_all();
  }

  // Once the files were read and merged: what the read gives, as read_log_set says.
  bool finish(std::string* failed_name, std::string* error) {
    read_guard* const guard = file_plan_.guard;
    release_read_guard(guard, &merged_account_);
    if (guard_failed_) {
      *failed_name = logs_[order_[merged_ - 1]].name;
      *error = read_guard_message(*guard, reading_->merged.tally);
      release_log_reading(&reading_->merged);
      return false;
    }
    if (merged_ < count_) {
      // The first file in the order read that failed: every file before it was begun, and
      // read to its end.
      for (size_t k = merged_; k < count_; ++k) {
        if (finished_[k] && !ok_[k]) {
          *failed_name = logs_[order_[k]].name;
          *error = errors_[order_[k]];
          break;
        }
      }
      release_log_reading(&reading_->merged);
      return false;
    }
    finish_tally(&reading_->merged.tally);
    if (progress_) progress_(bytes_total_, bytes_total_);
    return true;
  }

 private:
  // Reads log i of the set into *result, adding what it reads to the set's progress.
  bool read_file(size_t i, log_reading* result) {
    uint64_t reported = 0;
    read_plan plan = file_plan_;
    if (progress_) {
      plan.progress = [&](uint64_t so_far, uint64_t) {
        bytes_done_.fetch_add(so_far - std::min(so_far, reported), std::memory_order_relaxed);
        reported = std::max(reported, so_far);
      };
    }
    return read_log_file(*logs_[i].file, plan, result, &errors_[i]);
  }

  // Merges the next file in order (the merging thread's own work) and checks the merged
  // tables against the site's memory budget, beside those of the files being read; false
  // when they pass it.
  bool merge_file(log_reading* file) {
    const size_t i = order_[merged_];
    reading_->files.push_back(summary_of(logs_[i].name, *file));
    merge_into_set(merged_ == 0, file, &reading_->merged);
    return check_read_guard(file_plan_.guard, &merged_account_,
                            tally_table_bytes(reading_->merged.tally));
  }

  const std::vector<set_log>& logs_;
  const std::vector<size_t>& order_;
  const read_plan& file_plan_;
  const progress_function& progress_;
  const size_t count_;
  const size_t window_;
  uint64_t bytes_total_ = 0;
  std::atomic<uint64_t> bytes_done_{0};

  std::mutex mutex_;  // guards what follows up to the merger's own state
  std::condition_variable changed_;
  std::vector<std::unique_ptr<log_reading>> done_;
  std::vector<char> ok_;
  std::vector<char> finished_;
  std::vector<std::string> errors_;  // by file, each written by the thread that reads it
  size_t next_ = 0;                  // the next position of order_ to begin
  size_t merged_ = 0;                // positions merged so far
  bool failed_ = false;              // no file is begun after a failure

  // The merger's own.
  log_set_reading* const reading_;
  guard_account merged_account_;  // the merged tally's share of the guard's count
  bool merge_failed_ = false;
  bool guard_failed_ = false;  // the merged tally passed a limit
};

}  // namespace

bool read_log_set(const std::vector<set_log>& logs, const read_plan& plan, log_set_reading* reading,
                  std::string* failed_name, std::string* error) {
  *reading = log_set_reading{};
  if (logs.size() == 1) return read_single_log(logs[0], plan, reading, failed_name, error);
  const unsigned threads = std::max(1u, plan.threads);
  const size_t workers = std::min<size_t>(threads, logs.size());
  std::vector<first_request> firsts;
  if (!find_first_requests(logs, workers, &firsts, failed_name, error)) return false;
  std::vector<log_order_key> keys;
  for (const first_request& first : firsts) keys.push_back(first.key);
  const std::vector<size_t> order = log_read_order(keys);

  read_plan file_plan = plan;
  file_plan.threads = std::max(1u, threads / static_cast<unsigned>(workers));
  file_plan.progress = progress_function();
  if (!plan.bucket_zone && firsts[order[0]].key.has_time)
    file_plan.bucket_zone = firsts[order[0]].zone;
  ordered_read read(logs, order, file_plan, plan.progress, workers, reading);
  // This thread merges while `workers` others read.
  parallel_for(workers + 1, workers + 1, [&](size_t piece) {
    if (piece == 0)
      read.merge_files();
    else
      read.read_files();
  });
  return read.finish(failed_name, error);
}

void set_log_files::add(const std::string& name, const log_file& file) {
  files_.push_back(std::make_unique<log_file>(file));
  logs_.push_back({.name = name, .file = files_.back().get()});
}

void set_log_files::close() {
  for (const std::unique_ptr<log_file>& file : files_) close_log_file(file.get());
  files_.clear();
  logs_.clear();
}
