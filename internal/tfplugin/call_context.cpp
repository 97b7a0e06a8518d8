// Cancellation of one call.
#include "internal/tfplugin/call_context.h"

namespace tfplugin {

CallContext::CallContext() = default;

CallContext::CallContext(std::vector<std::shared_ptr<const std::atomic<bool>>> signals, std::function<bool()> poll,
                         std::string request_id)
    : signals_(std::move(signals)), poll_(std::move(poll)), request_id_(std::move(request_id)) {}

bool CallContext::Cancelled() const {
  for (const auto& s : signals_) {
    if (s && s->load(std::memory_order_acquire)) return true;
  }
  if (!poll_) return false;
  try {
    return poll_();
  } catch (...) {
    // A failing poll cannot tell us anything; the signals still can.
    return false;
  }
}

}  // namespace tfplugin
