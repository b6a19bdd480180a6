/*
 * Runs each part on a thread of its own while the calling thread waits and reports progress, then
 * joins them all.
 */
#include "analyzer/read/parallel_parts.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void run_parts(size_t count, const std::function<void(size_t k)>& part,
               const std::atomic<uint64_t>& done, uint64_t total,
               const progress_function& progress) {
  if (count == 1 && !progress) {
    part(0);
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  size_t finished = 0;
  std::vector<std::thread> pool;
  pool.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    // k is copied because the loop goes on changing it; the references stay valid until the joins
    // below.
    pool.emplace_back([&, k] {
      part(k);
      std::lock_guard<std::mutex> lock(mutex);
      ++finished;
      cv.notify_one();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (finished < count) {
      cv.wait_for(lock, std::chrono::milliseconds(100));
      if (progress && finished < count) {
        // Unlocked during the callback, so a slow one does not hold up parts that are finishing.
        lock.unlock();
        progress(done.load(std::memory_order_relaxed), total);
        lock.lock();
      }
    }
  }
  for (std::thread& t : pool) t.join();
}
