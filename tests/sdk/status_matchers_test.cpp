// The test support's IsOk and StatusIs: what they accept, and what a failure says.
#include "tests/support/status_matchers.h"

#include <string>

#include <gmock/gmock.h>
#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

namespace {

using ::testing::DescribeMatcher;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::IsOk;
using testsupport::StatusIs;
using zoderavi::ApiResult;
using zoderavi::Error;

// What gtest prints for a failed EXPECT_THAT: the value and the explanation.
template <class M, class V>
std::string Failure(const M& matcher, const V& value) {
  const ::testing::Matcher<const V&> m = matcher;
  ::testing::StringMatchResultListener listener;
  EXPECT_FALSE(m.MatchAndExplain(value, &listener));
  return ::testing::PrintToString(value) + " " + listener.str();
}

Error NotFound() {
  return Error::Transport("Get \"http://h/api/v1/servers/x\": 404 Not Found")
      .WithStatus(404, "404 Not Found")
      .WithOperation("ServersAPIService.GetServer");
}

TEST(StatusMatchersTest, IsOkTakesErrorsResultsAndGrpcStatuses) {
  EXPECT_THAT(Error(), IsOk());
  EXPECT_THAT(ApiResult<int>{}, IsOk());
  EXPECT_THAT(ApiResult<void>{}, IsOk());
  EXPECT_THAT(grpc::Status::OK, IsOk());

  EXPECT_THAT(Error::Plain("bad"), Not(IsOk()));
  ApiResult<std::string> failed;
  failed.error = NotFound();
  EXPECT_THAT(failed, Not(IsOk()));
  EXPECT_THAT(grpc::Status(grpc::StatusCode::UNAVAILABLE, "gone"), Not(IsOk()));
}

TEST(StatusMatchersTest, AFailedIsOkShowsTheWholeError) {
  EXPECT_EQ(Failure(IsOk(), NotFound()),
            "a transport error with HTTP status 404 from ServersAPIService.GetServer: "
            "\"Get \"http://h/api/v1/servers/x\": 404 Not Found\" ");
  ApiResult<int> failed;
  failed.error = Error::Canceled();
  EXPECT_THAT(Failure(IsOk(), failed), HasSubstr("ApiResult with a canceled error: \"context canceled\""));
  EXPECT_THAT(Failure(IsOk(), grpc::Status(grpc::StatusCode::UNAVAILABLE, "connection refused")),
              HasSubstr("which is gRPC status UNAVAILABLE (14): \"connection refused\""));
  EXPECT_EQ(DescribeMatcher<Error>(IsOk()), "is OK");
  EXPECT_EQ(DescribeMatcher<Error>(IsOk(), true), "is an error");
}

TEST(StatusMatchersTest, StatusIsMatchesTheKindTheHttpStatusOrTheGrpcCode) {
  EXPECT_THAT(NotFound(), StatusIs(404));
  EXPECT_THAT(NotFound(), StatusIs(Error::Kind::kTransport));
  EXPECT_THAT(NotFound(), StatusIs(404, HasSubstr("404 Not Found")));
  EXPECT_THAT(NotFound(), Not(StatusIs(500)));
  EXPECT_THAT(NotFound(), Not(StatusIs(Error::Kind::kCanceled)));
  EXPECT_THAT(NotFound(), Not(StatusIs(404, "another text")));
  // No error has no status, not even 0.
  EXPECT_THAT(Error(), Not(StatusIs(0)));
  EXPECT_THAT(Error(), StatusIs(Error::Kind::kNone));
  EXPECT_THAT(Error::Canceled(), StatusIs(Error::Kind::kCanceled, "context canceled"));

  const grpc::Status cancelled(grpc::StatusCode::CANCELLED, "stopped by the host");
  EXPECT_THAT(cancelled, StatusIs(grpc::StatusCode::CANCELLED));
  EXPECT_THAT(cancelled, StatusIs(grpc::StatusCode::CANCELLED, HasSubstr("host")));
  EXPECT_THAT(cancelled, Not(StatusIs(grpc::StatusCode::UNAVAILABLE)));
  EXPECT_THAT(grpc::Status::OK, Not(StatusIs(grpc::StatusCode::OK)));
}

TEST(StatusMatchersTest, AFailedStatusIsSaysWhatDiffered) {
  EXPECT_THAT(Failure(StatusIs(500), NotFound()), HasSubstr("whose HTTP status is 404"));
  EXPECT_THAT(Failure(StatusIs(404), Error()), HasSubstr("which is OK"));
  EXPECT_THAT(Failure(StatusIs(Error::Kind::kStalled), NotFound()), HasSubstr("whose kind is transport"));
  EXPECT_THAT(Failure(StatusIs(404, HasSubstr("Gone")), NotFound()),
              HasSubstr("whose message \"Get \"http://h/api/v1/servers/x\": 404 Not Found\" does not match"));
  EXPECT_THAT(Failure(StatusIs(grpc::StatusCode::CANCELLED), grpc::Status(grpc::StatusCode::INTERNAL, "boom")),
              HasSubstr("which is gRPC status INTERNAL (13): \"boom\""));

  EXPECT_EQ(DescribeMatcher<Error>(StatusIs(404)), "is an error with HTTP status 404");
  EXPECT_EQ(DescribeMatcher<Error>(StatusIs(Error::Kind::kTooLarge, HasSubstr("limit"))),
            "is an error of kind too large whose message has substring \"limit\"");
  EXPECT_EQ(DescribeMatcher<grpc::Status>(StatusIs(grpc::StatusCode::CANCELLED), true),
            "not (is gRPC status CANCELLED (1))");
}

}  // namespace
