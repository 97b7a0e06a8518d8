#include "bench/compare/process_sample.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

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
    unsigned long long ns = 0;
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::istringstream in(ReadFile(dir + "/task/" + e->d_name + "/schedstat"));
      unsigned long long run = 0;
      if (in >> run) ns += run;
      ++sample.threads;
    }
    closedir(tasks);
    sample.cpu_ms = static_cast<double>(ns) / 1e6;
  }
  sample.ok = sample.rss_mib > 0 && sample.threads > 0;
  return sample;
}

}  // namespace bench
