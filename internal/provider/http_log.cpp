/*
 * Wraps another transport and logs each exchange around it, returning that transport's result
 * unchanged. RoundTrip picks the path: below debug level the request is passed straight on,
 * otherwise LoggedRoundTrip writes entries before and after the call. The entries of one exchange
 * share a generated transaction id, which ties an answer to its request when several run at once.
 * URLs, headers, bodies and error texts go through the redactor before they are written.
 */
#include "internal/provider/http_log.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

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

}  // namespace

logRoundTripper::logRoundTripper(std::shared_ptr<const HttpTransport> under, std::vector<std::string> secrets)
    : under_(std::move(under)), redact_(std::move(secrets)) {}

RoundTripResult logRoundTripper::RoundTrip(HttpRequest request) const {
  // This test keeps the cost of building ids, masked text and field lists away from calls that
  // would log nothing.
  if (!log::Enabled(log::Level::kDebug)) return under_->RoundTrip(std::move(request));
  return LoggedRoundTrip(std::move(request));
}

// Every exchange gives a debug entry for the request and one for the answer;
// at trace each is followed by an entry with the headers and the body.
RoundTripResult logRoundTripper::LoggedRoundTrip(HttpRequest request) const {
  const bool trace = log::Enabled(log::Level::kTrace);
  const std::string trans_id = log::NewRequestID();
  // An empty method is logged as GET; the request itself is left as it is.
  const std::string method = request.method.empty() ? "GET" : request.method;
  const std::string uri = redact_.Text(request.url.Redacted());
  // Copied into a string because the request, which owns the viewed text, is moved away before the
  // answer's entries are built.
  const std::string req_id(RequestID(request));

  // The fields every entry of this exchange carries.
  auto fields = [&](std::string_view op) {
    // The fields hold views of the local strings above, which stay alive until the last entry of
    // the exchange is written.
    std::vector<log::Field> f{{"tf_http_op_type", op},
                              {"tf_http_trans_id", std::string_view(trans_id)},
                              {"tf_http_req_method", std::string_view(method)},
                              {"tf_http_req_uri", std::string_view(uri)}};
    if (!req_id.empty()) f.push_back({"tf_req_id", std::string_view(req_id)});
    return f;
  };

  std::vector<log::Field> sent = fields("request");
  sent.push_back({"tf_http_req_body_size", Size(request.body)});
  log::Write(log::Level::kDebug, kModule, "Sending HTTP request", sent);
  if (trace) {
    std::vector<log::Field> detail = fields("request");
    detail.push_back({"tf_http_req_headers", redact_.Headers(request.headers)});
    // Tests has_body rather than the size, so an empty body that is present still gets its field.
    if (request.has_body) detail.push_back({"tf_http_req_body", redact_.Body(request.body)});
    log::Write(log::Level::kTrace, kModule, "HTTP request headers and body", detail);
  }

  // The request entries are written before the clock starts, so logging them does not count
  // towards the duration. The steady clock is unaffected by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  RoundTripResult result = under_->RoundTrip(std::move(request));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  std::vector<log::Field> answered = fields("response");
  answered.push_back({"tf_http_duration_ms", ms});
  // A missing response counts as a failure even without an error, which also protects the
  // dereference below. At trace such an exchange gives three entries, two for the request and this
  // one.
  if (result.error || !result.response) {
    answered.push_back({"error", redact_.Text(result.error ? result.error.message() : "no answer")});
    log::Write(log::Level::kDebug, kModule, "HTTP request failed", answered);
    return result;
  }
  const HttpResponse& response = *result.response;
  answered.push_back({"tf_http_res_status_code", static_cast<std::int64_t>(response.status_code)});
  answered.push_back({"tf_http_res_status_reason", std::string_view(response.status)});
  answered.push_back({"tf_http_res_body_size", Size(response.body)});
  log::Write(log::Level::kDebug, kModule, "Received HTTP response", answered);
  if (trace) {
    std::vector<log::Field> detail = fields("response");
    detail.push_back({"tf_http_res_headers", redact_.Headers(response.headers)});
    detail.push_back({"tf_http_res_body", redact_.Body(response.body)});
    log::Write(log::Level::kTrace, kModule, "HTTP response headers and body", detail);
  }
  return result;
}

}  // namespace zoderavi::provider
