// Windows run slots: an exclusive LockFileEx on "slot-K" files and on the "door" runs queue
// at, which the system releases when the handle is closed, that is when the process ends, also
// by TerminateProcess.
#include "analyzer/site/run_slots.h"

#include <windows.h>

#include <thread>
#include <vector>

#include "analyzer/platform/platform_win32.h"

namespace {

// How often a waiting run looks for the door or, at the door, for a free slot again.
constexpr std::chrono::milliseconds k_retry{10};

}  // namespace

std::string default_run_slots_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  std::string temp =
      length > 0 && length <= MAX_PATH ? narrow_to_utf8({buffer, length}) : "C:\\Windows\\Temp\\";
  if (temp.back() != '\\') temp += '\\';
  return temp + "analyze-run-slots";
}

slot_outcome take_run_slot(const std::string& dir, unsigned slots, std::chrono::milliseconds wait,
                           run_slot* slot, std::string* error) {
  *slot = run_slot{};
  const std::string folder = dir.empty() ? default_run_slots_dir() : dir;
  if (!CreateDirectoryW(wide_path(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *error =
        folder + ": cannot create the folder of run slots: " + windows_error_text(GetLastError());
    return slot_outcome::failed;
  }
  if (slots == 0) slots = 1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto open_in_folder = [&](const std::string& name) {
    const HANDLE file =
        CreateFileW(wide_path(folder + "\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      *error = folder + "\\" + name +
               ": cannot open the run slot: " + windows_error_text(GetLastError());
    }
    return file;
  };
  // 0: locked; 1: held by another; -1: failed (with *error).
  const auto try_lock = [&](HANDLE file) {
    OVERLAPPED at = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return 0;
    const DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return 1;
    *error = folder + ": cannot lock a run slot: " + windows_error_text(code);
    return -1;
  };
  // Runs wait their turn at the door; only the run holding it looks for a free slot, so a run
  // that has waited does not compete with every run that has just arrived (see run_slots.h).
  const HANDLE door = open_in_folder("door");
  slot_outcome outcome = door == INVALID_HANDLE_VALUE ? slot_outcome::failed : slot_outcome::busy;
  bool at_door = false;
  while (outcome == slot_outcome::busy) {
    const int got = try_lock(door);
    if (got < 0) outcome = slot_outcome::failed;
    if (got == 0) at_door = true;
    if (got != 1 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(k_retry);
  }
  std::vector<HANDLE> files(slots, INVALID_HANDLE_VALUE);
  while (at_door) {
    for (unsigned k = 0; k < slots && outcome == slot_outcome::busy; ++k) {
      if (files[k] == INVALID_HANDLE_VALUE) files[k] = open_in_folder("slot-" + std::to_string(k));
      const int got = files[k] == INVALID_HANDLE_VALUE ? -1 : try_lock(files[k]);
      if (got < 0) outcome = slot_outcome::failed;
      if (got == 0) {
        slot->handle = reinterpret_cast<intptr_t>(files[k]);
        files[k] = INVALID_HANDLE_VALUE;
        outcome = slot_outcome::taken;
      }
    }
    if (outcome != slot_outcome::busy || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(k_retry);
  }
  for (HANDLE file : files) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  if (door != INVALID_HANDLE_VALUE) CloseHandle(door);  // the next run in line goes to the slots
  return outcome;
}

void release_run_slot(run_slot* slot) {
  if (slot->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(slot->handle));
  slot->handle = -1;
}
