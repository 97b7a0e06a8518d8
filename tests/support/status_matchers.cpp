/*
 * Turns error values into the words a failed test prints. PrintTo assembles the sentence for an
 * Error, taking the kind's wording from KindName, which the matchers also use for their own
 * messages; GrpcCodeName does the same job for gRPC codes.
 */
#include "tests/support/status_matchers.h"

#include <array>

namespace zoderavi {

// Lives in the namespace of Error because gtest finds PrintTo by argument-dependent lookup.
void PrintTo(const Error& err, std::ostream* os) {
  if (!err) {
    *os << "no error";
    return;
  }
  *os << (err.kind() == Error::Kind::kOpenAPI ? "an " : "a ") << testsupport::status_matchers::KindName(err.kind())
      << " error";
  // A status of 0 is taken as none and left out, as is an empty operation.
  if (err.StatusCode() != 0) *os << " with HTTP status " << err.StatusCode();
  if (!err.operation().empty()) *os << " from " << err.operation();
  *os << ": \"" << err.message() << "\"";
}

}  // namespace zoderavi

namespace testsupport::status_matchers {

const char* KindName(zoderavi::Error::Kind kind) {
  using Kind = zoderavi::Error::Kind;
  switch (kind) {
    case Kind::kNone:
      return "no error";
    case Kind::kPlain:
      return "plain";
    case Kind::kTransport:
      return "transport";
    case Kind::kCanceled:
      return "canceled";
    case Kind::kDeadlineExceeded:
      return "deadline exceeded";
    case Kind::kStalled:
      return "stalled";
    case Kind::kTooLarge:
      return "too large";
    case Kind::kOpenAPI:
      return "API";
  }
  // Reached only by a value outside the enumeration, as the switch names its cases without a
  // default.
  return "unknown";
}

std::string GrpcCodeName(int code) {
  // gRPC's status codes, in their numeric order.
  static constexpr std::array<const char*, 17> kNames = {
      "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
      "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
      "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
      "DATA_LOSS", "UNAUTHENTICATED"};
  const std::string number = "(" + std::to_string(code) + ")";
  // A code outside the table keeps just its number: 1 gives "CANCELLED (1)", 17 gives "(17)".
  if (code < 0 || code >= static_cast<int>(kNames.size())) return number;
  return std::string(kNames[static_cast<std::size_t>(code)]) + " " + number;
}

}  // namespace testsupport::status_matchers
