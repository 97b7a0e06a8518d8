// The process log: time-stamped entries on standard error, one at a time.
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "zoderavi/runtime/client_core.h"

namespace zoderavi::internal {

namespace {

// Writes time-stamped entries one at a time to standard error, or to a sink set in its place.
// LogPrintf builds the entry before it takes the mutex, then tests and calls the sink while
// holding it. SetLogSinkForTesting takes the same mutex, so a sink must call neither function from
// within itself.
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(std::string_view)>& LogSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

std::string LocalTimePrefix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return std::string(buf, n);
}

}  // namespace

std::string LogEntry(std::string_view text) {
  std::string entry = LocalTimePrefix();
  entry += text;
  // Text that already ends in a newline gets no second one. For empty text, the last character is
  // the space that ends the time prefix.
  if (entry.back() != '\n') entry += '\n';
  return entry;
}

zoderavi::LogSink& StandardErrorDumps() {
  static const std::shared_ptr<zoderavi::LogSink> sink = DumpLogSink();
  return *sink;
}

void LogPrintf(std::string_view text) {
  const std::string entry = LogEntry(text);
  std::lock_guard<std::mutex> lock(LogMutex());
  if (LogSink()) {
    LogSink()(entry);
    return;
  }
  std::fwrite(entry.data(), 1, entry.size(), stderr);
  std::fflush(stderr);
}

void SetLogSinkForTesting(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogSink() = std::move(sink);
}

}  // namespace zoderavi::internal
