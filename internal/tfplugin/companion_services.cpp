/*
 * These handlers run next to the Provider service, and two of them share one ShutdownSignal. The
 * Shutdown RPC sets the signal, and an open stdio stream waits on it, so that the stream ends when
 * serving does. The flag is never set back to false, so a wait that begins after the notification
 * returns at once.
 */
#include "internal/tfplugin/companion_services.h"

namespace tfplugin::internal {

void ShutdownSignal::Notify() {
  {
    // The flag changes under the mutex, so a waiter cannot test it, miss the notification and then
    // sleep on.
    std::lock_guard<std::mutex> lock(mu_);
    notified_ = true;
  }
  cv_.notify_all();
}

bool ShutdownSignal::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return notified_; });
}

bool ShutdownSignal::Notified() {
  std::lock_guard<std::mutex> lock(mu_);
  return notified_;
}

grpc::Status ControllerService::Shutdown(grpc::ServerContext*, const plugin::Empty*, plugin::Empty*) {
  shutdown_.Notify();
  return grpc::Status::OK;
}

grpc::Status StdioService::StreamStdio(grpc::ServerContext* ctx, const plugin::Empty*,
                                       grpc::ServerWriter<plugin::StdioData>*) {
  // A cancelled call does not wake the condition variable, so the wait is cut into slices of 100
  // ms, with the context checked between them.
  while (!ctx->IsCancelled() && !shutdown_.WaitFor(std::chrono::milliseconds(100))) {
  }
  return grpc::Status::OK;
}

grpc::Status BrokerService::StartStream(grpc::ServerContext*,
                                        grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) {
  plugin::ConnInfo info;
  while (stream->Read(&info)) {
  }
  return grpc::Status::OK;
}

grpc::Status HealthService::Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* req,
                                  grpc::health::v1::HealthCheckResponse* resp) {
  if (!req->service().empty() && req->service() != "plugin") {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service");
  }
  resp->set_status(grpc::health::v1::HealthCheckResponse::SERVING);
  return grpc::Status::OK;
}

}  // namespace tfplugin::internal
