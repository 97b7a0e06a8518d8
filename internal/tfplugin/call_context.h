// The cancellation of one RPC (StopProvider and the host's own cancellation
// reach it) and the identifier that the call's log entries carry.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tfplugin {

class CallContext {
 public:
  // Never cancelled.
  CallContext();
  // Cancelled when any of `signals` is set or `poll` returns true.
  CallContext(std::vector<std::shared_ptr<const std::atomic<bool>>> signals, std::function<bool()> poll,
              std::string request_id = {});

  // Cheap and thread-safe; operations poll it.
  bool Cancelled() const;

  // The identifier of the RPC in the log ("tf_req_id"); empty when logging is off.
  const std::string& request_id() const { return request_id_; }

 private:
  std::vector<std::shared_ptr<const std::atomic<bool>>> signals_;
  std::function<bool()> poll_;
  std::string request_id_;
};

}  // namespace tfplugin
