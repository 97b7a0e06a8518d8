// GoogleMock matchers for the values that say whether a call worked: the
// client library's Error and ApiResult<T>, and gRPC's Status.
//
//   ASSERT_THAT(client.ServersAPI.ListServers(ctx).Execute(), IsOk());
//   EXPECT_THAT(res.error, StatusIs(404));                       // the HTTP status it came with
//   EXPECT_THAT(err, StatusIs(Error::Kind::kCanceled, "context canceled"));
//   EXPECT_THAT(stub->GetMetadata(ctx.get(), req, &resp), IsOk());
//   EXPECT_THAT(status, StatusIs(grpc::StatusCode::CANCELLED, HasSubstr("stopped")));
//
// A failure prints the whole error (kind, HTTP status, operation, message)
// rather than the bare "false" of ASSERT_FALSE(err).
#pragma once

#include <concepts>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include <gmock/gmock.h>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/operation.h"

namespace zoderavi {

// What gtest prints for an Error and an ApiResult (their fields, not their bytes).
void PrintTo(const Error& err, std::ostream* os);
template <class T>
void PrintTo(const ApiResult<T>& result, std::ostream* os) {
  *os << "ApiResult with ";
  PrintTo(result.error, os);
}

}  // namespace zoderavi

namespace testsupport {
namespace status_matchers {

// gRPC's Status, recognised by its members so that this header needs no gRPC.
template <class S>
concept GrpcStatus = requires(const S& s) {
  { s.ok() } -> std::convertible_to<bool>;
  s.error_code();
  { s.error_message() } -> std::convertible_to<std::string>;
};

// An Error, or what holds one as its `error`: ApiResult<T>, RoundTripResult.
template <class R>
concept HoldsError = requires(const R& r) {
  { r.error } -> std::convertible_to<const zoderavi::Error&>;
};
inline const zoderavi::Error& ErrorOf(const zoderavi::Error& err) { return err; }
template <HoldsError R>
const zoderavi::Error& ErrorOf(const R& holder) {
  return holder.error;
}
template <class V>
constexpr bool kPrintsItsError = std::is_same_v<V, zoderavi::Error>;
template <class T>
constexpr bool kPrintsItsError<zoderavi::ApiResult<T>> = true;

// "transport", "deadline exceeded"; "no error" for Kind::kNone.
const char* KindName(zoderavi::Error::Kind kind);
// "CANCELLED (1)".
std::string GrpcCodeName(int code);
// "gRPC status CANCELLED (1): \"the message\"".
template <GrpcStatus S>
std::string GrpcStatusText(const S& status) {
  return "gRPC status " + GrpcCodeName(static_cast<int>(status.error_code())) + ": \"" + status.error_message() + "\"";
}

class IsOkMatcher {
 public:
  template <class V>
  bool MatchAndExplain(const V& value, ::testing::MatchResultListener* listener) const {
    if constexpr (GrpcStatus<V>) {
      if (value.ok()) return true;
      *listener << "which is " << GrpcStatusText(value);
      return false;
    } else {
      const zoderavi::Error& err = ErrorOf(value);
      if (err.ok()) return true;
      // An Error and an ApiResult print it already (PrintTo above).
      if constexpr (!kPrintsItsError<V>) {
        *listener << "whose error is " << ::testing::PrintToString(err);
      }
      return false;
    }
  }
  void DescribeTo(std::ostream* os) const { *os << "is OK"; }
  void DescribeNegationTo(std::ostream* os) const { *os << "is an error"; }
};

// `Code` is an Error::Kind, an HTTP status (int) or a grpc::StatusCode.
template <class Code>
class StatusIsMatcher {
 public:
  StatusIsMatcher(Code code, std::optional<::testing::Matcher<const std::string&>> message)
      : code_(code), message_(std::move(message)) {}

  template <class V>
  bool MatchAndExplain(const V& value, ::testing::MatchResultListener* listener) const {
    if constexpr (GrpcStatus<V>) {
      static_assert(std::is_enum_v<Code> && !std::is_same_v<Code, zoderavi::Error::Kind>,
                    "a gRPC status is matched by a grpc::StatusCode");
      if (value.ok() || value.error_code() != code_) {
        *listener << "which is " << GrpcStatusText(value);
        return false;
      }
      return MessageMatches(value.error_message(), listener);
    } else {
      static_assert(std::is_same_v<Code, zoderavi::Error::Kind> || std::is_same_v<Code, int>,
                    "an Error is matched by its Error::Kind or by an HTTP status");
      const zoderavi::Error& err = ErrorOf(value);
      if constexpr (std::is_same_v<Code, zoderavi::Error::Kind>) {
        if (err.kind() != code_) {
          *listener << "whose kind is " << KindName(err.kind());
          return false;
        }
      } else {
        if (!err || err.StatusCode() != code_) {
          *listener << (err ? "whose HTTP status is " + std::to_string(err.StatusCode()) : std::string("which is OK"));
          return false;
        }
      }
      return MessageMatches(err.message(), listener);
    }
  }

  void DescribeTo(std::ostream* os) const { Describe(os); }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "not (";
    Describe(os);
    *os << ")";
  }

 private:
  bool MessageMatches(const std::string& message, ::testing::MatchResultListener* listener) const {
    if (!message_) return true;
    ::testing::StringMatchResultListener inner;
    if (message_->MatchAndExplain(message, &inner)) return true;
    *listener << "whose message \"" << message << "\" does not match";
    if (!inner.str().empty()) *listener << ", " << inner.str();
    return false;
  }
  void Describe(std::ostream* os) const {
    if constexpr (std::is_same_v<Code, zoderavi::Error::Kind>) {
      *os << "is an error of kind " << KindName(code_);
    } else if constexpr (std::is_same_v<Code, int>) {
      *os << "is an error with HTTP status " << code_;
    } else {
      *os << "is gRPC status " << GrpcCodeName(static_cast<int>(code_));
    }
    if (message_) {
      *os << " whose message ";
      message_->DescribeTo(os);
    }
  }

  Code code_;
  std::optional<::testing::Matcher<const std::string&>> message_;
};

}  // namespace status_matchers

// Matches an Error, or an ApiResult (anything with an `error`) without an
// error, or an OK grpc::Status.
inline ::testing::PolymorphicMatcher<status_matchers::IsOkMatcher> IsOk() {
  return ::testing::MakePolymorphicMatcher(status_matchers::IsOkMatcher());
}

// Matches an error of that kind (Error::Kind), with that HTTP status (int), or
// a gRPC status with that code; and, when given, whose message matches
// `message` (a string is compared exactly).
template <class Code>
::testing::PolymorphicMatcher<status_matchers::StatusIsMatcher<Code>> StatusIs(
    Code code, ::testing::Matcher<const std::string&> message) {
  return ::testing::MakePolymorphicMatcher(status_matchers::StatusIsMatcher<Code>(code, std::move(message)));
}
template <class Code>
::testing::PolymorphicMatcher<status_matchers::StatusIsMatcher<Code>> StatusIs(Code code) {
  return ::testing::MakePolymorphicMatcher(status_matchers::StatusIsMatcher<Code>(code, std::nullopt));
}

}  // namespace testsupport
