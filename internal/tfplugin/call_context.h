// The cancellation of one RPC: StopProvider and the host's own cancellation reach it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tfplugin {

class CallContext {
 public:
  // Never cancelled.
  CallContext();
  // Cancelled when any of `signals` is set or `poll` returns true.
  CallContext(std::vector<std::shared_ptr<const std::atomic<bool>>> signals, std::function<bool()> poll);

  // Cheap and thread-safe; operations poll it.
  bool Cancelled() const;

 private:
  std::vector<std::shared_ptr<const std::atomic<bool>>> signals_;
  std::function<bool()> poll_;
};

}  // namespace tfplugin
