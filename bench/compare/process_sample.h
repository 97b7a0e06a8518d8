// What /proc tells about a running process at one moment.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

struct ProcessSample {
  bool ok = false;
  double cpu_ms = 0;        // run time of all its live threads (schedstat, nanosecond precision)
  double cpu_ticks_ms = 0;  // utime + stime from /proc/PID/stat (clock-tick precision)
  double rss_mib = 0;       // VmRSS
  double hwm_mib = 0;       // VmHWM: the peak resident set so far
  int threads = 0;
};

ProcessSample SampleProcess(pid_t pid);

}  // namespace bench
