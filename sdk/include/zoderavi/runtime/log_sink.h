// Where a client tells of its exchanges with the service: a sink hears each
// request as it goes out and how it ended. Set one on the configuration
// (Configuration::Log) for every operation of a client, or put a
// LoggingTransport beneath other transports to hear what goes on the wire.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {

// How one exchange ended, told to the record its sink made for it.
class ExchangeLog {
 public:
  virtual ~ExchangeLog() = default;
  // The answer came back after `took`; `error` is set when its body broke off.
  virtual void Answered(const HttpResponse& response, const Error& error, std::chrono::nanoseconds took) = 0;
  // No answer came back.
  virtual void Failed(const Error& error, std::chrono::nanoseconds took) = 0;
};

// Called from any thread, several at once; entries must not keep the
// request or the answer beyond the call.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // Whether the sink wants exchanges now; while false none are told, and
  // the exchange costs nothing more than without a sink.
  virtual bool Enabled() const { return true; }
  // A request about to go out. It carries its credential headers as they
  // are sent: mask them (DumpRequest does). The record returned, if any,
  // hears how the exchange ended.
  virtual std::unique_ptr<ExchangeLog> Sending(const HttpRequest& request) = 0;
};

// The debug dumps as a sink: each request, and each answer that came whole,
// in their wire layout with the credential headers masked, as one
// time-stamped entry ("2006/01/02 15:04:05 " and the dump) passed to `write`,
// or written to standard error when `write` is empty.
std::shared_ptr<LogSink> DumpLogSink(std::function<void(std::string_view entry)> write = {});

// A transport that tells `sink` of every exchange it hands to `under`.
std::shared_ptr<const HttpTransport> LoggingTransport(std::shared_ptr<const HttpTransport> under,
                                                      std::shared_ptr<LogSink> sink);

}  // namespace zoderavi
