// What /proc tells about a running process at one moment.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

struct ProcessSample {
  bool ok = false;
  // CPU time of the whole process so far, its ended threads included (its
  // CPU-time clock, nanosecond precision); see SampleStopped.
  double cpu_ms = 0;
  double cpu_ticks_ms = 0;  // utime + stime from /proc/PID/stat (clock-tick precision)
  double rss_mib = 0;       // VmRSS
  double hwm_mib = 0;       // VmHWM: the peak resident set so far
  int threads = 0;
};

ProcessSample SampleProcess(pid_t pid);

// Stops the process (SIGSTOP, and waits until it is stopped), samples it and
// lets it go on. A running process's CPU time reads short: the kernel brings
// a thread's count up to date only when it leaves the CPU or at a tick, so a
// process that has not left the CPU since it started may read as zero. Sets
// `stopped_ms` to how long the process was held.
ProcessSample SampleStopped(pid_t pid, double& stopped_ms);

}  // namespace bench
