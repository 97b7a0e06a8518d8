// Structured logs as the host reads them: one JSON object per line on standard
// error with "@level", "@message", "@timestamp" and "@module", every other key
// a field. The level comes from TF_LOG_PROVIDER or, when that is unset, TF_LOG;
// with neither set nothing is written.
//
// Callers test Enabled() before building fields, so that a disabled entry costs
// one relaxed atomic load and nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tfplugin::log {

// Ordered from the most to the least verbose; kOff disables everything.
enum class Level : int { kTrace = 0, kDebug, kInfo, kWarn, kError, kOff };

// "trace", "debug", "info", "warn", "error" or "off", in any letter case;
// "json" is trace (the host's own spelling for trace in JSON). Absent for
// anything else.
std::optional<Level> ParseLevel(std::string_view text);

// The level for the values of TF_LOG_PROVIDER and TF_LOG (null when unset).
// TF_LOG_PROVIDER wins when set and not empty; a value that names no level
// means trace, as it does for the host.
Level LevelFrom(const char* provider_level, const char* level);

// Sets the level from the environment; called once before serving.
void InitFromEnvironment();

// Sets the level directly (tests, tools).
void SetLevel(Level level);
Level CurrentLevel();

namespace internal {
extern std::atomic<int> g_level;
}

inline bool Enabled(Level level) {
  return static_cast<int>(level) >= internal::g_level.load(std::memory_order_relaxed) && level != Level::kOff;
}

using FieldValue = std::variant<std::string_view, std::string, std::int64_t, double, bool>;
struct Field {
  std::string_view key;
  FieldValue value;
};

// Writes one entry when `level` is enabled. Keys starting with "@" are
// reserved and dropped from `fields`. Thread-safe; each entry is one write.
void Write(Level level, std::string_view module, std::string_view message, std::span<const Field> fields);
inline void Write(Level level, std::string_view module, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  Write(level, module, message, std::span<const Field>(fields.begin(), fields.size()));
}

// The line Write emits, without the trailing newline (exposed for tests).
std::string FormatEntry(Level level, std::string_view module, std::string_view message, std::span<const Field> fields,
                        std::chrono::system_clock::time_point when);

// "2006-01-02T15:04:05.000000+01:00" in local time ("Z" for UTC): the form the
// host parses.
std::string FormatTimestamp(std::chrono::system_clock::time_point when);

// A fresh random identifier in UUID form, for correlating entries of one call.
std::string NewRequestID();

// Receives every line (with its newline) instead of standard error; empty
// restores standard error. For tests.
void SetSinkForTesting(std::function<void(std::string_view)> sink);

}  // namespace tfplugin::log
