// The current user and the user's API keys against a loopback server: two
// security schemes, the operation without "Accept", nested time stamps, and
// errors that never carry a model.
#include <functional>
#include <map>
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
using Sent = std::map<std::string, std::string>;

class MeApiTest : public testsupport::SdkAreaTest {
 protected:
  // The fixture's client_ provides both services, and its requests end up at server_, where the
  // tests queue answers and read back what was sent.
  const MeAPIService& me() const { return client_->MeAPI; }
  const MeAPIKeysAPIService& keys() const { return client_->MeAPIKeysAPI; }
};

struct Operation {
  const char* name;
  // The operations return different result types; WithoutResult reduces each to ApiResult<void> so
  // that they all fit this one signature.
  std::function<ApiResult<void>(const Context&)> run;
  const char* method;
  std::string target;
  std::optional<std::string> body;  // absent: no body and no content type
  bool accept;
  bool api_key_scheme;  // ApiKeyAuth applies besides BearerAuth
};

TEST_F(MeApiTest, RequestOfEachOperation) {
  // Declared before the table because the CreateUserAPIKey row captures it by reference. The name
  // is set first, yet the expected body starts with expires_in_hours, since keys are written in
  // sorted order.
  HandlersCreateUserKeyRequest create;
  create.SetName("laptop");
  create.SetExpiresInHours(720);
  // JSON bodies are expected with a trailing newline, even the empty object. In the last row "k/1
  // 2" becomes "k%2F1%202": the escaped slash keeps the identifier within one path segment, and
  // the space becomes %20, not a plus sign.
  const std::vector<Operation> ops = {
      {"GetMe", [&](const Context& c) { return WithoutResult(me().GetMe(c).Execute()); }, "GET", "/api/v1/me",
       std::nullopt, true, true},
      {"UpdateMe with no display name sends an empty object",
       [&](const Context& c) { return WithoutResult(me().UpdateMe(c).Body(HandlersUpdateMeRequest()).Execute()); },
       "PATCH", "/api/v1/me", "{}\n", true, true},
      {"ListUserAPIKeys", [&](const Context& c) { return WithoutResult(keys().ListUserAPIKeys(c).Execute()); }, "GET",
       "/api/v1/me/api-keys", std::nullopt, true, true},
      {"CreateUserAPIKey",
       [&](const Context& c) { return WithoutResult(keys().CreateUserAPIKey(c).Body(create).Execute()); }, "POST",
       "/api/v1/me/api-keys", "{\"expires_in_hours\":720,\"name\":\"laptop\"}\n", true, true},
      {"DeleteUserAPIKey escapes its identifier",
       [&](const Context& c) { return WithoutResult(keys().DeleteUserAPIKey(c, "k/1 2").Execute()); }, "DELETE",
       "/api/v1/me/api-keys/k%2F1%202", std::nullopt, false, false},
  };
  // Two expectations for each context, because one set of keys gives different headers depending
  // on the schemes an operation applies.
  struct Credentials {
    const char* name;
    Context ctx;
    Sent with_api_key;  // sent by the operations that apply ApiKeyAuth and BearerAuth
    Sent bearer_only;   // sent by DeleteUserAPIKey
  };
  // An empty map means that no credential may be sent, and the call must still go out. The "every
  // scheme" row shows that the schemes add up: both headers are sent, not just the first that has
  // a key.
  const std::vector<Credentials> credentials = {
      {"no keys", Context::Background(), {}, {}},
      {"API key only", testsupport::WithKeys({{"ApiKeyAuth", {"ak-1", ""}}}), {{"X-API-KEY", "ak-1"}}, {}},
      {"bearer only",
       testsupport::WithKeys({{"BearerAuth", {"tok-1", "Bearer"}}}),
       {{"Authorization", "Bearer tok-1"}},
       {{"Authorization", "Bearer tok-1"}}},
      {"every scheme",
       testsupport::WithEveryKey(),
       {{"X-API-KEY", "ak-1"}, {"Authorization", "Bearer tok-1"}},
       {{"Authorization", "Bearer tok-1"}}},
  };
  // Each of the five operations runs under each of the four credential sets, 20 requests in all.
  // No answer is queued, so the test relies on the server's default answer being a success for
  // each operation.
  for (const Operation& op : ops) {
    SCOPED_TRACE(op.name);
    for (const Credentials& cred : credentials) {
      SCOPED_TRACE(cred.name);
      ApiResult<void> out = op.run(cred.ctx);
      ASSERT_THAT(out, IsOk());
      const RecordedRequest last = server_.Last();
      EXPECT_EQ(last.method, op.method);
      EXPECT_EQ(last.target, op.target);
      // Whole maps are compared, so an extra credential fails just as a missing one does. With the
      // API key alone, GetMe must send X-API-KEY: ak-1 while DeleteUserAPIKey must send nothing.
      EXPECT_EQ(testsupport::CredentialsSent(last), op.api_key_scheme ? cred.with_api_key : cred.bearer_only);
      EXPECT_EQ(last.HasHeader("Accept"), op.accept);
      if (op.accept) {
        EXPECT_EQ(last.Header("Accept"), "application/json");
      }
      // Holds for all credential sets, including the one with every key.
      EXPECT_FALSE(last.HasHeader("X-Org-ID"));
      if (op.body) {
        EXPECT_EQ(last.Header("Content-Type"), "application/json");
        EXPECT_EQ(last.body, *op.body);
      } else {
        EXPECT_FALSE(last.HasHeader("Content-Type"));
        EXPECT_EQ(last.body, "");
      }
    }
  }
}

TEST_F(MeApiTest, MissingBodyFailsBeforeSending) {
  // Both calls leave out Body(), which differs from passing an empty request: that one is sent as
  // "{}".
  ApiResult<void> update = WithoutResult(me().UpdateMe(Context::Background()).Execute());
  ApiResult<void> create = WithoutResult(keys().CreateUserAPIKey(Context::Background()).Execute());
  for (const ApiResult<void>* out : {&update, &create}) {
    EXPECT_EQ(out->error.message(), "body is required and must be specified");
    // The plain kind and the null response tell this apart from an HTTP failure, which carries a
    // response and an OpenAPI error.
    EXPECT_EQ(out->error.kind(), Error::Kind::kPlain);
    EXPECT_EQ(out->response, nullptr);
  }
  // Shows that the check comes before any network traffic, not merely that the calls failed.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(MeApiTest, GetMeDecodesNestedRecordsAndTheirTimes) {
  // The three times differ on purpose: whole seconds in UTC, half a second at an offset of one
  // hour, and a single nanosecond.
  server_.Enqueue({200, kJsonType,
                   R"({"id":"u1","display_name":"Ada","is_admin":true,"created_at":"2024-01-02T03:04:05Z",)"
                   R"("emails":[{"id":"e1","email":"ada@example.com","is_primary":true,)"
                   R"("user":{"id":"u1","created_at":"2024-01-02T03:04:05.5+01:00"}}],)"
                   R"("organizations":[{"id":"o1","name":"acme","updated_at":"2024-01-02T03:04:05.000000001Z"}]})"});
  auto res = me().GetMe(Context::Background()).Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  const HandlersMeResponse& user = *res.result;
  EXPECT_EQ(user.GetDisplayName(), "Ada");
  EXPECT_TRUE(user.GetIsAdmin());
  // The body has no is_disabled member, so the property is absent, which is not the same as
  // present and false.
  EXPECT_FALSE(user.HasIsDisabled());
  ASSERT_EQ(user.GetEmails().size(), 1u);
  const ModelsUserEmail& email = user.GetEmails()[0];
  EXPECT_TRUE(email.GetIsPrimary());
  ASSERT_TRUE(email.HasUser());
  // "+01:00" is 3600 seconds and ".5" is 500000000 nanoseconds. The offset is kept as read and not
  // folded into UTC, which the written form below depends on.
  EXPECT_EQ(email.GetUser().GetCreatedAt().offset_seconds, 3600);
  EXPECT_EQ(email.GetUser().GetCreatedAt().nanos, 500000000);
  ASSERT_EQ(user.GetOrganizations().size(), 1u);
  EXPECT_EQ(user.GetOrganizations()[0].GetUpdatedAt().nanos, 1);

  // Written back, every time keeps its offset and its significant digits.
  auto [json, err] = user.MarshalJSON();
  ASSERT_THAT(err, IsOk());
  // Keys come out sorted at each level, so "created_at" precedes "id" although the server sent
  // them the other way round.
  EXPECT_EQ(json, R"({"created_at":"2024-01-02T03:04:05Z","display_name":"Ada",)"
                  R"("emails":[{"email":"ada@example.com","id":"e1","is_primary":true,)"
                  R"("user":{"created_at":"2024-01-02T03:04:05.5+01:00","id":"u1"}}],"id":"u1","is_admin":true,)"
                  R"("organizations":[{"id":"o1","name":"acme","updated_at":"2024-01-02T03:04:05.000000001Z"}]})");
}

// The status is 200 in each case, so the failure comes from decoding alone: one bad time fails the
// whole call wherever it sits.
TEST_F(MeApiTest, ABadTimestampAtAnyDepthFailsGetMe) {
  struct Case {
    const char* name;
    std::string body;
  };
  // The e-mail row puts a good entry before the bad one, so checking the first element of a list
  // is not enough. The organisation row has a valid id after the bad list, which must not hide the
  // error.
  const std::vector<Case> cases = {
      {"the user's own created_at", R"({"id":"u1","created_at":"soon"})"},
      {"an e-mail entry", R"({"emails":[{"id":"e1"},{"id":"e2","updated_at":"soon"}]})"},
      {"the user nested in an e-mail entry",
       R"({"id":"u1","emails":[{"id":"e1","user":{"id":"u1","created_at":"soon"}}]})"},
      {"an organisation", R"({"organizations":[{"id":"o1","created_at":"soon"}],"id":"u1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue({200, kJsonType, c.body});
    auto res = me().GetMe(Context::Background()).Execute();
    ASSERT_TRUE(res.error);
    EXPECT_THAT(res.error.message(), HasSubstr("parsing time \"soon\""));
    const GenericOpenAPIError* api_err = res.error.AsOpenAPI();
    // A decoding failure still gives access to the raw body and the response, so a caller can see
    // what the server sent despite the 200.
    ASSERT_NE(api_err, nullptr);
    EXPECT_EQ(api_err->Body(), c.body);
    ASSERT_NE(res.response, nullptr);
    EXPECT_EQ(res.response->status_code, 200);
  }
}

TEST_F(MeApiTest, UpdateMeAnswersWithAUserWithoutEmailsOrOrganisations) {
  // The answer carries emails and organizations, which this operation's result type does not keep.
  // They are dropped without an error, and writing the model back shows just the two remaining
  // members.
  server_.Enqueue(
      {200, kJsonType, R"({"id":"u1","display_name":"Ada L.","emails":[{"id":"e1"}],"organizations":[{"id":"o1"}]})"});
  HandlersUpdateMeRequest body;
  body.SetDisplayName("Ada L.");
  auto res = me().UpdateMe(Context::Background()).Body(body).Execute();
  ASSERT_THAT(res, IsOk());
  EXPECT_EQ(server_.Last().body, "{\"display_name\":\"Ada L.\"}\n");
  ASSERT_TRUE(res.result.has_value());
  auto [json, err] = res.result->MarshalJSON();
  ASSERT_FALSE(err);
  EXPECT_EQ(json, R"({"display_name":"Ada L.","id":"u1"})");
}

TEST_F(MeApiTest, UserAPIKeysCarryTheirTimesAsText) {
  server_.Enqueue(
      {200, kJsonType, R"([{"id":"k1","name":"laptop","last_used_at":"a while ago","scope":"user"},{"id":"k2"}])"});
  auto res = keys().ListUserAPIKeys(Context::Background()).Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_EQ(res.result.size(), 2u);
  // The same kind of text in created_at fails GetMe; here the property is a string, so it passes
  // through unparsed and callers must not assume a valid time.
  EXPECT_EQ(res.result[0].GetLastUsedAt(), "a while ago");
  // The second entry has no "plain" member, so the property is absent. The creation answer below
  // does carry one.
  EXPECT_FALSE(res.result[1].HasPlain());

  // A 201 is decoded into the model just as a 200 is.
  server_.Enqueue({201, kJsonType, R"({"id":"k3","plain":"zk_secret"})"});
  auto created = keys().CreateUserAPIKey(Context::Background()).Body(HandlersCreateUserKeyRequest()).Execute();
  ASSERT_THAT(created, IsOk());
  ASSERT_TRUE(created.result.has_value());
  EXPECT_EQ(created.result->GetPlain(), "zk_secret");
}

TEST_F(MeApiTest, DeleteUserAPIKeySucceedsOnAny2xxWhateverTheBody) {
  // The last row claims to be JSON but is malformed. It would fail if the body were decoded, so
  // success shows that the operation ignores it.
  const std::vector<ScriptedResponse> answers = {
      {204, {}, ""},
      {200, kTextType, "gone"},
      {200, kJsonType, "[not json"},
  };
  for (const ScriptedResponse& answer : answers) {
    SCOPED_TRACE(answer.body);
    server_.Enqueue(answer);
    auto res = keys().DeleteUserAPIKey(Context::Background(), "k1").Execute();
    EXPECT_THAT(res, IsOk());
    ASSERT_NE(res.response, nullptr);
    // The response is handed back with the status the server gave, so a caller can still tell 204
    // from 200.
    EXPECT_EQ(res.response->status_code, answer.status);
  }
}

TEST_F(MeApiTest, ErrorStatusesGiveTheStatusLineAndNoModel) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>()> run;
    ScriptedResponse answer;
    std::string text;
  };
  // Named here because the lambdas in the table capture it by reference and run later, in the
  // loop.
  const Context ctx = Context::Background();
  // Shaped like an error record with a code and a message, so that the missing model below is down
  // to these operations and not to an unsuitable body.
  const std::string coded = R"({"code":"unauthorized","message":"sign in"})";
  // The 500 row sends broken JSON: its text must remain the plain status line, with no complaint
  // about syntax mixed in.
  const std::vector<Case> cases = {
      {"GetMe 401",
       [&] { return WithoutResult(me().GetMe(ctx).Execute()); },
       {401, kJsonType, coded},
       "401 Unauthorized"},
      {"UpdateMe 404 as text",
       [&] { return WithoutResult(me().UpdateMe(ctx).Body(HandlersUpdateMeRequest()).Execute()); },
       {404, kTextType, "not found"},
       "404 Not Found"},
      {"ListUserAPIKeys 500",
       [&] { return WithoutResult(keys().ListUserAPIKeys(ctx).Execute()); },
       {500, kJsonType, "{"},
       "500 Internal Server Error"},
      {"DeleteUserAPIKey 404",
       [&] { return WithoutResult(keys().DeleteUserAPIKey(ctx, "k1").Execute()); },
       {404, kJsonType, coded},
       "404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    ApiResult<void> out = c.run();
    EXPECT_EQ(out.error.message(), c.text);
    const GenericOpenAPIError* api_err = out.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    // With no model to consult, the raw body is where a caller finds the server's own explanation.
    EXPECT_EQ(api_err->Body(), c.answer.body);
    EXPECT_FALSE(api_err->Model().has_value());
    ASSERT_NE(out.response, nullptr);
    EXPECT_EQ(out.response->status_code, c.answer.status);
  }
}

// Empty 200 bodies are not decoding errors, although an empty text is not valid JSON.
TEST_F(MeApiTest, EmptySuccessBodyYieldsAnAbsentModelOrAnEmptyList) {
  server_.Enqueue({200, kJsonType, ""});
  auto user = me().GetMe(Context::Background()).Execute();
  EXPECT_THAT(user, IsOk());
  // Success does not guarantee a model: callers have to test the optional before they dereference
  // it.
  EXPECT_FALSE(user.result.has_value());

  server_.Enqueue({200, kJsonType, ""});
  auto list = keys().ListUserAPIKeys(Context::Background()).Execute();
  EXPECT_THAT(list, IsOk());
  // A list result is a plain container, so nothing received looks the same as an empty list.
  EXPECT_TRUE(list.result.empty());
}

}  // namespace
}  // namespace zoderavi
