// Running the pieces of one job on several threads, the calling thread among them, and a
// group of threads started one at a time as work comes: the two ways the analyzer starts and
// joins threads for a piece of work.
#ifndef ANALYZER_PLATFORM_PARALLEL_FOR_H_
#define ANALYZER_PLATFORM_PARALLEL_FOR_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

// Threads started one by one while a job runs, as a pipeline needs more of them, and joined
// together: by join(), or else by the destructor, on every path.
class thread_group {
 public:
  thread_group() = default;
  thread_group(const thread_group&) = delete;
  thread_group& operator=(const thread_group&) = delete;
  ~thread_group() { join(); }

  // Starts a thread that runs work().
  template <typename Work>
  void start(Work&& work) {
    threads_.emplace_back(std::forward<Work>(work));
  }

  // The threads started and not yet joined.
  size_t size() const { return threads_.size(); }

  // Waits for every thread started to end.
  void join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

// Runs work(k) once for every k in [0, count) on min(threads, count) threads in all (none are
// started for a count or threads of 1 or less), and returns when every k has run. Each thread
// t begins with k = t, the calling thread with k = 0, so that with threads >= count every k
// has a thread of its own and pieces may wait for one another; the pieces from `threads` on
// go to whichever thread is free first, so their results must not depend on the thread.
template <typename Work>
void parallel_for(size_t count, size_t threads, const Work& work) {
  threads = std::min(threads, count);
  if (threads <= 1) {
    for (size_t k = 0; k < count; ++k) work(k);
    return;
  }
  std::atomic<size_t> next{threads};
  const auto run = [&](size_t first) {
    for (size_t k = first; k < count; k = next.fetch_add(1, std::memory_order_relaxed)) work(k);
  };
  thread_group pool;
  for (size_t t = 1; t < threads; ++t) pool.start([&run, t] { run(t); });
  run(0);
  pool.join();
}

#endif  // ANALYZER_PLATFORM_PARALLEL_FOR_H_
