#include "internal/tfplugin/fixed_calls.h"

namespace tfplugin::internal {

// One call of either method, from its arrival to its answer; it frees itself
// when its one tag comes back the second time (or the first, when the server
// shut down before a call came).
class FixedCalls::Call {
 public:
  Call(FixedCalls& owner, bool schema) : owner_(owner), schema_(schema) {
    owner_.calls_.fetch_add(1, std::memory_order_relaxed);
    grpc::ServerCompletionQueue* queue = owner_.queue_.get();
    if (schema_) {
      owner_.provider_.RequestGetProviderSchema(&ctx_, &request_, &writer_, queue, queue, this);
    } else {
      owner_.provider_.RequestGetMetadata(&ctx_, &request_, &writer_, queue, queue, this);
    }
  }
  ~Call() { owner_.CallEnded(); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  void Happened(bool ok) {
    if (answered_ || !ok) {
      delete this;
      return;
    }
    if (!owner_.stopping_.load(std::memory_order_acquire)) owner_.Await(schema_);
    answered_ = true;
    // Both requests are empty; what the host sends is not needed.
    writer_.Finish(schema_ ? owner_.provider_.ProviderSchemaBytes() : owner_.provider_.MetadataBytes(),
                   grpc::Status::OK, this);
  }

 private:
  FixedCalls& owner_;
  const bool schema_;
  grpc::ServerContext ctx_;
  grpc::ByteBuffer request_;
  grpc::ServerAsyncResponseWriter<grpc::ByteBuffer> writer_{&ctx_};
  bool answered_ = false;
};

FixedCalls::~FixedCalls() { Stop(); }

void FixedCalls::Await(bool schema) { new Call(*this, schema); }

void FixedCalls::Start() {
  Await(false);
  Await(true);
  thread_ = std::thread([this] {
    void* tag = nullptr;
    bool ok = false;
    while (queue_->Next(&tag, &ok)) {
      if (tag == this) {
        ShutDownWhenIdle();
      } else {
        static_cast<Call*>(tag)->Happened(ok);
      }
    }
  });
}

void FixedCalls::CallEnded() {
  if (calls_.fetch_sub(1, std::memory_order_acq_rel) == 1) ShutDownWhenIdle();
}

void FixedCalls::ShutDownWhenIdle() {
  if (!stopping_.load(std::memory_order_acquire) || shut_down_ || calls_.load(std::memory_order_acquire) != 0) return;
  shut_down_ = true;
  queue_->Shutdown();
}

void FixedCalls::Stop() {
  if (stopped_ || !queue_) return;
  stopped_ = true;
  stopping_.store(true, std::memory_order_release);
  if (thread_.joinable()) {
    stop_alarm_.Set(queue_.get(), gpr_now(GPR_CLOCK_MONOTONIC), this);
    thread_.join();
    return;
  }
  // Never started (the server was not built): the queue only needs draining.
  queue_->Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (queue_->Next(&tag, &ok)) {
  }
}

}  // namespace tfplugin::internal
