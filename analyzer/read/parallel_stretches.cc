#include "analyzer/read/parallel_stretches.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "analyzer/platform/parallel_for.h"

void run_stretches(size_t count, const std::function<void(size_t k)>& stretch,
                   const std::atomic<uint64_t>& done, uint64_t total,
                   const progress_function& progress) {
  if (count == 1 && !progress) {
    stretch(0);
    return;
  }
  // Piece 0, on this thread, reports the progress until the stretches, one piece each on a
  // thread started for it, end. Even without progress to report the stretches run on new
  // threads: with one of them on this thread a plain read on two threads took 5% longer
  // (measured; likely because this thread's allocations go to the process's main heap, and
  // those of the others to heaps of their own).
  std::mutex mutex;
  std::condition_variable cv;
  size_t finished = 0;
  parallel_for(count + 1, count + 1, [&](size_t piece) {
    if (piece > 0) {
      stretch(piece - 1);
      std::lock_guard<std::mutex> lock(mutex);
      ++finished;
      cv.notify_one();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (finished < count) {
      cv.wait_for(lock, std::chrono::milliseconds(100));
      if (progress && finished < count) {
        lock.unlock();
        progress(done.load(std::memory_order_relaxed), total);
        lock.lock();
      }
    }
  });
}
