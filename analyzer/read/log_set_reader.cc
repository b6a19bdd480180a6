#include "analyzer/read/log_set_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "analyzer/codecs/block_source.h"
#include "analyzer/codecs/log_codec.h"
#include "analyzer/formats/w3c_layouts.h"
#include "analyzer/read/line_buffer.h"
#include "analyzer/read/log_set.h"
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
  w3c_layout layout;
  uint64_t looked = 0;
  const auto look = [&](std::string_view lines, uint64_t) {
    first->key.has_time = first_zone_offset(lines, layout, &first->zone, &first->key.first_utc);
    find_last_layout(lines, &layout);
    looked += lines.size();
    return !first->key.has_time && looked < k_peek_limit;
  };
  // A compressed log that is damaged further on is refused when it is read; here only its
  // start counts, and a start that does not decode is refused now.
  return read_lines(text, {.block = k_peek_block}, {.lines = look}, error);
}

// Runs work(i) for i in [0, count) on `workers` threads (at least 1), each taking the next i.
template <typename Work>
void run_on_threads(size_t count, size_t workers, const Work& work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

}  // namespace

bool read_log_set(const std::vector<std::string>& names, const open_log_function& open,
                  const analyze_options& options, unsigned threads,
                  const progress_function& progress, log_set_reading* reading,
                  std::string* failed_name, std::string* error, read_guard* guard) {
  *reading = log_set_reading{};
  if (threads == 0) threads = 1;
  const size_t count = names.size();
  if (count == 1) {
    // One log: read with every thread, as a single -i always was.
    log_file file;
    bool ok = open(names[0], &file, error);
    if (ok) {
      ok = read_log_file(file, options, threads, progress, &reading->merged, error, guard);
      close_log_file(&file);
    }
    if (!ok) {
      *failed_name = names[0];
      return false;
    }
    const log_reading& r = reading->merged;
    reading->files.push_back({.name = names[0],
                              .compressed = r.compressed,
                              .file_bytes = r.file_bytes,
                              .lines = r.tally.lines,
                              .requests = r.tally.requests,
                              .unreadable = r.tally.unreadable});
    return true;
  }
  const size_t workers = std::min<size_t>(threads, count);

  // First the start of every file: its first request decides its place in the order, and
  // the first file's zone that of the time buckets. Every file is looked at, so that the
  // error reported is that of the first name that fails, whatever the threads.
  std::vector<first_request> firsts(count);
  std::vector<std::string> errors(count);
  std::vector<char> ok(count, 0);
  std::vector<uint64_t> sizes(count, 0);
  {
    run_on_threads(count, workers, [&](size_t i) {
      log_file file;
      firsts[i].key.name = names[i];
      if (!open(names[i], &file, &errors[i])) return;
      sizes[i] = file.size;
      ok[i] = find_first_request(file, &firsts[i], &errors[i]);
      close_log_file(&file);
    });
    for (size_t i = 0; i < count; ++i) {
      if (!ok[i]) {
        *failed_name = names[i];
        *error = errors[i];
        return false;
      }
    }
  }
  std::vector<log_order_key> keys(count);
  for (size_t i = 0; i < count; ++i) keys[i] = firsts[i].key;
  const std::vector<size_t> order = log_read_order(keys);
  const bool zoned = firsts[order[0]].key.has_time;
  const int32_t zone = firsts[order[0]].zone;

  // Then the files themselves, in that order, `workers` at a time, each merged as soon as
  // those before it are. A file is not begun further ahead than a few files of the merge, so
  // that only a few unmerged tallies are held at once, however many files the set has.
  const unsigned threads_per_file = std::max(1u, threads / static_cast<unsigned>(workers));
  const size_t window = 2 * workers;
  std::vector<std::unique_ptr<log_reading>> done(count);
  std::fill(ok.begin(), ok.end(), 0);
  std::vector<char> finished(count, 0);
  std::atomic<uint64_t> bytes_done{0};
  uint64_t bytes_total = 0;
  for (uint64_t s : sizes) bytes_total += s;
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;      // the next position of `order` to begin
  size_t merged = 0;    // positions merged so far
  bool failed = false;  // no file is begun after a failure

  const auto worker = [&] {
    for (;;) {
      size_t k;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return failed || next >= count || next < merged + window; });
        if (failed || next >= count) return;
        k = next++;
      }
      const size_t i = order[k];
      auto result = std::make_unique<log_reading>();
      log_file file;
      bool read_ok = open(names[i], &file, &errors[i]);
      if (read_ok) {
        uint64_t reported = 0;
        const progress_function file_progress = [&](uint64_t so_far, uint64_t) {
          bytes_done.fetch_add(so_far - std::min(so_far, reported), std::memory_order_relaxed);
          reported = std::max(reported, so_far);
        };
        const progress_function report = progress ? file_progress : progress_function();
        read_ok = zoned ? read_stored_log_in_zone(file_log(file), zone, options, threads_per_file,
                                                  reader_tuning{}, report, result.get(), &errors[i],
                                                  guard)
                        : read_stored_log(file_log(file), options, threads_per_file,
                                          reader_tuning{}, report, result.get(), &errors[i], guard);
        close_log_file(&file);
      }
      std::lock_guard<std::mutex> lock(mutex);
      ok[k] = read_ok;
      finished[k] = 1;
      if (read_ok)
        done[k] = std::move(result);
      else
        failed = true;
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  for (size_t w = 0; w < workers; ++w) pool.emplace_back(worker);
  bool merge_failed = false;
  guard_account merged_account;  // the merged tally's share of the guard's count
  bool guard_failed = false;     // the merged tally passed a limit: *error says which
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (merged < count) {
      if (!finished[merged]) {
        if (failed && next <= merged) break;  // never begun: an earlier failure stopped it
        changed.wait_for(lock, std::chrono::milliseconds(100));
        if (progress) {
          lock.unlock();
          progress(bytes_done.load(std::memory_order_relaxed), bytes_total);
          lock.lock();
        }
        continue;
      }
      if (!ok[merged]) {
        merge_failed = true;
        break;
      }
      std::unique_ptr<log_reading> file = std::move(done[merged]);
      lock.unlock();
      const size_t i = order[merged];
      log_set_file info;
      info.name = names[i];
      info.compressed = file->compressed;
      info.file_bytes = file->file_bytes;
      info.lines = file->tally.lines;
      info.requests = file->tally.requests;
      info.unreadable = file->tally.unreadable;
      reading->files.push_back(std::move(info));
      if (merged == 0) {
        reading->merged = std::move(*file);
      } else {
        reading->merged.compressed = reading->merged.compressed || file->compressed;
        // The codecs of the set, each named once: "gzip", "gzip and xz".
        if (file->compressed &&
            reading->merged.compression.find(file->compression) == std::string::npos)
          reading->merged.compression +=
              (reading->merged.compression.empty() ? "" : " and ") + file->compression;
        reading->merged.file_bytes += file->file_bytes;
        merge_tally(&reading->merged.tally, &file->tally);
      }
      file.reset();
      // The merged tables count against the site's memory budget too, beside those of the
      // files being read.
      const bool within =
          check_read_guard(guard, &merged_account, tally_table_bytes(reading->merged.tally));
      lock.lock();
      ++merged;
      if (!within) {
        *error = read_guard_message(*guard, reading->merged.tally);
        guard_failed = true;
        break;
      }
      changed.notify_all();
    }
    failed = failed || merge_failed || guard_failed;
    changed.notify_all();
  }
  for (std::thread& t : pool) t.join();
  release_read_guard(guard, &merged_account);
  if (guard_failed) {
    *failed_name = names[order[merged - 1]];
    release_log_reading(&reading->merged);
    return false;
  }
  if (merged < count) {
    // The first file in the order read that failed: every file before it was begun, and
    // read to its end.
    for (size_t k = merged; k < count; ++k) {
      if (finished[k] && !ok[k]) {
        *failed_name = names[order[k]];
        *error = errors[order[k]];
        break;
      }
    }
    release_log_reading(&reading->merged);
    return false;
  }
  finish_tally(&reading->merged.tally);
  if (progress) progress(bytes_total, bytes_total);
  return true;
}
