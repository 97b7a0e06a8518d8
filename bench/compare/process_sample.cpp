#include "bench/compare/process_sample.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace bench {
namespace {

// The value of a "Name:   1234 kB" line of /proc/PID/status, in MiB.
double StatusMiB(const std::string& status, const std::string& key) {
  const auto at = status.find("\n" + key + ":");
  if (at == std::string::npos) return 0;
  std::istringstream in(status.substr(at + key.size() + 2));
  double kib = 0;
  in >> kib;
  return kib / 1024.0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample sample;
  const std::string dir = std::string("/proc/").append(std::to_string(pid));

  clockid_t clock{};
  timespec cpu{};
  const bool cpu_ok = ::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &cpu) == 0;
  sample.cpu_ms = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;

  // A leading newline lets every field be found as "\nName:".
  const std::string status = std::string("\n").append(ReadFile(dir + "/status"));
  sample.rss_mib = StatusMiB(status, "VmRSS");
  sample.hwm_mib = StatusMiB(status, "VmHWM");

  // utime and stime are fields 14 and 15; the command name (field 2) may hold
  // spaces, so count from its closing parenthesis.
  const std::string stat = ReadFile(dir + "/stat");
  if (const auto close = stat.rfind(')'); close != std::string::npos) {
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    sample.cpu_ticks_ms = static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  if (DIR* tasks = opendir((dir + "/task").c_str())) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] != '.') ++sample.threads;
    }
    closedir(tasks);
  }
  sample.ok = cpu_ok && sample.rss_mib > 0 && sample.threads > 0;
  return sample;
}

ProcessSample SampleStopped(pid_t pid, double& stopped_ms) {
  const auto began = std::chrono::steady_clock::now();
  ::kill(pid, SIGSTOP);
  // The state field follows the command name's closing parenthesis.
  for (int i = 0; i < 20000; ++i) {
    const std::string stat = ReadFile(std::string("/proc/").append(std::to_string(pid)).append("/stat"));
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'T') break;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ProcessSample sample = SampleProcess(pid);
  ::kill(pid, SIGCONT);
  stopped_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  return sample;
}

}  // namespace bench
