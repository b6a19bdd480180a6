#include "analyzer/codecs/block_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analyzer/codecs/read_error.h"

namespace {

// A stretch [at, end) of a log that positioned reads of `read_at` give.
template <typename ReadAt>
block_source stretch_source(uint64_t begin, uint64_t end, ReadAt read_at) {
  auto at = std::make_shared<uint64_t>(begin);
  block_source source;
  source.read = [at, end, read_at](char* into, size_t size, std::string* error) -> int64_t {
    if (*at >= end) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, end - *at));
    std::string reason;
    const int64_t got = read_at(*at, into, want, &reason);
    if (got < 0) {
      *error = read_error_text(read_fault::system, reason);
      return -1;
    }
    if (got == 0) {
      *error = read_error_text(read_fault::shrank);
      return -1;
    }
    *at += static_cast<uint64_t>(got);
    return got;
  };
  source.consumed = [at, begin] { return *at - begin; };
  return source;
}

// The state of a read-ahead source, shared by the copies of the source; its worker thread
// holds a plain pointer to it and is joined before it goes.
class read_ahead {
 public:
  read_ahead(block_source inner, size_t block_size) : inner_(std::move(inner)) {
    for (block& b : blocks_) b.data.resize(std::max<size_t>(block_size, 1));
    worker_ = std::thread([this] { run(); });
  }
  ~read_ahead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    worker_.join();
  }

  int64_t read(char* into, size_t size, std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    block& b = blocks_[next_read_ % 2];
    changed_.wait(lock, [&] { return b.full; });
    if (b.got <= 0) {  // the last block stays full: later reads give the same
      if (b.got < 0) *error = b.error;
      return b.got;
    }
    const size_t n = std::min(static_cast<size_t>(b.got) - b.taken, size);
    std::memcpy(into, b.data.data() + b.taken, n);
    b.taken += n;
    if (b.taken == static_cast<size_t>(b.got)) {
      b.full = false;
      b.taken = 0;
      ++next_read_;
      changed_.notify_all();
    }
    return static_cast<int64_t>(n);
  }

  uint64_t consumed() const { return consumed_.load(std::memory_order_relaxed); }

 private:
  struct block {
    std::vector<char> data;
    int64_t got = 0;
    size_t taken = 0;  // bytes of it already handed out
    bool full = false;
    std::string error;
  };

  void run() {
    for (size_t k = 0;; ++k) {
      block& b = blocks_[k % 2];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !b.full || stopping_; });
        if (stopping_) return;
      }
      std::string error;
      const int64_t got = inner_.read(b.data.data(), b.data.size(), &error);
      if (inner_.consumed) consumed_.store(inner_.consumed(), std::memory_order_relaxed);
      std::lock_guard<std::mutex> lock(mutex_);
      b.got = got;
      b.error = std::move(error);
      b.full = true;
      changed_.notify_all();
      if (got <= 0) return;
    }
  }

  block_source inner_;
  block blocks_[2];
  size_t next_read_ = 0;
  bool stopping_ = false;
  std::atomic<uint64_t> consumed_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

}  // namespace

stored_log file_log(const log_file& file) {
  stored_log log;
  log.size = file.size;
  log.stretch = [file](uint64_t begin, uint64_t end) {
    return stretch_source(begin, end,
                          [file](uint64_t at, char* into, size_t size, std::string* error) {
                            return read_log_at(file, at, into, size, error);
                          });
  };
  return log;
}

stored_log memory_log(std::string_view bytes) {
  stored_log log;
  log.size = bytes.size();
  log.stretch = [bytes](uint64_t begin, uint64_t end) {
    return stretch_source(begin, end,
                          [bytes](uint64_t at, char* into, size_t size, std::string*) -> int64_t {
                            if (at >= bytes.size()) return 0;
                            const size_t n = std::min<uint64_t>(size, bytes.size() - at);
                            std::memcpy(into, bytes.data() + at, n);
                            return static_cast<int64_t>(n);
                          });
  };
  return log;
}

block_source read_ahead_source(block_source inner, size_t block_size) {
  return shared_block_source(std::make_shared<read_ahead>(std::move(inner), block_size));
}

int64_t read_full(const block_source& source, char* into, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    const int64_t got = source.read(into + done, size - done, error);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}
