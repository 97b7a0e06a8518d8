// The organisations area against a loopback server: the request of each
// operation, the structured error body, time stamps held as points in time,
// and the operations that decode nothing.
#include <chrono>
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
using testsupport::StatusIs;
using testsupport::WithoutResult;

class OrgsApiTest : public testsupport::SdkAreaTest {
 protected:
  // Goes through the fixture's client_, whose requests the tests then read back from server_.
  const OrgsAPIService& api() const { return client_->OrgsAPI; }
};

// Each operation runs twice, once with keys for all schemes and once with an empty context, which
// is why run takes the context as an argument. No answers are queued, so the server's default
// answer has to count as a success for each of them.
TEST_F(OrgsApiTest, RequestOfEachOperation) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>(const Context&)> run;
    const char* method;
    std::string target;
    std::optional<std::string> body;  // absent: no body and no content type
  };
  // Unset fields are left out of the JSON: this model sends just its name, and the empty
  // HandlersOrgCreateReq sends "{}". The lambdas below hold these models by reference, so they
  // have to live as long as the table.
  HandlersOrgUpdateReq only_name;
  only_name.SetName("acme");
  HandlersMemberUpsertReq member;
  member.SetUserId("u1");
  member.SetRole("admin");
  // The expected JSON has its members in alphabetical order, not in the order of the setters:
  // "expires_in_hours" comes before "name" although it is set second.
  HandlersOrgKeyCreateReq key;
  key.SetName("ci");
  key.SetExpiresInHours(24);
  const std::vector<Case> cases = {
      {"ListMyOrgs", [&](const Context& c) { return WithoutResult(api().ListMyOrgs(c).Execute()); }, "GET",
       "/api/v1/orgs", std::nullopt},
      {"CreateOrg with an empty model",
       [&](const Context& c) { return WithoutResult(api().CreateOrg(c).Body(HandlersOrgCreateReq()).Execute()); },
       "POST", "/api/v1/orgs", "{}\n"},
      {"GetOrg", [&](const Context& c) { return WithoutResult(api().GetOrg(c, "o/1").Execute()); }, "GET",
       "/api/v1/orgs/o%2F1", std::nullopt},
      {"UpdateOrg sends only the present name",
       [&](const Context& c) { return WithoutResult(api().UpdateOrg(c, "o1").Body(only_name).Execute()); }, "PATCH",
       "/api/v1/orgs/o1", "{\"name\":\"acme\"}\n"},
      {"DeleteOrg", [&](const Context& c) { return WithoutResult(api().DeleteOrg(c, "o1").Execute()); }, "DELETE",
       "/api/v1/orgs/o1", std::nullopt},
      {"ListMembers", [&](const Context& c) { return WithoutResult(api().ListMembers(c, "o1").Execute()); }, "GET",
       "/api/v1/orgs/o1/members", std::nullopt},
      {"AddOrUpdateMember",
       [&](const Context& c) { return WithoutResult(api().AddOrUpdateMember(c, "o1").Body(member).Execute()); }, "POST",
       "/api/v1/orgs/o1/members", "{\"role\":\"admin\",\"user_id\":\"u1\"}\n"},
      {"RemoveMember escapes the user identifier",
       [&](const Context& c) { return WithoutResult(api().RemoveMember(c, "o1", "u/2?x").Execute()); }, "DELETE",
       "/api/v1/orgs/o1/members/u%2F2%3Fx", std::nullopt},
      {"ListOrgKeys", [&](const Context& c) { return WithoutResult(api().ListOrgKeys(c, "o1").Execute()); }, "GET",
       "/api/v1/orgs/o1/api-keys", std::nullopt},
      {"CreateOrgKey", [&](const Context& c) { return WithoutResult(api().CreateOrgKey(c, "o1").Body(key).Execute()); },
       "POST", "/api/v1/orgs/o1/api-keys", "{\"expires_in_hours\":24,\"name\":\"ci\"}\n"},
      {"DeleteOrgKey escapes the key identifier",
       [&](const Context& c) { return WithoutResult(api().DeleteOrgKey(c, "o1", "k/3").Execute()); }, "DELETE",
       "/api/v1/orgs/o1/api-keys/k%2F3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keys for every scheme: only BearerAuth is applied in this area.
    ApiResult<void> out = c.run(testsupport::WithEveryKey());
    ASSERT_THAT(out, IsOk());
    // A copy of the recorded request, so the second run at the end of the loop cannot change what
    // is being compared here.
    const RecordedRequest last = server_.Last();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(last.target, c.target);
    EXPECT_EQ(last.Header("Accept"), "application/json");
    // The whole map is compared, so a credential header of any other scheme would fail the test
    // too. The parentheses around the expected map keep its commas from being read as separate
    // macro arguments.
    EXPECT_EQ(testsupport::CredentialsSent(last),
              (std::map<std::string, std::string>{{"Authorization", "Bearer tok-1"}}));
    // These operations name the organisation in the path, so the header must stay out.
    EXPECT_FALSE(last.HasHeader("X-Org-ID"));
    if (c.body) {
      EXPECT_EQ(last.Header("Content-Type"), "application/json");
      EXPECT_EQ(last.body, *c.body);
    } else {
      EXPECT_FALSE(last.HasHeader("Content-Type"));
      EXPECT_EQ(last.body, "");
    }

    // Without a key in the context no credential header is added.
    ASSERT_THAT(c.run(Context::Background()), IsOk());
    EXPECT_TRUE(testsupport::CredentialsSent(server_.Last()).empty());
  }
}

// Body is never called on these requests, while the path values are given, so the body is the sole
// thing missing. What counts is the call and not the content: an empty model passed to Body is
// sent as "{}" in the test above.
TEST_F(OrgsApiTest, MissingBodyFailsBeforeSending) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>()> run;
  };
  const Context ctx = Context::Background();
  const std::vector<Case> cases = {
      {"CreateOrg", [&] { return WithoutResult(api().CreateOrg(ctx).Execute()); }},
      {"UpdateOrg", [&] { return WithoutResult(api().UpdateOrg(ctx, "o1").Execute()); }},
      {"AddOrUpdateMember", [&] { return WithoutResult(api().AddOrUpdateMember(ctx, "o1").Execute()); }},
      {"CreateOrgKey", [&] { return WithoutResult(api().CreateOrgKey(ctx, "o1").Execute()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResult<void> out = c.run();
    EXPECT_EQ(out.error.message(), "body is required and must be specified");
    EXPECT_THAT(out.error, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(out.response, nullptr);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Whether a body is decoded depends on the operation as well as the status. 409 gives a model for
// CreateOrg and none for UpdateOrg, and GetOrg decodes 404 but not 403. Where no model is
// expected, the message shows whether decoding was tried: "403 Forbidden" means it was not,
// "unexpected end of JSON input" means it failed.
TEST_F(OrgsApiTest, ErrorAnswersCarryUtilsErrorResponseForListedStatuses) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>()> run;
    ScriptedResponse answer;
    std::string text;
    // A pair of empty strings differs from an absent pair: it asks for a model whose code and
    // message read as empty, as a listed 404 with an empty body leaves behind.
    std::optional<std::pair<std::string, std::string>> model;  // code, message; absent: no model
  };
  const Context ctx = Context::Background();
  const std::string coded = R"({"code":"not_found","message":"no such organisation"})";
  // Shared by the GetOrg rows, which differ only in the answer that the server is given.
  auto get = [&] { return WithoutResult(api().GetOrg(ctx, "o1").Execute()); };
  const std::vector<Case> cases = {
      {"GetOrg 404 as JSON",
       get,
       {404, kJsonType, coded},
       "404 Not Found",
       std::make_pair("not_found", "no such organisation")},
      {"GetOrg 404 as text: not JSON by its content type",
       get,
       {404, kTextType, coded},
       "undefined response type",
       std::nullopt},
      {"GetOrg 403 is not listed", get, {403, kJsonType, coded}, "403 Forbidden", std::nullopt},
      {"GetOrg 404 with an empty body leaves an empty model",
       get,
       {404, kJsonType, ""},
       "404 Not Found",
       std::make_pair("", "")},
      {"GetOrg 404 with malformed JSON",
       get,
       {404, kJsonType, "{\"code\":"},
       "unexpected end of JSON input",
       std::nullopt},
      {"CreateOrg 409",
       [&] { return WithoutResult(api().CreateOrg(ctx).Body(HandlersOrgCreateReq()).Execute()); },
       {409, kJsonType, R"({"code":"conflict","message":"domain taken","extra":1})"},
       "409 Conflict",
       std::make_pair("conflict", "domain taken")},
      {"UpdateOrg 409 is listed only for CreateOrg",
       [&] { return WithoutResult(api().UpdateOrg(ctx, "o1").Body(HandlersOrgUpdateReq()).Execute()); },
       {409, kJsonType, coded},
       "409 Conflict",
       std::nullopt},
      {"ListMyOrgs 404 is not listed",
       [&] { return WithoutResult(api().ListMyOrgs(ctx).Execute()); },
       {404, kJsonType, coded},
       "404 Not Found",
       std::nullopt},
      {"DeleteOrg 401 decodes its error body",
       [&] { return WithoutResult(api().DeleteOrg(ctx, "o1").Execute()); },
       {401, kJsonType, R"({"code":"unauthorized"})"},
       "401 Unauthorized",
       std::make_pair("unauthorized", "")},
      {"DeleteOrgKey 500 is not listed",
       [&] { return WithoutResult(api().DeleteOrgKey(ctx, "o1", "k1").Execute()); },
       {500, kJsonType, coded},
       "500 Internal Server Error",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One answer is queued right before the one call that uses it, so rows cannot receive each
    // other's answers.
    server_.Enqueue(c.answer);
    ApiResult<void> out = c.run();
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error.message(), c.text);
    const GenericOpenAPIError* api_err = out.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    EXPECT_EQ(api_err->Body(), c.answer.body);
    ASSERT_NE(out.response, nullptr);
    EXPECT_EQ(out.response->status_code, c.answer.status);
    EXPECT_EQ(out.response->body, c.answer.body);
    EXPECT_THAT(out.error, StatusIs(c.answer.status));
    // Rows without a model end here, because the checks further down dereference the model
    // pointer.
    if (!c.model) {
      EXPECT_FALSE(api_err->Model().has_value());
      EXPECT_EQ(out.error.ModelAs<UtilsErrorResponse>(), nullptr);
      continue;
    }
    const auto* model = out.error.ModelAs<UtilsErrorResponse>();
    ASSERT_NE(model, nullptr) << "model type " << TypeName(api_err->Model());
    // A field missing from the body reads as empty: the DeleteOrg answer has a code and no
    // message, so GetMessage gives "". The additional "extra" member in the CreateOrg answer is
    // ignored.
    EXPECT_EQ(model->GetCode(), c.model->first);
    EXPECT_EQ(model->GetMessage(), c.model->second);
  }
}

// Three operations with four answers each make twelve calls. The cut-off JSON under a JSON content
// type is the telling one: it would be a decoding error if these operations read the body. The
// body is still handed to the caller unchanged.
TEST_F(OrgsApiTest, OperationsWithoutResultSucceedOnAny2xxWhateverTheBody) {
  struct Op {
    const char* name;
    std::function<ApiResult<void>()> run;
  };
  const Context ctx = Context::Background();
  const std::vector<Op> ops = {
      {"DeleteOrg", [&] { return WithoutResult(api().DeleteOrg(ctx, "o1").Execute()); }},
      {"RemoveMember", [&] { return WithoutResult(api().RemoveMember(ctx, "o1", "u1").Execute()); }},
      {"DeleteOrgKey", [&] { return WithoutResult(api().DeleteOrgKey(ctx, "o1", "k1").Execute()); }},
  };
  const std::vector<ScriptedResponse> answers = {
      {204, {}, ""},
      {200, kTextType, "deleted, not JSON"},
      {200, kJsonType, "{\"broken\":"},
      {202, {{"Content-Type", "application/octet-stream"}}, "\x01\x02"},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    for (const ScriptedResponse& answer : answers) {
      // Answers have no name of their own, so the body identifies the failing one in the output.
      SCOPED_TRACE(answer.body);
      server_.Enqueue(answer);
      ApiResult<void> out = op.run();
      EXPECT_THAT(out, IsOk());
      ASSERT_NE(out.response, nullptr);
      EXPECT_EQ(out.response->status_code, answer.status);
      EXPECT_EQ(out.response->body, answer.body);
    }
  }
}

// 2024-01-02T03:04:05Z as seconds since 1970.
constexpr std::int64_t kJan2 = 1704164645;

// seconds is the instant in UTC and is not shifted by the offset, which just records how the time
// was written. "04:04:05+01:00" is therefore the same kJan2 as "03:04:05Z", with 3600 as its
// offset.
Timestamp At(std::int64_t seconds, std::int32_t nanos, int offset_seconds) {
  return Timestamp{std::chrono::sys_seconds(std::chrono::seconds(seconds)), nanos, offset_seconds};
}

TEST_F(OrgsApiTest, TimestampsAreReadAsPointsInTime) {
  struct Case {
    const char* name;
    std::string text;
    Timestamp want;
  };
  // A fraction is scaled to nanoseconds whatever its number of digits, so ".5" means 500000000. In
  // the negative offset row, 22:34:05 on the first of January plus 4:30 is 03:04:05 on the second,
  // and -16200 is -(4 * 3600 + 30 * 60).
  const std::vector<Case> cases = {
      {"UTC without fraction", "2024-01-02T03:04:05Z", At(kJan2, 0, 0)},
      {"nine fractional digits", "2024-01-02T03:04:05.123456789Z", At(kJan2, 123456789, 0)},
      {"one fractional digit", "2024-01-02T03:04:05.5Z", At(kJan2, 500000000, 0)},
      {"positive offset", "2024-01-02T04:04:05+01:00", At(kJan2, 0, 3600)},
      {"negative offset", "2024-01-01T22:34:05-04:30", At(kJan2, 0, -16200)},
      {"the zero time", "0001-01-01T00:00:00Z", At(-62135596800, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue({200, kJsonType, R"({"id":"o1","created_at":")" + c.text + R"("})"});
    auto res = api().GetOrg(Context::Background(), "o1").Execute();
    ASSERT_THAT(res, IsOk());
    ASSERT_TRUE(res.result.has_value());
    EXPECT_EQ(res.result->GetCreatedAt(), c.want);
    // updated_at is not in the answer and must be reported as absent, not as a zero time.
    EXPECT_FALSE(res.result->HasUpdatedAt());
  }
}

// The reverse of reading: the offset is added to the instant for the written clock time, so kJan2
// with 3600 is written as 04:04:05+01:00. Only zeros at the end of the fraction go: 120000000
// becomes ".12", while 1 keeps its leading zeros as ".000000001".
TEST_F(OrgsApiTest, TimestampsAreWrittenWithTrailingFractionalZerosDropped) {
  struct Case {
    const char* name;
    Timestamp value;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"whole seconds", At(kJan2, 0, 0), "2024-01-02T03:04:05Z"},
      {"nine digits", At(kJan2, 123456789, 0), "2024-01-02T03:04:05.123456789Z"},
      {"trailing zeros dropped", At(kJan2, 120000000, 0), "2024-01-02T03:04:05.12Z"},
      {"one nanosecond", At(kJan2, 1, 0), "2024-01-02T03:04:05.000000001Z"},
      {"offset kept", At(kJan2, 500000000, 3600), "2024-01-02T04:04:05.5+01:00"},
      {"negative offset", At(kJan2, 0, -16200), "2024-01-01T22:34:05-04:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelsOrganization org;
    org.SetUpdatedAt(c.value);
    auto [json, err] = org.MarshalJSON();
    ASSERT_THAT(err, IsOk());
    // No other field is set, so updated_at is the only member. MarshalJSON adds no newline, unlike
    // the request bodies, which end with one.
    EXPECT_EQ(json, "{\"updated_at\":\"" + c.json + "\"}");
  }
  ModelsOrganization far;
  // One second after 9999-12-31T23:59:59Z. The written form has room for four year digits, so
  // marshalling has to fail instead of writing a longer year.
  far.SetCreatedAt(At(253402300800, 0, 0));  // 10000-01-01
  EXPECT_TRUE(far.MarshalJSON().second);
}

// The second key covers the tolerant side of decoding: a null expires_at counts as absent and an
// unknown member is skipped. Writing that key again therefore gives just its id and revoked.
TEST_F(OrgsApiTest, ListOrgKeysDecodesEveryKey) {
  server_.Enqueue({200, kJsonType,
                   R"([{"id":"k1","name":"ci","prefix":"zk_","revoked":false,"scope":"org",)"
                   R"("created_at":"2024-01-02T03:04:05Z","last_used_at":"2024-01-02T03:04:05.25Z","org_id":"o1"},)"
                   R"({"id":"k2","revoked":true,"expires_at":null,"unknown":[1,2]}])"});
  auto res = api().ListOrgKeys(Context::Background(), "o1").Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_EQ(res.result.size(), 2u);
  EXPECT_EQ(res.result[0].GetLastUsedAt(), At(kJan2, 250000000, 0));
  EXPECT_EQ(res.result[0].GetPrefix(), "zk_");
  // Present and false are separate facts: "revoked":false was sent, so Has is true while the value
  // is false.
  EXPECT_TRUE(res.result[0].HasRevoked());
  EXPECT_FALSE(res.result[0].GetRevoked());
  EXPECT_TRUE(res.result[1].GetRevoked());
  EXPECT_FALSE(res.result[1].HasExpiresAt());
  auto [json, err] = res.result[1].MarshalJSON();
  ASSERT_FALSE(err);
  EXPECT_EQ(json, R"({"id":"k2","revoked":true})");
}

// The server answers 200, yet the call fails, because one unreadable time is enough to spoil the
// answer. The first row has a valid key ahead of the bad one. The other rows show that a time
// needs its zone and that a date alone will not do.
TEST_F(OrgsApiTest, ABadTimestampAtAnyPlaceFailsTheWholeAnswer) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>()> run;
    std::string body;
    std::string bad;
  };
  const Context ctx = Context::Background();
  const std::vector<Case> cases = {
      {"ListOrgKeys with one bad last_used_at", [&] { return WithoutResult(api().ListOrgKeys(ctx, "o1").Execute()); },
       R"([{"id":"k1","last_used_at":"2024-01-02T03:04:05Z"},{"id":"k2","last_used_at":"yesterday"}])", "yesterday"},
      {"GetOrg without a time zone", [&] { return WithoutResult(api().GetOrg(ctx, "o1").Execute()); },
       R"({"id":"o1","updated_at":"2024-01-02T03:04:05"})", "2024-01-02T03:04:05"},
      {"ListMyOrgs with a date only", [&] { return WithoutResult(api().ListMyOrgs(ctx).Execute()); },
       R"([{"id":"o1","created_at":"2024-01-02"}])", "2024-01-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue({200, kJsonType, c.body});
    ApiResult<void> out = c.run();
    ASSERT_TRUE(out.error);
    // Only the part that quotes the rejected text is checked; the rest of the message is left
    // open.
    EXPECT_THAT(out.error.message(), HasSubstr("parsing time \"" + c.bad + "\""));
    const GenericOpenAPIError* api_err = out.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    EXPECT_EQ(api_err->Body(), c.body);
    EXPECT_FALSE(api_err->Model().has_value());
    ASSERT_NE(out.response, nullptr);
    EXPECT_EQ(out.response->status_code, 200);
  }
}

// The created key holds its times as plain strings, so "not a time" and "never" come back
// unchanged. The same kind of text in a ListOrgKeys answer fails the call, so the two results must
// not be treated alike.
TEST_F(OrgsApiTest, CreateOrgKeyCarriesItsTimesAsText) {
  server_.Enqueue({201, kJsonType,
                   R"({"id":"k1","created_at":"not a time","expires_at":"never","org_key":"ok","org_secret":"os"})"});
  HandlersOrgKeyCreateReq body;
  auto res = api().CreateOrgKey(Context::Background(), "o1").Body(body).Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  EXPECT_EQ(res.result->GetCreatedAt(), "not a time");
  EXPECT_EQ(res.result->GetExpiresAt(), "never");
  EXPECT_EQ(res.result->GetOrgSecret(), "os");
}

// An empty body is no decoding error even under a JSON content type. A single model is then
// absent, so callers have to test for it before use, while a list is merely empty. This differs
// from a listed error status, where an empty body leaves an empty model in place.
TEST_F(OrgsApiTest, EmptySuccessBodyYieldsAnAbsentModelOrAnEmptyList) {
  server_.Enqueue({200, kJsonType, ""});
  auto get = api().GetOrg(Context::Background(), "o1").Execute();
  EXPECT_THAT(get, IsOk());
  EXPECT_FALSE(get.result.has_value());

  server_.Enqueue({200, kJsonType, ""});
  auto members = api().ListMembers(Context::Background(), "o1").Execute();
  EXPECT_THAT(members, IsOk());
  EXPECT_TRUE(members.result.empty());
}

}  // namespace
}  // namespace zoderavi
