#include "internal/provider/http_log.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/provider/log_redact.h"
#include "internal/tfplugin/log.h"

namespace zoderavi::provider {
namespace {

namespace log = tfplugin::log;
constexpr std::string_view kModule = "provider.http";

// Returns an empty view when the context is invalid, the value is absent or it is not a
// std::string. Otherwise the view points into the context's own string, so it must not outlive the
// request.
std::string_view RequestID(const HttpRequest& request) {
  if (!request.ctx.valid()) return {};
  const std::any* v = request.ctx.Value(ContextLogRequestID);
  const auto* id = v != nullptr ? std::any_cast<std::string>(v) : nullptr;
  return id != nullptr ? std::string_view(*id) : std::string_view();
}

std::int64_t Size(const std::string& s) { return static_cast<std::int64_t>(s.size()); }

// Every exchange gives a debug entry for the request and one for the answer;
// at trace each is followed by an entry with the headers and the body.
class ExchangeEntries final : public ExchangeLog {
 public:
  ExchangeEntries(const LogRedactor& redact, const HttpRequest& request)
      : redact_(redact),
        trace_(log::Enabled(log::Level::kTrace)),
        trans_id_(log::NewRequestID()),
        method_(request.method.empty() ? "GET" : request.method),
        uri_(redact.Text(request.url.Redacted())),
        req_id_(RequestID(request)) {
    std::vector<log::Field> sent = Fields("request");
    sent.push_back({"tf_http_req_body_size", Size(request.body)});
    log::Write(log::Level::kDebug, kModule, "Sending HTTP request", sent);
    if (trace_) {
      std::vector<log::Field> detail = Fields("request");
      detail.push_back({"tf_http_req_headers", redact_.Headers(request.headers)});
      if (request.has_body) detail.push_back({"tf_http_req_body", redact_.Body(request.body)});
      log::Write(log::Level::kTrace, kModule, "HTTP request headers and body", detail);
    }
  }

  void Answered(const HttpResponse& response, const Error& error, std::chrono::nanoseconds took) override {
    if (error) {
      Failed(error, took);
      return;
    }
    std::vector<log::Field> answered = Fields("response");
    answered.push_back({"tf_http_duration_ms", Milliseconds(took)});
    answered.push_back({"tf_http_res_status_code", static_cast<std::int64_t>(response.status_code)});
    answered.push_back({"tf_http_res_status_reason", std::string_view(response.status)});
    answered.push_back({"tf_http_res_body_size", Size(response.body)});
    log::Write(log::Level::kDebug, kModule, "Received HTTP response", answered);
    if (trace_) {
      std::vector<log::Field> detail = Fields("response");
      detail.push_back({"tf_http_res_headers", redact_.Headers(response.headers)});
      detail.push_back({"tf_http_res_body", redact_.Body(response.body)});
      log::Write(log::Level::kTrace, kModule, "HTTP response headers and body", detail);
    }
  }

  void Failed(const Error& error, std::chrono::nanoseconds took) override {
    std::vector<log::Field> answered = Fields("response");
    answered.push_back({"tf_http_duration_ms", Milliseconds(took)});
    answered.push_back({"error", redact_.Text(error.message())});
    log::Write(log::Level::kDebug, kModule, "HTTP request failed", answered);
  }

 private:
  static double Milliseconds(std::chrono::nanoseconds took) {
    return std::chrono::duration<double, std::milli>(took).count();
  }
  // The fields every entry of this exchange carries.
  std::vector<log::Field> Fields(std::string_view op) const {
    std::vector<log::Field> f{{"tf_http_op_type", op},
                              {"tf_http_trans_id", std::string_view(trans_id_)},
                              {"tf_http_req_method", std::string_view(method_)},
                              {"tf_http_req_uri", std::string_view(uri_)}};
    if (!req_id_.empty()) f.push_back({"tf_req_id", std::string_view(req_id_)});
    return f;
  }

  const LogRedactor& redact_;
  const bool trace_;
  const std::string trans_id_;
  const std::string method_;
  const std::string uri_;
  const std::string req_id_;
};

// The provider's log as the client library's log sink: entries only while
// the host asks for debug or trace.
class ProviderLogSink final : public LogSink {
 public:
  explicit ProviderLogSink(std::vector<std::string> secrets) : redact_(std::move(secrets)) {}
  bool Enabled() const override { return log::Enabled(log::Level::kDebug); }
  std::unique_ptr<ExchangeLog> Sending(const HttpRequest& request) override {
    return std::make_unique<ExchangeEntries>(redact_, request);
  }

 private:
  LogRedactor redact_;
};

}  // namespace

logRoundTripper::logRoundTripper(std::shared_ptr<const HttpTransport> under, std::vector<std::string> secrets)
    : logged_(LoggingTransport(std::move(under), std::make_shared<ProviderLogSink>(std::move(secrets)))) {}

RoundTripResult logRoundTripper::RoundTrip(HttpRequest request) const { return logged_->RoundTrip(std::move(request)); }

}  // namespace zoderavi::provider
