#include "analyzer/platform/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct shape {
  size_t count;
  size_t threads;
};

constexpr shape k_shapes[] = {{0, 0}, {0, 4}, {1, 0}, {1, 1},   {1, 8},    {5, 1},
                              {5, 2}, {5, 5}, {5, 9}, {100, 3}, {1000, 16}};

TEST(ParallelFor, RunsEveryPieceOnce) {
  for (const shape& s : k_shapes) {
    const std::string label = std::to_string(s.count) + " on " + std::to_string(s.threads);
    std::vector<std::atomic<int>> runs(s.count);
    parallel_for(s.count, s.threads, [&](size_t k) { runs[k].fetch_add(1); });
    for (size_t k = 0; k < s.count; ++k) EXPECT_EQ(1, runs[k].load()) << label << ", piece " << k;
  }
}

TEST(ParallelFor, TheFirstPieceRunsOnTheCallingThread) {
  for (const shape& s : k_shapes) {
    if (s.count == 0) continue;
    std::thread::id first;
    parallel_for(s.count, s.threads, [&](size_t k) {
      if (k == 0) first = std::this_thread::get_id();
    });
    EXPECT_EQ(std::this_thread::get_id(), first) << s.count << " on " << s.threads;
  }
}

// With a thread for every piece, pieces that wait for one another all get to run: each waits
// until every piece has begun.
TEST(ParallelFor, PiecesWithAThreadEachMayWaitForOneAnother) {
  for (const size_t count : {2, 3, 8}) {
    std::mutex mutex;
    std::condition_variable all_in;
    size_t begun = 0;
    parallel_for(count, count, [&](size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      ++begun;
      all_in.notify_all();
      all_in.wait(lock, [&] { return begun == count; });
    });
    EXPECT_EQ(count, begun);
  }
}

// A group's threads all run, each started while the ones before still run, and whoever goes
// first, join() and the destructor both wait for every one of them.
TEST(ThreadGroup, JoinAndTheDestructorWaitForEveryThread) {
  for (const bool by_destructor : {false, true}) {
    std::atomic<int> ended{0};
    std::atomic<bool> go{false};
    {
      thread_group group;
      for (int i = 0; i < 4; ++i) {
        group.start([&] {
          while (!go.load()) std::this_thread::yield();
          ended.fetch_add(1);
        });
      }
      EXPECT_EQ(4u, group.size());
      go = true;
      if (!by_destructor) {
        group.join();
        EXPECT_EQ(4, ended.load());
        EXPECT_EQ(0u, group.size());
      }
    }
    EXPECT_EQ(4, ended.load()) << (by_destructor ? "destructor" : "join");
  }
}

}  // namespace
