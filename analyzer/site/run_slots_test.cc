#include "analyzer/site/run_slots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "analyzer/testing/test_files.h"

namespace {

using std::chrono::milliseconds;

// Slot locks belong to the open file, so two takes in one process contend as two processes do.
TEST(RunSlots, AtMostTheNumberOfSlotsAreHeldAndAReleasedOneIsFreeAgain) {
  const std::string dir = scratch_dir() + "/slots";
  std::string error;
  std::vector<run_slot> held(3);
  for (run_slot& slot : held) {
    ASSERT_EQ(slot_outcome::taken, take_run_slot(dir, 3, milliseconds(0), &slot, &error)) << error;
  }
  run_slot extra;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(slot_outcome::busy, take_run_slot(dir, 3, milliseconds(300), &extra, &error));
  // It waited for a slot before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));

  release_run_slot(&held[1]);
  EXPECT_EQ(slot_outcome::taken, take_run_slot(dir, 3, milliseconds(0), &extra, &error)) << error;
  // A run configured with fewer slots shares the first ones.
  run_slot fewer;
  EXPECT_EQ(slot_outcome::busy, take_run_slot(dir, 2, milliseconds(0), &fewer, &error));
  for (run_slot& slot : held) release_run_slot(&slot);
  release_run_slot(&extra);
  release_run_slot(&extra);  // twice is harmless
}

TEST(RunSlots, AFolderThatCannotBeMadeIsAFailureThatNamesIt) {
  const std::string base = scratch_dir();
  write_file(base + "/file", "not a folder");
  run_slot slot;
  std::string error;
  EXPECT_EQ(slot_outcome::failed,
            take_run_slot(base + "/file/slots", 2, milliseconds(0), &slot, &error));
  EXPECT_NE(std::string::npos, error.find(base + "/file/slots")) << error;
}

}  // namespace
