/*
 * Builds Error values: the factories fix a kind and message, and the modifiers return changed
 * copies, so an error can gain status, operation and reason in steps while the original stays as
 * it was. An error of kind kNone comes back empty from every modifier, so adding details never
 * turns success into failure.
 */
#include "zoderavi/runtime/error.h"

#include <utility>

namespace zoderavi {

GenericOpenAPIError::GenericOpenAPIError(std::string body, std::string error, std::any model)
    : body_(std::move(body)), error_(std::move(error)), model_(std::move(model)) {}

// Members are initialised in the order the class declares them, so message_ must stay declared
// before openapi_: e.Error() has to be read before e is moved from.
Error::Error(GenericOpenAPIError e)
    : kind_(Kind::kOpenAPI), message_(e.Error()), openapi_(std::make_shared<const GenericOpenAPIError>(std::move(e))) {}

Error Error::Plain(std::string message) { return Error(Kind::kPlain, std::move(message)); }

Error Error::Transport(std::string message) { return Error(Kind::kTransport, std::move(message)); }

Error Error::Canceled(std::string message) { return Error(Kind::kCanceled, std::move(message)); }

Error Error::DeadlineExceeded(std::string message) { return Error(Kind::kDeadlineExceeded, std::move(message)); }

Error Error::Stalled(std::string message) { return Error(Kind::kStalled, std::move(message)); }

Error Error::TooLarge(std::string message) { return Error(Kind::kTooLarge, std::move(message)); }

Error Error::WithMessage(std::string message) const {
  if (kind_ == Kind::kNone) return Error();
  Error out = openapi_
                  // Keep the API error's own text in step with the new one.
                  ? Error(GenericOpenAPIError(openapi_->Body(), std::move(message), openapi_->Model()))
                  : Error(kind_, std::move(message));
  // The error built above has only its kind, message and API error, so the remaining fields are
  // carried over one by one; a field added to the class needs a line here, unlike in the modifiers
  // that copy *this.
  out.status_ = status_;
  out.status_line_ = status_line_;
  out.operation_ = operation_;
  out.reason_ = reason_;
  out.not_sent_ = not_sent_;
  return out;
}

Error Error::WithStatus(int status, std::string status_line) const {
  if (kind_ == Kind::kNone) return Error();
  Error out = *this;
  out.status_ = status;
  out.status_line_ = std::move(status_line);
  return out;
}

Error Error::WithOperation(std::string operation) const {
  if (kind_ == Kind::kNone) return Error();
  Error out = *this;
  out.operation_ = std::move(operation);
  return out;
}

Error Error::AsNotSent() const {
  if (kind_ == Kind::kNone) return Error();
  Error out = *this;
  out.not_sent_ = true;
  return out;
}

Error Error::WithReason(std::string reason) const {
  if (kind_ == Kind::kNone) return Error();
  Error out = *this;
  out.reason_ = std::move(reason);
  return out;
}

}  // namespace zoderavi
