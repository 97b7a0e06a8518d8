// Request contexts: cancellation, a deadline and values under typed keys.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zoderavi/runtime/error.h"

namespace zoderavi {

// A key type of the library's own, so that a plain string never matches a key.
// Keys compare by identity.
class contextKey {
 public:
  explicit constexpr contextKey(std::string_view name) : name_(name) {}
  contextKey(const contextKey&) = delete;
  contextKey& operator=(const contextKey&) = delete;

  std::string String() const { return "auth " + std::string(name_); }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// std::map<std::string, APIKey>
inline constexpr contextKey ContextAPIKeys{"apiKeys"};
// int
inline constexpr contextKey ContextServerIndex{"serverIndex"};
// std::map<std::string, int>
inline constexpr contextKey ContextOperationServerIndices{"serverOperationIndices"};
// std::map<std::string, std::string>
inline constexpr contextKey ContextServerVariables{"serverVariables"};
// std::map<std::string, std::map<std::string, std::string>>
inline constexpr contextKey ContextOperationServerVariables{"serverOperationVariables"};

// An immutable chain of nodes; copies are cheap and share the chain. A
// default-constructed Context is "no context" (valid() is false).
// Safe to use from several threads at once.
class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using CancelFunc = std::function<void()>;

  Context() = default;
  static Context Background();

  bool valid() const { return node_ != nullptr; }

  Context WithValue(const contextKey& key, std::any value) const;
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;
  // A derived context that is done once `cancel` has been called.
  std::pair<Context, CancelFunc> WithCancel() const;
  // A derived context that is done once `cancelled()` returns true; the check
  // is polled, must be cheap and thread-safe (used to bridge other cancellation
  // signals, such as a host's stop request).
  Context WithCancelCheck(std::function<bool()> cancelled) const;

  // The innermost value stored under the key, or nullptr.
  const std::any* Value(const contextKey& key) const;
  // The earliest deadline of the chain.
  std::optional<Clock::time_point> Deadline() const;
  // True once cancelled or past the deadline. A no-context is never done.
  bool Done() const;
  // No error while not done; otherwise Canceled or DeadlineExceeded.
  zoderavi::Error Err() const;

 private:
  struct Node;
  explicit Context(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// A readable, Go-like name of the type held in an any ("int", "string",
// "map[string]int", ...), used in "Invalid type %T ..." messages.
std::string TypeName(const std::any& value);

}  // namespace zoderavi
