// The services a host talks to next to the Provider service: the controller
// that ends the process, the standard-output stream, the connection broker
// and the health check.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "internal/tfplugin/proto/grpc_broker.grpc.pb.h"
#include "internal/tfplugin/proto/grpc_controller.grpc.pb.h"
#include "internal/tfplugin/proto/grpc_health.grpc.pb.h"
#include "internal/tfplugin/proto/grpc_stdio.grpc.pb.h"

namespace tfplugin::internal {

// Set once when serving should end.
class ShutdownSignal {
 public:
  void Notify();
  // True when notified within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool Notified();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool notified_ = false;
};

class ControllerService final : public plugin::GRPCController::Service {
 public:
  explicit ControllerService(ShutdownSignal& shutdown) : shutdown_(shutdown) {}
  grpc::Status Shutdown(grpc::ServerContext* ctx, const plugin::Empty* req, plugin::Empty* resp) override;

 private:
  ShutdownSignal& shutdown_;
};

// The plugin forwards nothing: its standard error already reaches the host.
// The stream stays open until the host leaves or serving ends.
class StdioService final : public plugin::GRPCStdio::Service {
 public:
  explicit StdioService(ShutdownSignal& shutdown) : shutdown_(shutdown) {}
  grpc::Status StreamStdio(grpc::ServerContext* ctx, const plugin::Empty* req,
                           grpc::ServerWriter<plugin::StdioData>* writer) override;

 private:
  ShutdownSignal& shutdown_;
};

// The plugin offers no further connections; the broker stream is drained until the host closes it.
class BrokerService final : public plugin::GRPCBroker::Service {
 public:
  grpc::Status StartStream(grpc::ServerContext* ctx,
                           grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) override;
};

// SERVING for the server as a whole ("") and for "plugin", the name the host
// knows it by. A plain synchronous service: gRPC's built-in one runs on the
// callback API, which starts a pool of threads of its own.
class HealthService final : public grpc::health::v1::Health::Service {
 public:
  grpc::Status Check(grpc::ServerContext* ctx, const grpc::health::v1::HealthCheckRequest* req,
                     grpc::health::v1::HealthCheckResponse* resp) override;
};

}  // namespace tfplugin::internal
