// The one shape of every API operation: the generated services describe an
// operation with an OperationSpec and an OperationInput, and Execute runs the
// steps common to all of them (base URL, path, required parameters, query,
// content negotiation, headers, security, prepare, send, read, status, decode).
#pragma once

#include <any>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/client_core.h"
#include "zoderavi/runtime/decode.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi {

// What an operation returns: the decoded result, the HTTP answer (absent when
// no exchange took place) and an error (absent on success).
template <class T>
struct [[nodiscard]] ApiResult {
  T result{};
  HttpResponsePtr response;
  Error error;
};
// Operations without a result.
template <>
struct [[nodiscard]] ApiResult<void> {
  HttpResponsePtr response;
  Error error;
};

namespace internal {

// Decodes a listed error status's body into its model; returns the model, the
// Title/Detail text for formatErrorMessage and the service's reason, or the
// decoding error.
struct ErrorModelResult {
  std::any model;
  std::string title_and_detail;
  Error error;
  std::string reason;
};
using ErrorModelDecoder = ErrorModelResult (*)(std::string_view body, std::string_view contentType);

template <class M>
ErrorModelResult DecodeErrorModel(std::string_view body, std::string_view contentType) {
  if constexpr (std::is_same_v<M, std::string>) {
    std::string text;
    Error err = decode(text, body, contentType);
    if (err) return {{}, {}, err, {}};
    std::string reason = ReasonOfBody(text);
    return {std::any(std::move(text)), {}, {}, std::move(reason)};
  } else {
    std::optional<M> model;
    Error err = decode(model, body, contentType);
    if (err) return {{}, {}, err, {}};
    M value = model.value_or(M{});
    std::string extra = formatErrorMessage(std::string_view{}, &value);
    std::string reason;
    if constexpr (requires { value.GetMessage(); }) reason = std::string(value.GetMessage());
    if (reason.empty()) reason = ReasonOfBody(body);
    return {std::any(std::move(value)), std::move(extra), {}, std::move(reason)};
  }
}

// A security scheme of the API and the header it fills, as the API
// description names them.
struct SecurityScheme {
  std::string_view name;    // "BearerAuth"
  std::string_view header;  // "Authorization"
};

// The fixed description of one operation.
struct OperationSpec {
  std::string_view key;                             // "ServersAPIService.UpdateServer"
  std::string_view method;                          // "PATCH"
  std::string_view path;                            // "/servers/{id}"
  std::span<const std::string_view> content_types;  // consumes
  std::span<const std::string_view> accepts;        // produces
  std::span<const SecurityScheme> security;         // the operation's schemes, in order of application
  std::span<const SecurityScheme> known_schemes;    // every scheme the API defines
  std::span<const int> error_statuses;              // listed error statuses
  ErrorModelDecoder error_model = nullptr;          // model of the listed statuses
  // The organisation header parameter ("X-Org-ID") and its record field
  // ("xOrgID"), which Configuration::DefaultOrgID fills; empty: none.
  std::string_view org_header;
  std::string_view org_field;
};

// The parameters of one call, filled by the generated execute method in the
// order of the request record's fields.
class OperationInput {
 public:
  explicit OperationInput(Context ctx) : ctx_(std::move(ctx)) {}

  // Replaces "{name}" in the path by the escaped text of `value`.
  void PathParam(std::string_view name, const std::string& value);
  // Records a required parameter; the first absent one (that the
  // configuration does not stand in for) fails the operation with "<field>
  // is required and must be specified".
  void Require(std::string_view field, bool present);
  template <class V>
  void Query(std::string_view name, const V& value) {
    parameterAddToHeaderOrQuery(query_, name, ToParamValue(value), "", "");
  }
  template <class V>
  void Header(std::string_view name, const V& value) {
    header_params_.emplace_back(std::string(name), ToParamValue(value));
  }
  void Body(RequestBody body) { body_ = std::move(body); }
  template <class M>
  void ModelBody(const M& model) {
    body_ = RequestBody::Model(model);
  }

  const Context& ctx() const { return ctx_; }
  const std::vector<std::pair<std::string, std::string>>& path_params() const { return path_params_; }
  // The required parameters that are absent, in the record's order.
  const std::vector<std::string>& missing() const { return missing_; }
  const QueryParams& query() const { return query_; }
  const std::vector<std::pair<std::string, ParamValue>>& header_params() const { return header_params_; }
  const std::optional<RequestBody>& body() const { return body_; }

 private:
  Context ctx_;
  std::vector<std::pair<std::string, std::string>> path_params_;
  std::vector<std::string> missing_;
  QueryParams query_;
  std::vector<std::pair<std::string, ParamValue>> header_params_;
  std::optional<RequestBody> body_;
};

// Steps 1 to 13 and the reading of the answer. When `error` is set the
// operation ends with it; otherwise `response` holds a status below 300 and
// `body` its bytes, ready for decoding.
struct Exchange {
  HttpResponsePtr response;
  std::string_view body;  // the answer's own bytes, which `response` keeps: a long list is not copied
  std::string content_type;
  Error error;
};
Exchange RunExchange(const APIClientCore& client, const OperationSpec& spec, const OperationInput& input);

// The error of a success answer whose body could not be decoded: the body
// and the decoding error's text, tied to the answer's status and the operation.
inline Error UndecodableAnswer(const Exchange& ex, const OperationSpec& spec, const Error& decoding) {
  return Error(GenericOpenAPIError(std::string(ex.body), decoding.message()))
      .WithStatus(ex.response->status_code, ex.response->status)
      .WithOperation(std::string(spec.key));
}

// The whole operation: T is void, std::string, std::optional<Model> or
// std::vector<Model>.
template <class T>
ApiResult<T> Execute(const APIClientCore& client, const OperationSpec& spec, const OperationInput& input) {
  Exchange ex = RunExchange(client, spec, input);
  if constexpr (std::is_void_v<T>) {
    return {ex.response, ex.error};
  } else {
    ApiResult<T> out;
    out.response = ex.response;
    if (ex.error) {
      out.error = ex.error;
      return out;
    }
    Error err = decode(out.result, ex.body, ex.content_type);
    if (err) out.error = UndecodableAnswer(ex, spec, err);
    return out;
  }
}

// The whole operation of a list answer, each element handed to `each(M&&)` as
// it is decoded (decodeEach) rather than collected, so that a long list is
// never held twice. The result holds the answer and the error.
template <class M, class Each>
ApiResult<void> ExecuteEach(const APIClientCore& client, const OperationSpec& spec, const OperationInput& input,
                            Each&& each) {
  Exchange ex = RunExchange(client, spec, input);
  if (ex.error) return {ex.response, ex.error};
  Error err = decodeEach<M>(ex.body, ex.content_type, std::forward<Each>(each));
  if (err) return {ex.response, UndecodableAnswer(ex, spec, err)};
  return {ex.response, {}};
}

}  // namespace internal
}  // namespace zoderavi
