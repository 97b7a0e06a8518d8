// Sign-in, token refresh, sign-out, the signing keys and the health check
// against a loopback server: no credential is ever added, Logout asks for no
// answer format, and the token pair and key set decode strictly.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/sdk_area_fixture.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using ::testing::HasSubstr;
using testsupport::IsOk;
using testsupport::kJsonType;
using testsupport::kTextType;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::WithoutResult;

// The accessors return references into client_, which comes with server_ from the base fixture. A
// test usually queues an answer on server_, makes one call through an accessor, then checks the
// result or the request the server recorded.
class AuthHealthApiTest : public testsupport::SdkAreaTest {
 protected:
  const AuthAPIService& auth() const { return client_->AuthAPI; }
  const HealthAPIService& health() const { return client_->HealthAPI; }
};

// Each row runs one call and compares the request recorded by the server with the row. No answer
// is queued, so the calls succeed on what the server sends by default.
TEST_F(AuthHealthApiTest, RequestOfEachOperationCarriesNoCredential) {
  struct Case {
    const char* name;
    // WithoutResult drops the decoded value, so operations with different result types fit in one
    // table.
    std::function<ApiResult<void>(const Context&)> run;
    const char* method;
    std::string target;
    std::optional<std::string> body;  // absent: no content type and an empty body
    // False means that the Accept header must be missing altogether, not just hold another value.
    bool accept;
  };
  DtoRefreshRequest refresh;
  refresh.SetRefreshToken("rt-1");
  DtoLogoutRequest logout;
  logout.SetRefreshToken("rt-2");
  // The lambdas capture refresh and logout by reference, so both must be declared before the table
  // and outlive it. The provider "git/hub" contains a slash to show that it is escaped to
  // git%2Fhub and stays a single path segment.
  const std::vector<Case> cases = {
      {"AuthStart is a POST without body",
       [&](const Context& c) { return WithoutResult(auth().AuthStart(c, "git/hub").Execute()); }, "POST",
       "/api/v1/auth/git%2Fhub/start", std::nullopt, true},
      {"AuthCallback sends no query",
       [&](const Context& c) { return WithoutResult(auth().AuthCallback(c, "google").Execute()); }, "GET",
       "/api/v1/auth/google/callback", std::nullopt, true},
      {"Refresh", [&](const Context& c) { return WithoutResult(auth().Refresh(c).Body(refresh).Execute()); }, "POST",
       "/api/v1/auth/refresh", "{\"refresh_token\":\"rt-1\"}\n", true},
      {"Refresh without a token sends an empty object",
       [&](const Context& c) { return WithoutResult(auth().Refresh(c).Body(DtoRefreshRequest()).Execute()); }, "POST",
       "/api/v1/auth/refresh", "{}\n", true},
      {"Logout asks for no answer format",
       [&](const Context& c) { return WithoutResult(auth().Logout(c).Body(logout).Execute()); }, "POST",
       "/api/v1/auth/logout", "{\"refresh_token\":\"rt-2\"}\n", false},
      {"GetJWKS sits under the same base", [&](const Context& c) { return WithoutResult(auth().GetJWKS(c).Execute()); },
       "GET", "/api/v1/.well-known/jwks.json", std::nullopt, true},
      {"HealthCheckOperationId",
       [&](const Context& c) { return WithoutResult(health().HealthCheckOperationId(c).Execute()); }, "GET",
       "/api/v1/healthz", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The context carries credentials on purpose: with a bare one, the check that none were sent
    // would pass without proving anything.
    ApiResult<void> out = c.run(testsupport::WithEveryKey());
    // A failed call must end the test here, because Last() could otherwise return the request of
    // an earlier row.
    ASSERT_THAT(out, IsOk());
    const RecordedRequest last = server_.Last();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(last.target, c.target);
    EXPECT_TRUE(testsupport::CredentialsSent(last).empty());
    EXPECT_FALSE(last.HasHeader("X-Org-ID"));
    EXPECT_EQ(last.HasHeader("Accept"), c.accept);
    if (c.accept) {
      EXPECT_EQ(last.Header("Accept"), "application/json");
    }
    // An empty object still counts as a body: Refresh with no token set must send "{}" with a
    // newline and a content type, while an absent body must send neither.
    if (c.body) {
      EXPECT_EQ(last.Header("Content-Type"), "application/json");
      EXPECT_EQ(last.body, *c.body);
    } else {
      EXPECT_FALSE(last.HasHeader("Content-Type"));
      EXPECT_EQ(last.body, "");
    }
  }
}

// Leaving out Body() is caught on the client: the error is a plain one, there is no response, and
// the request count of zero shows that nothing reached the server.
TEST_F(AuthHealthApiTest, MissingBodyFailsBeforeSending) {
  ApiResult<void> refresh = WithoutResult(auth().Refresh(Context::Background()).Execute());
  ApiResult<void> logout = WithoutResult(auth().Logout(Context::Background()).Execute());
  // The list holds pointers so that both results are checked in place instead of being copied.
  for (const ApiResult<void>* out : {&refresh, &logout}) {
    EXPECT_EQ(out->error.message(), "body is required and must be specified");
    EXPECT_EQ(out->error.kind(), Error::Kind::kPlain);
    EXPECT_EQ(out->response, nullptr);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// The last answer claims to be JSON but is cut off inside a string, so Logout would fail on it if
// it tried to decode the body.
TEST_F(AuthHealthApiTest, LogoutSucceedsOnAny2xxWhateverTheBody) {
  const std::vector<ScriptedResponse> answers = {
      {204, {}, ""},
      {200, kTextType, "bye"},
      {200, kJsonType, "{\"unterminated"},
  };
  for (const ScriptedResponse& answer : answers) {
    SCOPED_TRACE(answer.body);
    server_.Enqueue(answer);
    // The request object may be empty, but Body() has to be called, or Execute would stop before
    // sending.
    auto res = auth().Logout(Context::Background()).Body(DtoLogoutRequest()).Execute();
    EXPECT_THAT(res, IsOk());
    ASSERT_NE(res.response, nullptr);
    EXPECT_EQ(res.response->status_code, answer.status);
  }
}

// The rows sit on both sides of the 32-bit limits. Plain narrowing would turn 2147483648 into
// -2147483648 and 18446744073709551615 into -1, so these rows show that the range is checked
// rather than the value cut down.
TEST_F(AuthHealthApiTest, TokenPairDecodesOnlyA32BitLifetime) {
  struct Case {
    const char* name;
    // The text is pasted into the answer unquoted, so the row for a string has to bring its own
    // quotes.
    std::string expires_in;            // the JSON text of the member
    std::optional<std::int32_t> want;  // absent: the answer fails to decode
  };
  // The smallest value is written as -2147483647 - 1 because the literal 2147483648 does not fit a
  // 32-bit int, even with a minus in front.
  const std::vector<Case> cases = {
      {"ordinary", "3600", 3600},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", -2147483647 - 1},
      {"one beyond the largest", "2147483648", std::nullopt},
      {"one below the smallest", "-2147483649", std::nullopt},
      {"far beyond", "18446744073709551615", std::nullopt},
      {"a string", "\"3600\"", std::nullopt},
      {"a fraction", "3600.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body =
        R"({"access_token":"at","token_type":"Bearer","expires_in":)" + c.expires_in + R"(,"refresh_token":"rt"})";
    server_.Enqueue({200, kJsonType, body});
    auto res = auth().Refresh(Context::Background()).Body(DtoRefreshRequest()).Execute();
    // The response is expected in both outcomes, since a decoding failure happens after the answer
    // has arrived.
    ASSERT_NE(res.response, nullptr);
    if (c.want) {
      ASSERT_THAT(res, IsOk());
      ASSERT_TRUE(res.result.has_value());
      EXPECT_EQ(res.result->GetExpiresIn(), *c.want);
      EXPECT_EQ(res.result->GetAccessToken(), "at");
      EXPECT_EQ(res.result->GetRefreshToken(), "rt");
      continue;
    }
    ASSERT_TRUE(res.error);
    // The message must name the offending member, so a failure for some other reason would not
    // pass.
    EXPECT_THAT(res.error.message(), HasSubstr("expires_in"));
    const GenericOpenAPIError* api_err = res.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    // The raw body stays available on the error although it could not be decoded.
    EXPECT_EQ(api_err->Body(), body);
    EXPECT_FALSE(api_err->Model().has_value());
  }
}

TEST_F(AuthHealthApiTest, JsonWebKeysKeepOnlyTheirSevenMembers) {
  // The first key carries crv and y and the second x5c, none of which the model has; they must be
  // ignored without failing the decode.
  server_.Enqueue({200, kJsonType,
                   R"({"keys":[)"
                   R"({"kty":"EC","crv":"P-256","x":"f83O","y":"x_FE","kid":"ec-1","use":"sig","alg":"ES256"},)"
                   R"({"kty":"RSA","n":"0vx7","e":"AQAB","kid":"rsa-1","alg":"RS256","x5c":["MIIC"]}]})"});
  auto res = auth().GetJWKS(Context::Background()).Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  ASSERT_EQ(res.result->GetKeys().size(), 2u);
  EXPECT_EQ(res.result->GetKeys()[0].GetX(), "f83O");
  // An elliptic curve key has no modulus, so n must be reported as unset rather than as an empty
  // string.
  EXPECT_FALSE(res.result->GetKeys()[0].HasN());
  EXPECT_EQ(res.result->GetKeys()[1].GetE(), "AQAB");
  // Encoding the set again shows what was kept: crv, y and x5c are gone, unset members are left
  // out, and the rest come in alphabetical order whatever their order in the answer.
  auto [json, err] = res.result->MarshalJSON();
  ASSERT_FALSE(err);
  EXPECT_EQ(json, R"({"keys":[{"alg":"ES256","kid":"ec-1","kty":"EC","use":"sig","x":"f83O"},)"
                  R"({"alg":"RS256","e":"AQAB","kid":"rsa-1","kty":"RSA","n":"0vx7"}]})");
}

TEST_F(AuthHealthApiTest, SuccessAnswersAreDecoded) {
  // The URL contains &, < and > to show that they come through decoding unchanged.
  server_.Enqueue({200, kJsonType, R"({"auth_url":"https://id.example.com/authorize?state=s&x=<y>"})"});
  auto start = auth().AuthStart(Context::Background(), "github").Execute();
  ASSERT_THAT(start, IsOk());
  ASSERT_TRUE(start.result.has_value());
  EXPECT_EQ(start.result->GetAuthUrl(), "https://id.example.com/authorize?state=s&x=<y>");

  server_.Enqueue({200, kJsonType, R"({"status":"ok","version":"1.2"})"});
  auto healthy = health().HealthCheckOperationId(Context::Background()).Execute();
  ASSERT_THAT(healthy, IsOk());
  ASSERT_TRUE(healthy.result.has_value());
  EXPECT_EQ(healthy.result->GetStatus(), "ok");

  // An empty body on a 200 is a success without a value, not a decoding error, so callers have to
  // check the result before reading it.
  server_.Enqueue({200, kJsonType, ""});
  auto empty = health().HealthCheckOperationId(Context::Background()).Execute();
  EXPECT_THAT(empty, IsOk());
  EXPECT_FALSE(empty.result.has_value());
}

// The rows mix JSON and text answers, and in each case the error has no model, even where the body
// is valid JSON.
TEST_F(AuthHealthApiTest, ErrorStatusesGiveTheStatusLineAndNoModel) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>()> run;
    ScriptedResponse answer;
    std::string text;
  };
  // The lambdas capture this context by reference, so it is declared ahead of the table that holds
  // them.
  const Context ctx = Context::Background();
  const std::vector<Case> cases = {
      {"AuthCallback 400",
       [&] { return WithoutResult(auth().AuthCallback(ctx, "github").Execute()); },
       {400, kJsonType, R"({"code":"bad_state","message":"state mismatch"})"},
       "400 Bad Request"},
      {"Refresh 401",
       [&] { return WithoutResult(auth().Refresh(ctx).Body(DtoRefreshRequest()).Execute()); },
       {401, kTextType, "expired"},
       "401 Unauthorized"},
      {"Logout 500",
       [&] { return WithoutResult(auth().Logout(ctx).Body(DtoLogoutRequest()).Execute()); },
       {500, kTextType, "boom"},
       "500 Internal Server Error"},
      {"HealthCheckOperationId 503",
       [&] { return WithoutResult(health().HealthCheckOperationId(ctx).Execute()); },
       {503, kJsonType, R"({"status":"down"})"},
       "503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    ApiResult<void> out = c.run();
    // The message is only the status code and its phrase. The first row gives "400 Bad Request"
    // and not "state mismatch", which is found in Body() instead.
    EXPECT_EQ(out.error.message(), c.text);
    const GenericOpenAPIError* api_err = out.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    EXPECT_EQ(api_err->Body(), c.answer.body);
    EXPECT_FALSE(api_err->Model().has_value());
    // Unlike a call stopped for a missing body, a call refused by the server still hands back its
    // response.
    ASSERT_NE(out.response, nullptr);
    EXPECT_EQ(out.response->status_code, c.answer.status);
  }
}

}  // namespace
}  // namespace zoderavi
