// POSIX: the process's processor time from getrusage(), its cores from its affinity mask.
#include <sched.h>
#include <sys/resource.h>

#include <thread>

#include "analyzer/platform/process_usage.h"

double process_cpu_seconds() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

unsigned usable_cores() {
#if defined(__linux__)
  // The cores this process may run on (taskset, a container's cpuset), which the machine's
  // count of cores does not see.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}
