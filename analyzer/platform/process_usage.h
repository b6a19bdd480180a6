// What the process uses and may use: its processor time and the cores it may run on.
#ifndef ANALYZER_PLATFORM_PROCESS_USAGE_H_
#define ANALYZER_PLATFORM_PROCESS_USAGE_H_

// The processor time this process has used so far, in all its threads, in seconds.
double process_cpu_seconds();

// The cores this process may run on: those of its affinity (taskset, a container's cpuset)
// where the platform says, otherwise the machine's; at least 1.
unsigned usable_cores();

#endif  // ANALYZER_PLATFORM_PROCESS_USAGE_H_
