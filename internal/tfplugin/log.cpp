/*
 * Writes log entries as JSON objects, one per line, to standard error or to a sink set by tests.
 * Write first compares the level with a shared atomic, so a disabled entry costs no formatting.
 * The line is then built without a lock, and one mutex covers the sink and the output so that
 * lines from different threads do not mix. The level comes from the environment or from SetLevel.
 */
#include "internal/tfplugin/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

namespace tfplugin::log {
namespace internal {
// Logging is off until a level is set.
std::atomic<int> g_level{static_cast<int>(Level::kOff)};
}  // namespace internal

namespace {

// Indexed by the numeric value of Level, both when parsing and when formatting, so the order must
// match the enum.
constexpr std::string_view kLevelNames[] = {"trace", "debug", "info", "warn", "error", "off"};

std::mutex& SinkMutex() {
  static std::mutex mu;
  return mu;
}

// Hold SinkMutex while using the returned reference.
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// JSON text of a string; bytes that are not UTF-8 become U+FFFD rather than
// breaking the line.
void AppendQuoted(std::string& out, std::string_view text) {
  out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Needs a branch for each type FieldValue can hold: a type without one would leave a key with no
// value and break the JSON.
void AppendValue(std::string& out, const FieldValue& value) {
  if (const auto* sv = std::get_if<std::string_view>(&value)) {
    AppendQuoted(out, *sv);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    AppendQuoted(out, *s);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    out += nlohmann::json(*d).dump();  // null for NaN and infinities
  } else if (const auto* b = std::get_if<bool>(&value)) {
    out += *b ? "true" : "false";
  }
}

// Starts with a comma, so a first member must already have been written.
void AppendMember(std::string& out, std::string_view key) {
  out += ',';
  AppendQuoted(out, key);
  out += ':';
}

}  // namespace

std::optional<Level> ParseLevel(std::string_view text) {
  for (int i = 0; i <= static_cast<int>(Level::kOff); ++i) {
    if (EqualFold(text, kLevelNames[i])) return static_cast<Level>(i);
  }
  if (EqualFold(text, "json")) return Level::kTrace;
  return std::nullopt;
}

// An empty provider level counts as unset: "" with "warn" gives warn. Text that names no level
// gives trace, so a misspelt setting logs more and not less.
Level LevelFrom(const char* provider_level, const char* level) {
  const char* chosen = provider_level != nullptr && *provider_level != '\0' ? provider_level : level;
  if (chosen == nullptr || *chosen == '\0') return Level::kOff;
  return ParseLevel(chosen).value_or(Level::kTrace);
}

void InitFromEnvironment() { SetLevel(LevelFrom(std::getenv("TF_LOG_PROVIDER"), std::getenv("TF_LOG"))); }

// Relaxed order is enough, since the level guards no other data.
void SetLevel(Level level) { internal::g_level.store(static_cast<int>(level), std::memory_order_relaxed); }

Level CurrentLevel() { return static_cast<Level>(internal::g_level.load(std::memory_order_relaxed)); }

std::string FormatTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = when.time_since_epoch();
  auto secs = duration_cast<seconds>(since_epoch);
  auto micros = duration_cast<microseconds>(since_epoch - secs).count();
  // Casting rounds toward zero, so -0.25 s splits into 0 s and -250000 us; this turns it into -1 s
  // and 750000 us.
  if (micros < 0) {  // before 1970: keep the fraction positive
    micros += 1000000;
    secs -= seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  n += static_cast<std::size_t>(std::snprintf(buf + n, sizeof buf - n, ".%06lld", static_cast<long long>(micros)));
  const long offset = local.tm_gmtoff;
  if (offset == 0) {
    std::snprintf(buf + n, sizeof buf - n, "Z");
  } else {
    // Works on the absolute value so that the sign appears once: -12600 gives 3 hours and 1800 /
    // 60 = 30 minutes, printed as -03:30.
    const long abs = offset < 0 ? -offset : offset;
    std::snprintf(buf + n, sizeof buf - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', abs / 3600, (abs % 3600) / 60);
  }
  return buf;
}

std::string FormatEntry(Level level, std::string_view module, std::string_view message, std::span<const Field> fields,
                        std::chrono::system_clock::time_point when) {
  std::string out;
  out.reserve(128 + message.size());
  out += "{\"@level\":";
  AppendQuoted(out, kLevelNames[static_cast<int>(level)]);
  AppendMember(out, "@message");
  AppendQuoted(out, message);
  AppendMember(out, "@module");
  AppendQuoted(out, module);
  AppendMember(out, "@timestamp");
  AppendQuoted(out, FormatTimestamp(when));
  for (const Field& field : fields) {
    // Names starting with @ are kept for the members above, so a field cannot repeat one of them.
    // Other repeated keys are written as given.
    if (field.key.empty() || field.key.front() == '@') continue;
    AppendMember(out, field.key);
    AppendValue(out, field.value);
  }
  out += '}';
  return out;
}

void Write(Level level, std::string_view module, std::string_view message, std::span<const Field> fields) {
  if (!Enabled(level)) return;
  std::string line = FormatEntry(level, module, message, fields, std::chrono::system_clock::now());
  line += '\n';
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Sink()) {
    // Called with the mutex held, so a sink must not log or replace the sink itself; it would
    // deadlock.
    Sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string NewRequestID() {
  // One generator per thread, so no lock is needed. Two 32-bit draws form its 64-bit seed.
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  // Clears one hex digit and sets it to 4: low bits abcd become 0bcd, then 4bcd. The next line
  // forces the top two bits to 10, so the fourth group starts with 8, 9, a or b.
  const std::uint64_t hi = (rng() & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  const std::uint64_t lo = (rng() & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx", static_cast<unsigned long long>(hi >> 32),
                static_cast<unsigned long long>((hi >> 16) & 0xffff), static_cast<unsigned long long>(hi & 0xffff),
                static_cast<unsigned long long>(lo >> 48), static_cast<unsigned long long>(lo & 0xffffffffffffULL));
  return buf;
}

// An empty function restores output to standard error. Taking the mutex means a write in progress
// finishes with the old sink first.
void SetSinkForTesting(std::function<void(std::string_view)> sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace tfplugin::log
