// Errors are values: every operation of the library returns one instead of throwing.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

namespace zoderavi {

// The error value of API operations: the answer body, the error text and the
// decoded error model (absent when none was decoded).
class GenericOpenAPIError {
 public:
  GenericOpenAPIError(std::string body, std::string error, std::any model = {});

  const std::string& Error() const { return error_; }
  const std::string& Body() const { return body_; }
  const std::any& Model() const { return model_; }
  // The decoded error model as M (UtilsErrorResponse, std::string), or
  // nullptr when none was decoded or it is of another type.
  template <class M>
  const M* ModelAs() const {
    return std::any_cast<M>(&model_);
  }

 private:
  std::string body_;
  std::string error_;
  std::any model_;
};

// An error or nothing. `if (err)` is true when there is an error, as a caller
// of the library reads it ("if err != nil").
class Error {
 public:
  enum class Kind {
    kNone,
    kPlain,             // bad arguments, missing required parameters, encoding failures
    kTransport,         // no answer: connection, name resolution, TLS, protocol
    kCanceled,          // the request context was cancelled
    kDeadlineExceeded,  // the request context's deadline passed
    kStalled,           // the service sent nothing for longer than the stall limit
    kTooLarge,          // the answer's body was longer than the body limit
    kOpenAPI,           // a GenericOpenAPIError
  };

  Error() = default;
  Error(GenericOpenAPIError e);  // NOLINT: implicit, an API error is an error

  static Error Plain(std::string message);
  static Error Transport(std::string message);
  static Error Canceled(std::string message = "context canceled");
  static Error DeadlineExceeded(std::string message = "context deadline exceeded");
  static Error Stalled(std::string message);
  static Error TooLarge(std::string message);
  // Same kind, new text (used to prefix transport errors with method and URL).
  Error WithMessage(std::string message) const;
  // The same error, tied to the HTTP status of the answer it came with (and
  // its status line as received, "404 Not Found").
  Error WithStatus(int status, std::string status_line = "") const;
  // The same error, tied to the operation it ended ("ServersAPIService.CreateServer").
  Error WithOperation(std::string operation) const;
  // The same error with the service's reason for refusing the call (from its
  // error model or its answer's body), for Describe().
  Error WithReason(std::string reason) const;
  // The same error, known to have come before any of the request reached
  // the service.
  Error AsNotSent() const;

  bool ok() const { return kind_ == Kind::kNone; }
  explicit operator bool() const { return kind_ != Kind::kNone; }
  Kind kind() const { return kind_; }
  // The error text; empty when there is no error.
  const std::string& message() const { return message_; }
  // The API error, or nullptr when this is another kind.
  const GenericOpenAPIError* AsOpenAPI() const { return openapi_.get(); }
  // The HTTP status of the answer, when the error came with one (an error
  // status, an answer that could not be decoded or that broke off); 0 when no
  // answer came back.
  int StatusCode() const { return status_; }
  // The operation key of the call the error ended; empty when not known.
  const std::string& operation() const { return operation_; }
  // The service's reason for refusing the call ("hostname is required");
  // empty when there is none.
  const std::string& reason() const { return reason_; }
  // True when nothing of the request reached the service (the connection
  // was refused, the name did not resolve): sending it again is safe,
  // whatever its method.
  bool NotSent() const { return not_sent_; }
  // The error for a person to read: the operation, the status and the
  // service's reason, "CreateServer: 400 Bad Request: hostname is required",
  // or the operation and message() for an error without an answer. message()
  // keeps its exact text, for programs; these words are for people.
  std::string Describe() const;
  // The decoded error model of an API error as M, or nullptr:
  // `if (const auto* e = err.ModelAs<UtilsErrorResponse>()) ... e->GetMessage()`.
  template <class M>
  const M* ModelAs() const {
    return openapi_ ? openapi_->ModelAs<M>() : nullptr;
  }

 private:
  Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_ = Kind::kNone;
  std::string message_;
  std::shared_ptr<const GenericOpenAPIError> openapi_;
  int status_ = 0;
  std::string status_line_;
  std::string operation_;
  std::string reason_;
  bool not_sent_ = false;
};

namespace internal {
// The reason a service gives in an error answer's body: the "message" (or
// "error", "detail", "title") of a JSON object, else the text itself; on one
// line, at most 300 bytes.
std::string ReasonOfBody(std::string_view body);
}  // namespace internal

// Questions callers ask of an error, without casts. The status helpers are
// true only when an answer with that status came back.
inline bool IsStatus(const Error& err, int status) { return err && err.StatusCode() == status; }
inline bool IsBadRequest(const Error& err) { return IsStatus(err, 400); }
inline bool IsUnauthorized(const Error& err) { return IsStatus(err, 401); }
inline bool IsForbidden(const Error& err) { return IsStatus(err, 403); }
inline bool IsNotFound(const Error& err) { return IsStatus(err, 404); }
inline bool IsConflict(const Error& err) { return IsStatus(err, 409); }
// Any status of 500 or more.
inline bool IsServerError(const Error& err) { return err && err.StatusCode() >= 500; }
// The request context was cancelled, or its deadline passed.
inline bool IsCanceled(const Error& err) { return err.kind() == Error::Kind::kCanceled; }
inline bool IsDeadlineExceeded(const Error& err) { return err.kind() == Error::Kind::kDeadlineExceeded; }
// The service sent nothing for longer than the configuration's StallTimeout.
inline bool IsStalled(const Error& err) { return err.kind() == Error::Kind::kStalled; }
// The answer's body was longer than the configuration's ResponseBodyLimit.
inline bool IsTooLarge(const Error& err) { return err.kind() == Error::Kind::kTooLarge; }

}  // namespace zoderavi
