#include "analyzer/log_reader.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Logs smaller than this per thread are not worth splitting.
constexpr size_t k_min_chunk = 4u << 20;
// Threads report progress after each step of this many bytes.
constexpr size_t k_progress_step = 16u << 20;
// Size of the blocks read from a stream (compressed logs, non-regular files).
constexpr size_t k_stream_block = 4u << 20;

// Reads a log as a stream of blocks through `read_block` (returns bytes read, 0 at the end, -1
// on error), holding back an incomplete last line until the next block. Lines longer than
// k_max_line are skipped and counted as unreadable.
template <typename Read>
bool scan_stream(Read read_block, const analyze_options& options,
                 const std::function<uint64_t()>& position, uint64_t total,
                 const progress_function& progress, log_reading* reading) {
  tally_config config = make_tally_config(options);
  config.copy_keys = true;
  init_tally(config, &reading->tally);
  scan_state state;
  bool zone_known = false;
  std::vector<char> buffer(k_stream_block * 2);
  size_t held = 0;           // bytes of an incomplete line at the start of buffer
  bool skipping = false;     // inside an overlong line, dropping bytes up to its end
  for (;;) {
    if (buffer.size() - held < k_stream_block) buffer.resize(held + k_stream_block);
    const long got = read_block(buffer.data() + held, k_stream_block);
    if (got < 0) return false;
    const bool at_end = got == 0;
    size_t filled = held + static_cast<size_t>(got);
    size_t start = 0;
    if (skipping) {
      const void* nl = std::memchr(buffer.data(), '\n', filled);
      if (nl == nullptr) {
        held = 0;
        if (at_end) break;
        continue;
      }
      start = static_cast<size_t>(static_cast<const char*>(nl) - buffer.data()) + 1;
      skipping = false;
    }
    size_t stop = filled;  // scan [start, stop)
    if (!at_end) {
      while (stop > start && buffer[stop - 1] != '\n') --stop;
    }
    std::string_view text(buffer.data() + start, stop - start);
    if (!zone_known) zone_known = first_zone_offset(text, state.layout, &reading->zone_offset);
    config.zone_offset = reading->zone_offset;
    scan_lines(text, config, &state, &reading->tally);
    const size_t rest = filled - stop;
    if (rest > k_max_line) {
      count_overlong_line(&reading->tally);
      skipping = true;
      held = 0;
    } else {
      std::memmove(buffer.data(), buffer.data() + stop, rest);
      held = rest;
    }
    if (progress) progress(position(), total);
    if (at_end) break;
  }
  return true;
}

bool read_compressed(const std::string& path, const analyze_options& options,
                     const progress_function& progress, log_reading* reading,
                     std::string* error) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (gz == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  gzbuffer(gz, 1u << 20);
  std::string gz_error;
  const auto read_block = [&](char* into, size_t size) -> long {
    const int got = gzread(gz, into, static_cast<unsigned>(size));
    if (got < 0) {
      int code = 0;
      const char* message = gzerror(gz, &code);
      gz_error = std::string("cannot read compressed data: ") +
                 (code == Z_ERRNO ? std::strerror(errno) : message);
      return -1;
    }
    if (got == 0) {
      // gzread gives 0 also for a file cut off in the middle of its data.
      int code = 0;
      const char* message = gzerror(gz, &code);
      if (code != Z_OK) {
        gz_error = std::string("cannot read compressed data: ") + message;
        return -1;
      }
    }
    return got;
  };
  const bool ok = scan_stream(
      read_block, options, [&] { return static_cast<uint64_t>(gzoffset(gz)); },
      reading->file_bytes, progress, reading);
  gzclose(gz);
  if (!ok) *error = gz_error;
  return ok;
}

// `prefix` holds bytes already taken from the stream that could not be put back.
bool read_plain_stream(std::FILE* f, std::string_view prefix, const analyze_options& options,
                       const progress_function& progress, log_reading* reading,
                       std::string* error) {
  uint64_t done = 0;
  const auto read_block = [&](char* into, size_t size) -> long {
    if (!prefix.empty()) {
      const size_t n = std::min(size, prefix.size());
      std::memcpy(into, prefix.data(), n);
      prefix.remove_prefix(n);
      done += n;
      return static_cast<long>(n);
    }
    const size_t got = std::fread(into, 1, size, f);
    if (got == 0 && std::ferror(f)) return -1;
    done += got;
    return static_cast<long>(got);
  };
  if (!scan_stream(read_block, options, [&] { return done; }, reading->file_bytes, progress,
                   reading)) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool read_mapped(const analyze_options& options, unsigned threads,
                 const progress_function& progress, log_reading* reading) {
  const char* data = reading->mapping.data;
  const size_t size = reading->mapping.size;
  tally_config config = make_tally_config(options);
  w3c_layout none;
  first_zone_offset(std::string_view(data, size), none, &reading->zone_offset);
  config.zone_offset = reading->zone_offset;

  size_t parts = size / k_min_chunk + 1;
  if (parts > threads) parts = threads;
  // Stretch boundaries fall just after a line end, so that every line is read whole by one
  // thread.
  std::vector<size_t> bounds(parts + 1, size);
  bounds[0] = 0;
  for (size_t k = 1; k < parts; ++k) {
    size_t at = std::max(size * k / parts, bounds[k - 1]);
    const void* nl = at < size ? std::memchr(data + at, '\n', size - at) : nullptr;
    bounds[k] = nl == nullptr ? size : static_cast<size_t>(static_cast<const char*>(nl) - data) + 1;
  }
  const auto text_of = [&](size_t k) {
    return std::string_view(data + bounds[k], bounds[k + 1] - bounds[k]);
  };

  std::vector<log_tally> tallies(parts);
  std::vector<w3c_layout> layouts(parts);
  std::atomic<uint64_t> done{0};
  std::atomic<size_t> finished{0};
  std::mutex mutex;
  std::condition_variable finished_cv;

  const auto run_part = [&](size_t k) {
    log_tally* t = &tallies[k];
    init_tally(config, t);
    scan_state state;
    state.layout = layouts[k];
    std::string_view text = text_of(k);
    // Read in steps that end at line ends, to report progress as we go.
    while (!text.empty()) {
      size_t step = text.size() <= k_progress_step ? text.size() : k_progress_step;
      if (step < text.size()) {
        const void* nl = std::memchr(text.data() + step, '\n', text.size() - step);
        step = nl == nullptr ? text.size()
                             : static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1;
      }
      scan_lines(text.substr(0, step), config, &state, t);
      done += step;
      text.remove_prefix(step);
    }
  };

  if (parts == 1) {
    run_part(0);
  } else {
    // W3C logs may change their layout anywhere: first find the layout in force at the start
    // of each stretch.
    std::vector<w3c_layout> found(parts);
    std::vector<char> has(parts, 0);
    {
      std::vector<std::thread> pool;
      for (size_t k = 0; k < parts; ++k)
        pool.emplace_back([&, k] { has[k] = find_last_layout(text_of(k), &found[k]); });
      for (std::thread& t : pool) t.join();
    }
    for (size_t k = 1; k < parts; ++k) layouts[k] = has[k - 1] ? found[k - 1] : layouts[k - 1];

    std::vector<std::thread> pool;
    for (size_t k = 0; k < parts; ++k) {
      pool.emplace_back([&, k] {
        run_part(k);
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        finished_cv.notify_one();
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (finished < parts) {
        finished_cv.wait_for(lock, std::chrono::milliseconds(100));
        if (progress && finished < parts) {
          lock.unlock();
          progress(done.load(), size);
          lock.lock();
        }
      }
    }
    for (std::thread& t : pool) t.join();
  }
  for (size_t k = 1; k < parts; ++k) merge_tally(&tallies[0], &tallies[k]);
  reading->tally = std::move(tallies[0]);
  if (progress) progress(size, size);
  return true;
}

}  // namespace

bool read_log(const std::string& path, const analyze_options& options, unsigned threads,
              const progress_function& progress, log_reading* reading, std::string* error) {
  if (threads == 0) threads = 1;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  unsigned char magic[2] = {0, 0};
  const size_t got = std::fread(magic, 1, 2, f);
  if (got < 2 && std::ferror(f)) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    std::fclose(f);
    return false;
  }
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    if (end > 0) reading->file_bytes = static_cast<uint64_t>(end);
  }
  if (got == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    std::fclose(f);
    reading->compressed = true;
    return read_compressed(path, options, progress, reading, error);
  }
  std::string map_error;
  if (map_file(path, &reading->mapping, &map_error)) {
    std::fclose(f);
    reading->file_bytes = reading->mapping.size;
    return read_mapped(options, threads, progress, reading);
  }
  // Not mappable (a pipe, a device): read it as a stream from its start.
  std::clearerr(f);
  std::string_view prefix;
  if (std::fseek(f, 0, SEEK_SET) != 0) {
    std::clearerr(f);
    prefix = std::string_view(reinterpret_cast<const char*>(magic), got);
  }
  const bool ok = read_plain_stream(f, prefix, options, progress, reading, error);
  std::fclose(f);
  return ok;
}

void release_log_reading(log_reading* reading) { unmap_file(&reading->mapping); }
