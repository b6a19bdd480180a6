// How many analyses run at once on the machine: a run holds one of a fixed number of slots, each
// a lock on a file of its own in one folder. The lock belongs to the open file, so it is
// released when the run ends, however it ends (a crash, a kill); no count can leak and no
// stale lock outlives its holder. (A counting semaphore would: a process killed while holding
// it never gives its count back.) Waiting runs queue at one more lock, the door: only the run
// holding it looks for a free slot, so runs are served about in the order they came.
#ifndef ANALYZER_SITE_RUN_SLOTS_H_
#define ANALYZER_SITE_RUN_SLOTS_H_

#include <chrono>
#include <cstdint>
#include <string>

// A slot held by this process.
struct run_slot {
  intptr_t handle = -1;  // platform bookkeeping
};

// The folder of the slot files when the site names none: a folder of this account's own in
// the system's temporary folder ("/tmp/analyze-run-slots-UID" on POSIX).
std::string default_run_slots_dir();

enum class slot_outcome { taken, busy, failed };

// Takes one of `slots` (at least 1) slots of the folder `dir` (the default folder when empty),
// trying again now and then for up to `wait`. Creates the folder and its slot files as needed.
// taken: *slot holds it until release_run_slot or the end of the process. busy: every slot was
// held by others throughout. failed: the folder or a slot file cannot be used, with the reason
// in *error (the folder is named). A default folder that another account owns, or that others
// may write, is refused rather than used. To be called while the process has one thread (on
// POSIX the wait at the door is woken by a timer's signal).
slot_outcome take_run_slot(const std::string& dir, unsigned slots, std::chrono::milliseconds wait,
                           run_slot* slot, std::string* error);

// Gives the slot back; safe on a slot not held. The lock belongs to the open file: a program
// started with exec does not get it, but a process forked while the slot is held holds it
// too until it ends or execs.
void release_run_slot(run_slot* slot);

#endif  // ANALYZER_SITE_RUN_SLOTS_H_
