// The debug dumps as a log sink, and the transport that tells a sink of
// every exchange.
#include "zoderavi/runtime/log_sink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "zoderavi/runtime/client_core.h"

namespace zoderavi {
namespace {

// A dump between empty lines, as the log shows it.
std::string Framed(const std::string& dump) {
  std::string out;
  out.reserve(dump.size() + 2);
  out += '\n';
  out += dump;
  out += '\n';
  return out;
}

// Where the dumps of one sink go: the process log, or the caller's function
// with one entry at a time.
class DumpWriter {
 public:
  explicit DumpWriter(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  void Write(const std::string& dump) const {
    // The process log does its own locking, so mu_ is needed only around the caller's function.
    if (!write_) {
      internal::LogPrintf(Framed(dump));
      return;
    }
    // The frame's first newline leaves the time stamp on a line of its own, and its last one keeps
    // LogEntry from adding another. The stamp is taken before the lock, so entries that wait for
    // it can arrive slightly out of time order.
    const std::string entry = internal::LogEntry(Framed(dump));
    std::lock_guard lock(mu_);
    write_(entry);
  }

 private:
  std::function<void(std::string_view)> write_;
  mutable std::mutex mu_;
};

// The record of one exchange. It shares ownership of the writer, so it can outlive its sink, and
// its dumps go through the same lock as those of the requests.
class DumpRecord final : public ExchangeLog {
 public:
  explicit DumpRecord(std::shared_ptr<const DumpWriter> writer) : writer_(std::move(writer)) {}
  void Answered(const HttpResponse& response, const Error& error, std::chrono::nanoseconds) override {
    // An answer that broke off is not dumped as if it were whole.
    if (!error) writer_->Write(internal::DumpResponse(response));
  }
  void Failed(const Error&, std::chrono::nanoseconds) override {}

 private:
  std::shared_ptr<const DumpWriter> writer_;
};

class DumpSink final : public LogSink {
 public:
  explicit DumpSink(std::function<void(std::string_view)> write)
      : writer_(std::make_shared<const DumpWriter>(std::move(write))) {}
  std::unique_ptr<ExchangeLog> Sending(const HttpRequest& request) override {
    // Dumped before the exchange starts, so a request that never gets an answer still shows in the
    // log.
    writer_->Write(internal::DumpRequest(request));
    return std::make_unique<DumpRecord>(writer_);
  }

 private:
  std::shared_ptr<const DumpWriter> writer_;
};

class LoggingTransportImpl final : public HttpTransport {
 public:
  LoggingTransportImpl(std::shared_ptr<const HttpTransport> under, std::shared_ptr<LogSink> sink)
      : under_(std::move(under)), sink_(std::move(sink)) {}

  RoundTripResult RoundTrip(HttpRequest request) const override {
    // Enabled is asked for each request, so its answer may change between calls. Without an
    // enabled sink the request passes straight through.
    if (!sink_ || !sink_->Enabled()) return under_->RoundTrip(std::move(request));
    return internal::LoggedExchange(*sink_, std::move(request),
                                    [this](HttpRequest r) { return under_->RoundTrip(std::move(r)); });
  }

 private:
  std::shared_ptr<const HttpTransport> under_;
  std::shared_ptr<LogSink> sink_;
};

}  // namespace

std::shared_ptr<LogSink> DumpLogSink(std::function<void(std::string_view entry)> write) {
  return std::make_shared<DumpSink>(std::move(write));
}

std::shared_ptr<const HttpTransport> LoggingTransport(std::shared_ptr<const HttpTransport> under,
                                                      std::shared_ptr<LogSink> sink) {
  // A null transport is replaced once, here, while a null sink is kept and makes RoundTrip pass
  // requests on unlogged.
  if (!under) under = DefaultTransport();
  return std::make_shared<const LoggingTransportImpl>(std::move(under), std::move(sink));
}

namespace internal {

RoundTripResult LoggedExchange(LogSink& sink, HttpRequest request,
                               const std::function<RoundTripResult(HttpRequest)>& send) {
  // The sink must see the request before the move below empties it. The clock starts afterwards,
  // so the time the sink takes is not counted as part of the exchange.
  std::unique_ptr<ExchangeLog> record = sink.Sending(request);
  const auto start = std::chrono::steady_clock::now();
  RoundTripResult result = send(std::move(request));
  // A sink may return null for an exchange it does not want to follow.
  if (record) {
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // A response counts as an answer even when an error came with it, and the record gets both.
    // Without a response the record is given an error in any case, made here if the transport
    // supplied none; the result returned to the caller stays as it was.
    if (result.response) {
      record->Answered(*result.response, result.error, took);
    } else {
      record->Failed(result.error ? result.error : Error::Transport("no answer and no error from the HTTP client"),
                     took);
    }
  }
  return result;
}

}  // namespace internal
}  // namespace zoderavi
