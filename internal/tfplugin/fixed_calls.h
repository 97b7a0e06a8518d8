// GetMetadata and GetProviderSchema, whose answers are the same for the life
// of the process, served from their bytes: the first call makes and encodes
// each answer (GrpcProviderService), and every call then sends those bytes as
// they are, on one thread of its own that waits on gRPC's queue, reads the
// call and writes the answer. No answer is copied or encoded again, and no
// call of the two waits for a thread of the synchronous server.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>

#include "internal/tfplugin/grpc_provider_service.h"

namespace tfplugin::internal {

class FixedCalls {
 public:
  explicit FixedCalls(GrpcProviderService& provider) : provider_(provider) {}
  ~FixedCalls();  // Stop
  FixedCalls(const FixedCalls&) = delete;
  FixedCalls& operator=(const FixedCalls&) = delete;

  // Before the server is built: the queue the calls arrive on.
  void AddTo(grpc::ServerBuilder& builder) { queue_ = builder.AddCompletionQueue(); }
  // Once the server has started: waits for the calls and answers them.
  void Start();
  // Once the server has shut down: ends when every call is over (the queue
  // refuses any operation once it is shutting down, so it shuts down last).
  void Stop();

 private:
  class Call;
  void Await(bool schema);
  void CallEnded();
  void ShutDownWhenIdle();  // on the queue's thread

  GrpcProviderService& provider_;
  std::unique_ptr<grpc::ServerCompletionQueue> queue_;
  grpc::Alarm stop_alarm_;  // wakes the queue's thread for Stop
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> calls_{0};
  bool shut_down_ = false;  // the queue's thread alone
  bool stopped_ = false;
};

}  // namespace tfplugin::internal
