// POSIX run slots: flock() on "slot-K" files and on the "door" runs queue at, which the
// kernel releases with the last descriptor of the open file, that is when the process ends.
#include "analyzer/site/run_slots.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// How often the run at the door looks for a free slot again.
constexpr std::chrono::milliseconds k_retry{10};

// How often a run blocked at the door is woken to look at the time.
constexpr long k_wake_microseconds = 100000;

enum class lock_result { locked, timed_out, failed };

void wake_up(int) {}

// Takes an exclusive lock on `fd`, blocking until `deadline` at most. The blocking flock is
// interrupted by a timer now and then, so that the deadline holds even when a tick comes
// just before the call; the timer and SIGALRM are left as they were. To be called while the
// process has one thread (another could take the tick). failed leaves the reason in errno.
lock_result lock_until(int fd, std::chrono::steady_clock::time_point deadline) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock_result::locked;
  if (errno != EWOULDBLOCK) return lock_result::failed;
  struct sigaction wake = {}, previous_action = {};
  wake.sa_handler = wake_up;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the tick must interrupt flock
  sigaction(SIGALRM, &wake, &previous_action);
  sigset_t alarm_only, previous_mask;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, &previous_mask);
  struct itimerval tick = {}, previous_timer = {};
  tick.it_interval.tv_usec = k_wake_microseconds;
  tick.it_value.tv_usec = k_wake_microseconds;
  setitimer(ITIMER_REAL, &tick, &previous_timer);
  lock_result result = lock_result::timed_out;
  int saved = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (flock(fd, LOCK_EX) == 0) {
      result = lock_result::locked;
      break;
    }
    if (errno != EINTR) {
      saved = errno;
      result = lock_result::failed;
      break;
    }
  }
  setitimer(ITIMER_REAL, &previous_timer, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGALRM, &previous_action, nullptr);
  errno = saved;
  return result;
}

// Opens `dir` (creating it with `mode` when missing) without following a link at its end.
// With `own_only`, refuses a folder that is not this account's or that others may write.
int open_slots_dir(const std::string& dir, bool own_only, std::string* error) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = dir + ": cannot create the folder of run slots: " + std::strerror(errno);
    return -1;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = dir + ": cannot open the folder of run slots: " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = dir + ": cannot open the folder of run slots: " + std::strerror(errno);
    close(fd);
    return -1;
  }
  if (own_only && (st.st_uid != geteuid() || (st.st_mode & 022) != 0)) {
    // Anyone may create a name in /tmp: a folder planted there by another account could hold
    // every slot, or swap a slot file for a link.
    *error = dir +
             ": the folder of run slots belongs to another account or is open to others; "
             "remove it, or set ANALYZE_RUN_SLOTS_DIR";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string default_run_slots_dir() {
  return "/tmp/analyze-run-slots-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

slot_outcome take_run_slot(const std::string& dir, unsigned slots, std::chrono::milliseconds wait,
                           run_slot* slot, std::string* error) {
  *slot = run_slot{};
  const bool is_default = dir.empty();
  const std::string folder = is_default ? default_run_slots_dir() : dir;
  const int dir_fd = open_slots_dir(folder, is_default, error);
  if (dir_fd < 0) return slot_outcome::failed;
  if (slots == 0) slots = 1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto open_in_folder = [&](const std::string& name) {
    const int fd =
        openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
      *error = folder + "/" + name + ": cannot open the run slot: " + std::strerror(errno);
    return fd;
  };
  // Runs wait their turn at the door, one lock that the kernel hands to its waiters as it comes
  // free; only the run holding it looks for a free slot. Without it, a run that has waited
  // competes on equal terms with every run that has just arrived, and under a steady stream of
  // posts it can lose every time until its wait is over.
  const int door = open_in_folder("door");
  slot_outcome outcome = slot_outcome::failed;
  bool at_door = false;
  if (door >= 0) {
    switch (lock_until(door, deadline)) {
      case lock_result::locked:
        outcome = slot_outcome::busy;
        at_door = true;
        break;
      case lock_result::timed_out:
        outcome = slot_outcome::busy;
        break;
      case lock_result::failed:
        *error = folder + ": cannot lock a run slot: " + std::strerror(errno);
        break;
    }
  }
  std::vector<int> files(slots, -1);
  while (at_door) {
    for (unsigned k = 0; k < slots && outcome == slot_outcome::busy; ++k) {
      if (files[k] < 0) files[k] = open_in_folder("slot-" + std::to_string(k));
      if (files[k] < 0) {
        outcome = slot_outcome::failed;
      } else if (flock(files[k], LOCK_EX | LOCK_NB) == 0) {
        slot->handle = files[k];
        files[k] = -1;
        outcome = slot_outcome::taken;
      } else if (errno != EWOULDBLOCK && errno != EINTR) {
        *error = folder + ": cannot lock a run slot: " + std::strerror(errno);
        outcome = slot_outcome::failed;
      }
    }
    if (outcome != slot_outcome::busy || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(k_retry);
  }
  for (int fd : files) {
    if (fd >= 0) close(fd);
  }
  if (door >= 0) close(door);  // the next run in line goes to the slots
  close(dir_fd);
  return outcome;
}

void release_run_slot(run_slot* slot) {
  if (slot->handle >= 0) close(static_cast<int>(slot->handle));
  slot->handle = -1;
}
