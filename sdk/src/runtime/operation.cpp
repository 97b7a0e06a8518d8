// The steps every API operation shares, from the base URL to the error status.
#include <algorithm>
#include <any>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "quote.h"
#include "retry_send.h"
#include "text_replace.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/operation.h"

namespace zoderavi::internal {

namespace {

// Step 9: the credential headers from the context's API keys. A key under a
// name the API does not define is refused, not dropped: a misspelt scheme
// would otherwise send the request without its credential.
Error ApplySecurity(const OperationSpec& spec, const Context& ctx, HeaderParams& headers,
                    std::vector<std::string>& keys_sent) {
  if (!ctx.valid()) return {};
  const std::any* value = ctx.Value(ContextAPIKeys);
  if (value == nullptr) return {};
  const auto* keys = std::any_cast<APIKeys>(value);
  if (keys == nullptr) {
    // Ignoring it would send the call without its credentials.
    if (spec.security.empty()) return {};
    std::string schemes;
    for (const SecurityScheme& scheme : spec.security) {
      if (!schemes.empty()) schemes += ", ";
      schemes += scheme.name;
    }
    return Error::Plain("ContextAPIKeys holds " + TypeName(*value) + ", not " + TypeName(std::any(APIKeys{})) +
                        ": the credentials for " + schemes + " would not be sent (WithAPIKeys puts them in that form)");
  }
  for (const auto& entry : *keys) {
    const std::string& name = entry.first;
    const bool known = std::any_of(spec.known_schemes.begin(), spec.known_schemes.end(),
                                   [&name](const SecurityScheme& scheme) { return scheme.name == name; });
    if (known) continue;
    std::string defined;
    for (const SecurityScheme& scheme : spec.known_schemes) {
      if (!defined.empty()) defined += ", ";
      defined += scheme.name;
    }
    return Error::Plain("ContextAPIKeys holds a key for " + Quote(name) +
                        ", which is no security scheme of this API (" + (defined.empty() ? "none" : defined) + ")");
  }
  for (const SecurityScheme& scheme : spec.security) {
    const auto found = keys->find(std::string(scheme.name));
    if (found == keys->end()) continue;
    const APIKey& key = found->second;
    headers[std::string(scheme.header)] = key.Prefix.empty() ? key.Key : key.Prefix + " " + key.Key;
    if (!key.Key.empty()) keys_sent.push_back(key.Key);
  }
  return {};
}

// An answer may echo a credential back: the reason shows none of the keys sent.
std::string Masked(std::string text, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) ReplaceAll(text, key, std::string(kCredentialMask));
  return text;
}

}  // namespace

void OperationInput::PathParam(std::string_view name, const std::string& value) {
  path_params_.emplace_back(std::string(name), PathEscape(value));
}

void OperationInput::Require(std::string_view field, bool present) {
  if (!present) missing_.emplace_back(field);
}

namespace {

Exchange RunSteps(const APIClientCore& client, const OperationSpec& spec, const OperationInput& input) {
  Exchange ex;
  const Configuration& cfg = client.GetConfig();

  auto [base, base_err] = cfg.ServerURLWithContext(input.ctx(), spec.key);
  if (base_err) {
    ex.error = GenericOpenAPIError("", base_err.message());
    return ex;
  }

  std::string path(spec.path);
  for (const auto& [name, escaped] : input.path_params()) ReplaceAll(path, "{" + name + "}", escaped);
  const std::string url = base + path;

  // The configuration's organisation stands in for the call's own.
  const bool default_org = !spec.org_header.empty() && !cfg.DefaultOrgID.empty();
  for (const std::string& field : input.missing()) {
    if (default_org && field == spec.org_field) continue;
    ex.error = Error::Plain(field + " is required and must be specified");
    return ex;
  }

  HeaderParams headers;
  const std::string content_type = selectHeaderContentType(spec.content_types);
  if (!content_type.empty()) headers["Content-Type"] = content_type;
  const std::string accept = selectHeaderAccept(spec.accepts);
  if (!accept.empty()) headers["Accept"] = accept;
  for (const auto& [name, value] : input.header_params()) parameterAddToHeaderOrQuery(headers, name, value, "", "");
  if (default_org) headers.try_emplace(std::string(spec.org_header), cfg.DefaultOrgID);
  std::vector<std::string> keys_sent;
  if (Error err = ApplySecurity(spec, input.ctx(), headers, keys_sent)) {
    ex.error = err;
    return ex;
  }

  const RequestBody* body = input.body().has_value() ? &*input.body() : nullptr;
  auto [request, prepare_err] =
      client.prepareRequest(input.ctx(), url, spec.method, body, std::move(headers), input.query(), FormParams{}, {});
  if (prepare_err) {
    ex.error = prepare_err;
    return ex;
  }

  HttpRequest asked;  // what the error texts name
  asked.method = request.method;
  asked.url = request.url;
  asked.body_limit = request.body_limit;
  RoundTripResult sent = SendWithRetries(client, std::move(request), cfg.Retry);
  // A transport of the caller's own may not know the limit: the answer it
  // brought is refused all the same.
  if (!sent.error && sent.response && asked.body_limit > 0 && sent.response->body.size() > asked.body_limit) {
    sent = {nullptr, BodyTooLargeError(asked)};
  }
  ex.response = sent.response;
  if (sent.error) {
    // A silent service and an answer too long are worth naming the operation
    // for: the caller may run many at once and learns which one it was.
    const Error::Kind kind = sent.error.kind();
    ex.error = kind == Error::Kind::kStalled || kind == Error::Kind::kTooLarge
                   ? sent.error.WithMessage(std::string(spec.key) + ": " + sent.error.message())
                   : sent.error;
    return ex;
  }
  if (!sent.response) {
    // A transport that returns neither an answer nor an error broke its contract.
    ex.error = Error::Transport("no answer and no error from the HTTP client");
    return ex;
  }

  // The answer holds its whole body in memory, so the caller can read it again.
  ex.body = sent.response->body;
  ex.content_type = sent.response->headers.Get("Content-Type");

  if (sent.response->status_code >= 300) {
    const std::string& status = sent.response->status;
    const bool listed = std::find(spec.error_statuses.begin(), spec.error_statuses.end(), sent.response->status_code) !=
                        spec.error_statuses.end();
    if (!listed || spec.error_model == nullptr) {
      ex.error =
          Error(GenericOpenAPIError(std::string(ex.body), status)).WithReason(Masked(ReasonOfBody(ex.body), keys_sent));
      return ex;
    }
    ErrorModelResult decoded = spec.error_model(ex.body, ex.content_type);
    if (decoded.error) {
      ex.error = Error(GenericOpenAPIError(std::string(ex.body), decoded.error.message()))
                     .WithReason(Masked(ReasonOfBody(ex.body), keys_sent));
    } else {
      ex.error = Error(GenericOpenAPIError(std::string(ex.body), formatErrorMessage(status, decoded.title_and_detail),
                                           std::move(decoded.model)))
                     .WithReason(Masked(std::move(decoded.reason), keys_sent));
    }
    return ex;
  }
  return ex;
}

}  // namespace

Exchange RunExchange(const APIClientCore& client, const OperationSpec& spec, const OperationInput& input) {
  Exchange ex = RunSteps(client, spec, input);
  if (!ex.error) return ex;
  // Callers branch on the status without digging into the answer.
  if (ex.response) ex.error = ex.error.WithStatus(ex.response->status_code, ex.response->status);
  ex.error = ex.error.WithOperation(std::string(spec.key));
  return ex;
}

}  // namespace zoderavi::internal
