// The servers area end to end against a loopback server: what goes on the
// wire, and what comes back from each kind of answer.
#include <any>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::IsOk;
using testsupport::RecordedRequest;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;
using testsupport::StatusIs;

// Header lists in the form that ScriptedResponse takes, shared by the scripted answers below.
const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};
const std::vector<std::pair<std::string, std::string>> kText = {{"Content-Type", "text/plain"}};

// Puts the whole map under the key at once. The std::any must hold exactly this map type, as it is
// later read back by type.
Context WithKeys(std::map<std::string, APIKey> keys) {
  return Context::Background().WithValue(ContextAPIKeys, std::any(std::move(keys)));
}

// Gives null both when the error carries no API details and when its model is not text, because
// any_cast on a pointer returns null instead of throwing. The result points into err and must not
// outlive it.
const std::string* ModelText(const Error& err) {
  const GenericOpenAPIError* api = err.AsOpenAPI();
  return api == nullptr ? nullptr : std::any_cast<std::string>(&api->Model());
}

// Runs a real client against a loopback recorder. server_ is declared first, so it is up before
// the constructor asks for its address, and it is destroyed last, after the client that talks to
// it.
class ServersApiTest : public ::testing::Test {
 protected:
  ServersApiTest() : cfg_(NewConfiguration()) {
    // Replaces the two default entries with a single one, so 0 is the only valid server index in
    // these tests.
    cfg_->Servers = ServerConfigurations{ServerConfiguration{server_.BaseUrl() + "/api/v1", "", {}}};
    // The client keeps using this same configuration object, so a test can change cfg_ afterwards
    // and the next call sees it.
    client_ = NewAPIClient(cfg_);
  }

  const ServersAPIService& api() const { return client_->ServersAPI; }

  RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
  std::shared_ptr<APIClient> client_;
};

// A caller may build several clients from one configuration, so creating or using a client must
// not write its default HTTP client back into it.
TEST_F(ServersApiTest, NewAPIClientLeavesTheCallersConfigurationAsItWas) {
  auto cfg = NewConfiguration();
  ASSERT_EQ(cfg->HTTPClient, nullptr);
  cfg->SetBaseURL(server_.BaseUrl() + "/api/v1");
  auto client = NewAPIClient(cfg);
  EXPECT_EQ(cfg->HTTPClient, nullptr);
  // Compares addresses: the client refers to the caller's object and not to a copy.
  EXPECT_EQ(&client->GetConfig(), cfg.get());
  // Without an HTTP client of its own the client sends through the default one.
  ASSERT_THAT(client->ServersAPI.ListServers(Context::Background()).Execute(), IsOk());
  EXPECT_EQ(server_.RequestCount(), 1u);
  // Checked again after a call, since the default client could also have been stored on first use.
  EXPECT_EQ(cfg->HTTPClient, nullptr);

  // A configured HTTP client is kept and used.
  auto own = std::make_shared<HttpClient>();
  cfg->HTTPClient = own;
  auto second = NewAPIClient(cfg);
  EXPECT_EQ(cfg->HTTPClient, own);
}

TEST_F(ServersApiTest, NewAPIClientWithoutConfigurationUsesTheDefaults) {
  auto client = NewAPIClient(nullptr);
  // Asserted, because the following lines go through the pointer.
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->GetConfig().Servers.size(), 2u);
  EXPECT_EQ(client->GetConfig().Servers[0].URL, "http://localhost:8080/api/v1");
  EXPECT_EQ(client->GetConfig().HTTPClient, nullptr);
}

// An unescaped slash would address another path and an unescaped question mark would start a
// query, so an identifier must arrive as a single segment. Characters that are legal in a segment,
// such as $ & + : = @, stay as they are.
TEST_F(ServersApiTest, RequestLineEscapesTheIdentifierAsOnePathSegment) {
  struct Case {
    const char* name;
    std::string id;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"slash", "a/b", "/api/v1/servers/a%2Fb"},
      {"question mark", "a?b", "/api/v1/servers/a%3Fb"},
      {"space", "a b", "/api/v1/servers/a%20b"},
      {"percent", "50%", "/api/v1/servers/50%25"},
      {"kept as they are", "a$&+:=@b", "/api/v1/servers/a$&+:=@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Op {
      const char* method;
      // Reduces each call to its error, so operations with different result types fit into one
      // table.
      std::function<Error()> run;
    };
    const std::vector<Op> ops = {
        {"GET", [&] { return api().GetServer(Context::Background(), c.id).Execute().error; }},
        {"PATCH",
         [&] {
           return api().UpdateServer(Context::Background(), c.id).Body(DtoUpdateServerRequest()).Execute().error;
         }},
        {"DELETE", [&] { return api().DeleteServer(Context::Background(), c.id).Execute().error; }},
    };
    for (const Op& op : ops) {
      SCOPED_TRACE(op.method);
      // No answer is scripted here: with an empty queue the recorder still replies with a success.
      ASSERT_THAT(op.run(), IsOk());
      const RecordedRequest last = server_.Last();
      EXPECT_EQ(last.method, op.method);
      // The target is compared in its escaped form, so "50%" must show as 50%25.
      EXPECT_EQ(last.target, c.path);
    }
  }
}

TEST_F(ServersApiTest, CollectionOperationsUseTheCollectionPath) {
  ASSERT_THAT(api().ListServers(Context::Background()).Execute(), IsOk());
  EXPECT_EQ(server_.Last().method, "GET");
  EXPECT_EQ(server_.Last().target, "/api/v1/servers");
  ASSERT_THAT(api().CreateServer(Context::Background()).Body(DtoCreateServerRequest()).Execute(), IsOk());
  EXPECT_EQ(server_.Last().method, "POST");
  EXPECT_EQ(server_.Last().target, "/api/v1/servers");
}

// Query text follows form rules, unlike the path: a space becomes a plus and not %20, so a real
// plus has to be sent as %2B. Role comes before status even though the loop sets status first.
TEST_F(ServersApiTest, ListQueryIsSortedByNameAndFormEncoded) {
  struct Case {
    const char* name;
    // No value means that the setter is not called and the parameter is left out. Empty text is a
    // value and goes out as "status=".
    std::optional<std::string> status;
    std::optional<std::string> role;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"none set: no query string", std::nullopt, std::nullopt, "/api/v1/servers"},
      {"role before status", "ready", "worker", "/api/v1/servers?role=worker&status=ready"},
      {"status only", "ready", std::nullopt, "/api/v1/servers?status=ready"},
      {"space becomes plus", std::nullopt, "a b", "/api/v1/servers?role=a+b"},
      {"plus is escaped", "x+y", std::nullopt, "/api/v1/servers?status=x%2By"},
      {"reserved characters", "a&b=c/d", std::nullopt, "/api/v1/servers?status=a%26b%3Dc%2Fd"},
      {"empty value is still sent", "", std::nullopt, "/api/v1/servers?status="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiListServersRequest req = api().ListServers(Context::Background());
    // The setter returns a changed copy, so dropping the result would lose the parameter.
    if (c.status) req = req.Status(*c.status);
    if (c.role) req = req.Role(*c.role);
    ASSERT_THAT(req.Execute(), IsOk());
    EXPECT_EQ(server_.Last().target, c.target);
  }
}

TEST_F(ServersApiTest, SettersReturnACopyAndTheLaterValueWins) {
  const ApiListServersRequest base = api().ListServers(Context::Background());
  // Setting status twice must replace it and not append: a query with both a and b would fail
  // below.
  const ApiListServersRequest changed = base.Status("a").Status("b").XOrgID("org-1");
  // The base is executed after the copies were made, which would reveal a setter that also changed
  // the original.
  ASSERT_THAT(base.Execute(), IsOk());
  EXPECT_EQ(server_.Last().target, "/api/v1/servers");
  EXPECT_FALSE(server_.Last().HasHeader("X-Org-ID"));
  ASSERT_THAT(changed.Execute(), IsOk());
  EXPECT_EQ(server_.Last().target, "/api/v1/servers?status=b");
  EXPECT_EQ(server_.Last().Header("X-Org-ID"), "org-1");
  // A record is a value: executing it again sends the same request.
  ASSERT_THAT(changed.Execute(), IsOk());
  EXPECT_EQ(server_.Last().target, "/api/v1/servers?status=b");
}

// A request record may be executed long after it was built, so later changes to the caller's model
// must not reach it.
TEST_F(ServersApiTest, BodySetterKeepsItsOwnCopyOfTheModel) {
  DtoCreateServerRequest model;
  model.SetHostname("h1");
  const ApiCreateServerRequest req = api().CreateServer(Context::Background()).Body(model);
  model.SetHostname("changed");
  ASSERT_THAT(req.Execute(), IsOk());
  // The body still has h1 and not "changed", and ends with the newline that the encoder adds.
  EXPECT_EQ(server_.Last().body, "{\"hostname\":\"h1\"}\n");
}

TEST_F(ServersApiTest, HeadersOfEachOperation) {
  struct Case {
    const char* name;
    std::function<Error()> run;
    // True for the two operations that send a body; the others must not announce a content type.
    bool content_type;
  };
  const Context ctx = Context::Background();
  const std::vector<Case> cases = {
      {"ListServers", [&] { return api().ListServers(ctx).Execute().error; }, false},
      {"CreateServer", [&] { return api().CreateServer(ctx).Body(DtoCreateServerRequest()).Execute().error; }, true},
      {"GetServer", [&] { return api().GetServer(ctx, "s1").Execute().error; }, false},
      {"UpdateServer", [&] { return api().UpdateServer(ctx, "s1").Body(DtoUpdateServerRequest()).Execute().error; },
       true},
      {"DeleteServer", [&] { return api().DeleteServer(ctx, "s1").Execute().error; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An Error converts to true when it holds a failure.
    ASSERT_FALSE(c.run());
    const RecordedRequest last = server_.Last();
    EXPECT_EQ(last.Header("Accept"), "application/json");
    // The count catches a header that was added twice, which a lookup by name could hide.
    EXPECT_EQ(last.HeaderCount("Accept"), 1u);
    EXPECT_EQ(last.HasHeader("Content-Type"), c.content_type);
    if (c.content_type) {
      EXPECT_EQ(last.Header("Content-Type"), "application/json");
    }
    EXPECT_EQ(last.Header("User-Agent"), kDefaultUserAgent);
    // The context has no keys and no organisation was set, so none of these headers may appear,
    // not even with an empty value.
    for (const char* absent : {"X-Org-ID", "Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET"}) {
      EXPECT_FALSE(last.HasHeader(absent)) << absent;
    }
  }
}

TEST_F(ServersApiTest, OrgHeaderIsSentOnlyWhenSet) {
  ASSERT_THAT(api().GetServer(Context::Background(), "s1").XOrgID("0d6c2b1e-org").Execute(), IsOk());
  EXPECT_EQ(server_.Last().Header("X-Org-ID"), "0d6c2b1e-org");
  // Compares the recorded name as text, so the exact spelling is checked along with the value.
  EXPECT_THAT(server_.Last().HeaderNames(), testing::Contains("X-Org-ID"));
  ASSERT_THAT(api().GetServer(Context::Background(), "s1").Execute(), IsOk());
  EXPECT_FALSE(server_.Last().HasHeader("X-Org-ID"));
}

// Credentials are taken from the context of the call and sent just for the schemes that the
// operation uses. A key for another scheme is ignored without an error.
TEST_F(ServersApiTest, SecuritySchemesComeFromTheContextOnlyWhenPresent) {
  struct Case {
    const char* name;
    Context ctx;
    std::map<std::string, std::string> present;  // header -> value
  };
  // An APIKey is a value and a prefix: {"tok", "Bearer"} is sent as "Bearer tok", and an empty
  // prefix gives "tok" without a leading space. WithAPIKey and WithBearerToken add to the keys
  // already there, while WithAPIKeys replaces the whole map, so OrgKeyAuth disappears in the last
  // case.
  const std::vector<Case> cases = {
      {"no context", Context(), {}},
      {"context without keys", Context::Background(), {}},
      {"all three org schemes",
       WithKeys({{"OrgKeyAuth", {"ok-1", ""}}, {"OrgSecretAuth", {"os-1", ""}}, {"BearerAuth", {"tok", "Bearer"}}}),
       {{"X-ORG-KEY", "ok-1"}, {"X-ORG-SECRET", "os-1"}, {"Authorization", "Bearer tok"}}},
      {"bearer without prefix", WithKeys({{"BearerAuth", {"tok", ""}}}), {{"Authorization", "tok"}}},
      {"a scheme the operation does not use", WithKeys({{"ApiKeyAuth", {"ak", ""}}}), {}},
      {"keys put by the helpers",
       WithBearerToken(WithAPIKey(Context::Background(), "OrgKeyAuth", {"ok-2", ""}), "tok-2"),
       {{"X-ORG-KEY", "ok-2"}, {"Authorization", "Bearer tok-2"}}},
      {"an inner context's keys replace the outer's",
       WithAPIKeys(WithKeys({{"OrgKeyAuth", {"ok-1", ""}}}), {{"OrgSecretAuth", {"os-3", ""}}}),
       {{"X-ORG-SECRET", "os-3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResult<std::vector<DtoServerResponse>> res = api().ListServers(c.ctx).Execute();
    ASSERT_THAT(res, IsOk());
    const RecordedRequest last = server_.Last();
    // Checks the unexpected headers as well as the expected ones, so a key sent under the wrong
    // name is noticed. X-API-KEY is in no case's map and must be absent throughout.
    for (const char* header : {"X-ORG-KEY", "X-ORG-SECRET", "Authorization", "X-API-KEY"}) {
      auto want = c.present.find(header);
      if (want == c.present.end()) {
        // Absent means not sent, which is stricter than sent with an empty value.
        EXPECT_FALSE(last.HasHeader(header)) << header;
      } else {
        EXPECT_EQ(last.Header(header), want->second) << header;
        EXPECT_EQ(last.HeaderCount(header), 1u) << header;
      }
    }
  }
}

TEST_F(ServersApiTest, UserAgentAndDefaultHeadersFromTheConfiguration) {
  // Set after the client was built: the configuration is read when the call is made.
  cfg_->UserAgent = "probe/2.0";
  cfg_->AddDefaultHeader("X-Trace", "t-1");
  cfg_->AddDefaultHeader("X-Trace", "t-2");
  ASSERT_THAT(api().GetServer(Context::Background(), "s1").Execute(), IsOk());
  EXPECT_EQ(server_.Last().Header("User-Agent"), "probe/2.0");
  EXPECT_EQ(server_.Last().Header("X-Trace"), "t-2");
  // The replaced t-1 must not go out as a second X-Trace header.
  EXPECT_EQ(server_.Last().HeaderCount("X-Trace"), 1u);
}

TEST_F(ServersApiTest, BodyIsCompactJsonWithOneNewline) {
  struct Case {
    const char* name;
    DtoUpdateServerRequest body;
    // The exact bytes expected on the wire, including the final newline.
    std::string wire;
  };
  // Builds a model inside the table: the lambda passed in calls the setters on a fresh object,
  // which is then returned.
  auto make = [](auto fill) {
    DtoUpdateServerRequest m;
    fill(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"empty model", DtoUpdateServerRequest(), "{}\n"},
      {"status only", make([](auto& m) { m.SetStatus("ready"); }), "{\"status\":\"ready\"}\n"},
      {"keys in ascending order", make([](auto& m) {
         // The setters run in an order other than the expected one, so the sorted keys must come
         // from the encoder.
         m.SetSshUser("root");
         m.SetHostname("h1");
         m.SetRole("worker");
       }),
       "{\"hostname\":\"h1\",\"role\":\"worker\",\"ssh_user\":\"root\"}\n"},
      {"empty text is present", make([](auto& m) { m.SetHostname(""); }), "{\"hostname\":\"\"}\n"},
      {"html characters escaped", make([](auto& m) { m.SetHostname("<a&b>"); }),
       "{\"hostname\":\"\\u003ca\\u0026b\\u003e\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_THAT(api().UpdateServer(Context::Background(), "s1").Body(c.body).Execute(), IsOk());
    EXPECT_EQ(server_.Last().body, c.wire);
    // The length covers the newline too: the empty model "{}\n" is announced as 3 bytes.
    EXPECT_EQ(server_.Last().Header("Content-Length"), std::to_string(c.wire.size()));
  }
}

// A DELETE has no payload, so even an empty JSON object would be wrong here.
TEST_F(ServersApiTest, OperationsWithoutBodySendNone) {
  ASSERT_THAT(api().DeleteServer(Context::Background(), "s1").Execute(), IsOk());
  EXPECT_EQ(server_.Last().body, "");
  EXPECT_FALSE(server_.Last().HasHeader("Content-Type"));
}

// The check runs inside Execute, before the transport is involved. The error is therefore a plain
// one, without API details and without a response.
TEST_F(ServersApiTest, MissingBodyFailsBeforeSending) {
  struct Case {
    const char* name;
    // The response comes back through the parameter, because the two operations return different
    // result types.
    std::function<Error(HttpResponsePtr&)> run;
  };
  const std::vector<Case> cases = {
      {"CreateServer",
       [&](HttpResponsePtr& resp) {
         auto r = api().CreateServer(Context::Background()).XOrgID("o").Execute();
         resp = r.response;
         return r.error;
       }},
      {"UpdateServer",
       [&](HttpResponsePtr& resp) {
         auto r = api().UpdateServer(Context::Background(), "s1").Execute();
         resp = r.response;
         return r.error;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponsePtr resp;
    Error err = c.run(resp);
    EXPECT_EQ(err.message(), "body is required and must be specified");
    EXPECT_THAT(err, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(err.AsOpenAPI(), nullptr);
    // Stays null, as there was no exchange that could have filled it.
    EXPECT_EQ(resp, nullptr);
  }
  // Covers both cases together, since the recorder counts over the whole test.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// One answer with several decoding rules: 201 is a success like 200, STATUS fills the status
// field, a null address counts as not set, and the unknown key "extra" is ignored.
TEST_F(ServersApiTest, SuccessAnswerIsDecoded) {
  server_.Enqueue(
      {201, kJson, R"({"id":"s1","hostname":"h1","STATUS":"ready","private_ip_address":null,"extra":{"a":1}})"});
  DtoCreateServerRequest body;
  body.SetHostname("h1");
  auto res = api().CreateServer(Context::Background()).Body(body).Execute();
  ASSERT_THAT(res, IsOk());
  // The result is an optional, and the lines below dereference it.
  ASSERT_TRUE(res.result.has_value());
  EXPECT_EQ(res.result->GetId(), "s1");
  EXPECT_EQ(res.result->GetHostname(), "h1");
  EXPECT_EQ(res.result->GetStatus(), "ready");  // letter case ignored without an exact match
  EXPECT_FALSE(res.result->HasPrivateIpAddress());
  // The raw response is handed back on success as well, so a caller can tell 201 from 200.
  ASSERT_NE(res.response, nullptr);
  EXPECT_EQ(res.response->status_code, 201);
}

// The two elements carry different fields, so swapped entries would show.
TEST_F(ServersApiTest, ListAnswerIsDecodedInOrder) {
  server_.Enqueue({200, kJson, R"([{"id":"a"},{"id":"b","role":"bastion"}])"});
  auto res = api().ListServers(Context::Background()).Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_EQ(res.result.size(), 2u);
  EXPECT_EQ(res.result[0].GetId(), "a");
  EXPECT_EQ(res.result[1].GetRole(), "bastion");
}

// An empty body is not a decoding error. A caller must therefore check has_value() even when error
// is not set, because a single object may be missing after a 200.
TEST_F(ServersApiTest, EmptySuccessBodyYieldsTheEmptyResult) {
  server_.Enqueue({200, kJson, ""});
  auto get = api().GetServer(Context::Background(), "s1").Execute();
  EXPECT_FALSE(get.error);
  EXPECT_FALSE(get.result.has_value());

  server_.Enqueue({200, kJson, ""});
  auto list = api().ListServers(Context::Background()).Execute();
  // For a list the same situation gives an empty vector, which cannot be told apart from the
  // answer [].
  EXPECT_FALSE(list.error);
  EXPECT_TRUE(list.result.empty());

  server_.Enqueue({204, {}, ""});
  auto del = api().DeleteServer(Context::Background(), "s1").Execute();
  EXPECT_FALSE(del.error);
  // Delete returns text, so here the empty result is an empty string.
  EXPECT_EQ(del.result, "");
  ASSERT_NE(del.response, nullptr);
  EXPECT_EQ(del.response->status_code, 204);
}

// The result of a delete is a string, and the body goes into it unread. Broken JSON such as "{" is
// therefore a success here, though the same body would fail for GetServer.
TEST_F(ServersApiTest, DeleteReturnsTheBodyAsTextWhateverItsType) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
  };
  const std::vector<Case> cases = {
      {"html", {200, {{"Content-Type", "text/html"}}, "<p>gone</p>"}},
      {"json is not decoded", {200, kJson, "{\"deleted\":true}"}},
      {"malformed json", {200, kJson, "{"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    auto res = api().DeleteServer(Context::Background(), "s1").Execute();
    EXPECT_THAT(res, IsOk());
    EXPECT_EQ(res.result, c.answer.body);
  }
}

// A success status does not guarantee a usable result. When the body cannot be decoded, the call
// reports an API error that still carries the body, so the caller can show what the service really
// sent.
TEST_F(ServersApiTest, UndecodableSuccessBodyGivesAnApiErrorWithTheBody) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    // The wording for broken JSON and for a wrong type is left open; only the "undefined response
    // type" text is fixed.
    std::string text;  // empty: any non-empty text
  };
  const std::vector<Case> cases = {
      {"no content type", {200, {}, "{\"id\":\"s1\"}"}, "undefined response type"},
      {"unknown content type",
       {200, {{"Content-Type", "application/octet-stream"}}, "{\"id\":\"s1\"}"},
       "undefined response type"},
      {"malformed json", {200, kJson, "{\"id\":"}, ""},
      {"wrong type", {200, kJson, "{\"id\":5}"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    auto res = api().GetServer(Context::Background(), "s1").Execute();
    ASSERT_TRUE(res.error);
    // The pointer leads into res.error, so it is valid only as long as res is.
    const GenericOpenAPIError* api_err = res.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    EXPECT_EQ(api_err->Body(), c.answer.body);
    // No model is attached, since the body did not turn into one.
    EXPECT_FALSE(api_err->Model().has_value());
    if (c.text.empty()) {
      EXPECT_FALSE(res.error.message().empty());
    } else {
      EXPECT_EQ(res.error.message(), c.text);
    }
    ASSERT_NE(res.response, nullptr);
    // The status stays 200, so looking at the status alone would miss this failure.
    EXPECT_EQ(res.response->status_code, 200);
    EXPECT_EQ(res.response->body, c.answer.body);
  }
}

TEST_F(ServersApiTest, WrongTypeNamesTheField) {
  server_.Enqueue({200, kJson, "{\"id\":5}"});
  auto res = api().GetServer(Context::Background(), "s1").Execute();
  // The message names the model and the JSON field, which leads a reader of the log straight to
  // the mismatch.
  EXPECT_THAT(res.error.message(), HasSubstr("DtoServerResponse.id"));
}

// Statuses an operation lists give an error with the body as a text model; unlisted ones give the
// same kind of error without a model. The list belongs to the operation: 404 has a model on update
// but none on delete or list.
TEST_F(ServersApiTest, ErrorStatusesListedAndUnlisted) {
  struct Case {
    const char* name;
    // A common return type lets operations with different results share the table.
    std::function<ApiResult<std::string>()> run;  // result dropped; error and answer kept
    ScriptedResponse answer;
    std::string text;
    // True when the operation lists the status, so that the error carries the body as text.
    bool model;
  };
  // Drops the decoded result and keeps the response and the error, which are what the loop checks.
  auto update = [&] {
    auto r = api().UpdateServer(Context::Background(), "s1").Body(DtoUpdateServerRequest()).Execute();
    return ApiResult<std::string>{"", r.response, r.error};
  };
  auto get = [&] {
    auto r = api().GetServer(Context::Background(), "s1").Execute();
    return ApiResult<std::string>{"", r.response, r.error};
  };
  auto list = [&] {
    auto r = api().ListServers(Context::Background()).Execute();
    return ApiResult<std::string>{"", r.response, r.error};
  };
  // Needs no conversion, because the result of a delete is already a string.
  auto del = [&] { return api().DeleteServer(Context::Background(), "s1").Execute(); };
  const std::vector<Case> cases = {
      {"listed 404 on update", update, {404, kText, "not found"}, "404 Not Found", true},
      {"listed 400 with a json body is still text",
       update,
       {400, kJson, "{\"error\":\"bad\"}"},
       "400 Bad Request",
       true},
      {"listed 500 with an empty body", get, {500, {}, ""}, "500 Internal Server Error", true},
      {"listed 401 on list", list, {401, kText, "who?"}, "401 Unauthorized", true},
      {"unlisted 404 on delete", del, {404, kText, "not found"}, "404 Not Found", false},
      {"unlisted 404 on list", list, {404, kText, "nope"}, "404 Not Found", false},
      {"unlisted 502", get, {502, kText, "upstream"}, "502 Bad Gateway", false},
      {"unlisted 409", update, {409, kJson, "{}"}, "409 Conflict", false},
      {"a redirect status is an error", get, {304, {}, ""}, "304 Not Modified", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    ApiResult<std::string> res = c.run();
    ASSERT_TRUE(res.error);
    // The message is the status code and its reason phrase, never the body, so service text has to
    // be read through Body().
    EXPECT_EQ(res.error.message(), c.text);
    const GenericOpenAPIError* api_err = res.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    EXPECT_EQ(api_err->Error(), c.text);
    EXPECT_EQ(api_err->Body(), c.answer.body);
    if (c.model) {
      // Asserted before the text is read: a model of another type would give null. For an empty
      // 500 the model is present and holds an empty string.
      ASSERT_NE(ModelText(res.error), nullptr);
      EXPECT_EQ(*ModelText(res.error), c.answer.body);
    } else {
      EXPECT_FALSE(api_err->Model().has_value());
    }
    ASSERT_NE(res.response, nullptr);
    EXPECT_EQ(res.response->status_code, c.answer.status);
    // The status text and the error message are the same string, for example "409 Conflict".
    EXPECT_EQ(res.response->status, c.text);
    // The caller can read the body again, as the provider's failure text does.
    EXPECT_EQ(res.response->body, c.answer.body);
  }
}

TEST_F(ServersApiTest, ServerSelectionErrorsSendNothing) {
  struct Case {
    const char* name;
    // Changes the configuration before the call. The last case needs it, as an empty per-operation
    // list cannot be expressed through the context.
    std::function<void()> setup;
    Context ctx;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"index past the end", [] {}, Context::Background().WithValue(ContextServerIndex, std::any(1)),
       "index 1 out of range 0"},
      {"negative index", [] {}, Context::Background().WithValue(ContextServerIndex, std::any(-1)),
       "index -1 out of range 0"},
      {"index of the wrong type", [] {},
       Context::Background().WithValue(ContextServerIndex, std::any(std::string("1"))),
       "Invalid type string should be int"},
      {"empty per-operation list",
       [&] { cfg_->OperationServers["ServersAPIService.GetServer"] = ServerConfigurations{}; }, Context(),
       "index 0 out of range -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The change made by the last case stays in cfg_, so the order matters: with the empty list in
    // place, an index of 1 would be reported as out of range -1 instead of 0.
    c.setup();
    auto res = api().GetServer(c.ctx, "s1").Execute();
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.error.message(), c.text);
    // Unlike a missing body, these failures carry API details, with an empty body because nothing
    // was received.
    ASSERT_NE(res.error.AsOpenAPI(), nullptr);
    EXPECT_EQ(res.error.AsOpenAPI()->Body(), "");
    EXPECT_EQ(res.response, nullptr);
    EXPECT_FALSE(res.result.has_value());
  }
  // Counts over all four cases: no server could be chosen, so there was nowhere to send.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(ServersApiTest, PerOperationServerIsUsedForItsKeyOnly) {
  // A second recorder tells the two destinations apart by their request counts.
  RecordingServer other;
  // The key has the form service.method and must match exactly; otherwise the call goes to the
  // global server.
  cfg_->OperationServers["ServersAPIService.DeleteServer"] =
      ServerConfigurations{ServerConfiguration{other.BaseUrl() + "/v2", "", {}}};
  ASSERT_THAT(api().DeleteServer(Context::Background(), "s1").Execute(), IsOk());
  ASSERT_THAT(api().GetServer(Context::Background(), "s1").Execute(), IsOk());
  ASSERT_EQ(other.RequestCount(), 1u);
  // The prefix /v2 comes from the per-operation URL and replaces /api/v1 instead of being added to
  // it.
  EXPECT_EQ(other.Last().target, "/v2/servers/s1");
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Last().target, "/api/v1/servers/s1");
}

// The transport looks at the context every 20 ms; the bounds below leave room
// for a loaded two-core machine and still fail a call that ignores its
// context, which would wait for an answer that never comes.
constexpr auto kPromptly = std::chrono::seconds(2);

TEST_F(ServersApiTest, CancellationEndsARequestThatIsNeverAnswered) {
  // The request is accepted and then held, so only the context can end the call.
  server_.Enqueue({200, {}, "", /*hang=*/true});
  auto [ctx, cancel] = Context::Background().WithCancel();
  // Written by the other thread and read only after join, which makes the access safe without a
  // lock.
  std::chrono::steady_clock::time_point cancelled_at;
  // The cancel function is copied by an init-capture, since a structured binding cannot portably
  // be captured by name before C++20.
  std::thread canceller([this, &cancelled_at, cancel = cancel] {
    // Cancel once the service holds the request, while the call waits for the answer.
    for (int i = 0; i < 10000 && server_.RequestCount() == 0; ++i) {
      // The loop gives up after 10000 rounds of at least 1 ms, about ten seconds, and cancels
      // anyway, so the test ends even if the request never arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken before cancel(), so the measured time includes the whole reaction to it.
    cancelled_at = std::chrono::steady_clock::now();
    cancel();
  });
  auto res = api().GetServer(ctx, "s1").Execute();
  // Taken before the join, so that waiting for the other thread does not count towards the limit.
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  ASSERT_TRUE(res.error);
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kCanceled));
  EXPECT_EQ(res.response, nullptr);
  EXPECT_FALSE(res.result.has_value());
  EXPECT_LT(ended - cancelled_at, kPromptly);
  // A cancelled call is not sent again.
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(ServersApiTest, DeadlineEndsARequestThatIsNeverAnswered) {
  server_.Enqueue({200, {}, "", /*hang=*/true});
  // An absolute point in time, so the delay can be measured from the deadline itself and not from
  // the start of the call.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
  auto res = api().ListServers(Context::Background().WithDeadline(deadline)).Execute();
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(res.error);
  // A passed deadline has its own kind, so a caller can tell it from a cancellation.
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kDeadlineExceeded));
  EXPECT_EQ(res.response, nullptr);
  // Bounds only the lateness: a call that ends 100 ms after the deadline passes, one that ends 3 s
  // after it fails.
  EXPECT_LT(ended - deadline, kPromptly);
}

// Collects the SDK's log text while the object lives. The sink is global to the process, so two of
// these must not overlap, and it has to exist before the call whose output a test wants to see.
class LogCapture {
 public:
  LogCapture() {
    // The sink keeps a pointer to this object, so the object must stay in place until the
    // destructor removes the sink.
    internal::SetLogSinkForTesting([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(mu_);
      text_.append(text);
    });
  }
  // Without this, later log output would be written into a destroyed object.
  ~LogCapture() { internal::SetLogSinkForTesting(nullptr); }
  std::string Text() const {
    // The same lock as in the sink, so a copy is never taken in the middle of an append.
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// Debug output shows whole requests and responses, so the credential headers have to be masked in
// the dump while the real values still go out on the wire.
TEST_F(ServersApiTest, DebugDumpsMaskCredentials) {
  LogCapture log;
  cfg_->Debug = true;
  server_.Enqueue({200, kJson, "{\"id\":\"s1\",\"status\":\"ready\"}"});
  DtoUpdateServerRequest body;
  body.SetStatus("ready");
  // The three values are long and distinct, so finding one of them in the log cannot be a
  // coincidence.
  const Context ctx = WithKeys({{"OrgKeyAuth", {"org-key-value", ""}},
                                {"OrgSecretAuth", {"org-secret-value", ""}},
                                {"BearerAuth", {"bearer-token-value", "Bearer"}}});
  auto res = api().UpdateServer(ctx, "a/b").Body(body).XOrgID("org-1").Execute();
  ASSERT_THAT(res, IsOk());
  // The credentials still reach the service ...
  EXPECT_EQ(server_.Last().Header("X-ORG-SECRET"), "org-secret-value");
  const std::string text = log.Text();
  // ... but never the log.
  for (const char* secret : {"org-key-value", "org-secret-value", "bearer-token-value"}) {
    // The secret is added to the failure message so that it shows which of the three appeared.
    EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
  }
  // The request line is logged in its escaped form, as it was sent.
  EXPECT_THAT(text, HasSubstr("PATCH /api/v1/servers/a%2Fb HTTP/1.1"));
  // The header name stays visible with the mask in place of the value, so the log still tells that
  // the credential was sent.
  EXPECT_THAT(text, HasSubstr(std::string("X-ORG-SECRET: ") + std::string(internal::kCredentialMask)));
  EXPECT_THAT(text, HasSubstr(std::string("Authorization: ") + std::string(internal::kCredentialMask)));
  // The organisation is an identifier and not a credential, so its value is logged unchanged.
  EXPECT_THAT(text, HasSubstr("X-Org-ID: org-1"));
  EXPECT_THAT(text, HasSubstr("{\"status\":\"ready\"}\n"));
  EXPECT_THAT(text, HasSubstr("200 OK"));
  EXPECT_THAT(text, HasSubstr("{\"id\":\"s1\",\"status\":\"ready\"}"));
}

TEST_F(ServersApiTest, NothingIsLoggedWithDebugOff) {
  // Must be in place before the call, or the check would pass without having listened.
  LogCapture log;
  ASSERT_THAT(api().GetServer(Context::Background(), "s1").Execute(), IsOk());
  // Debug is off by default, and then not even a request line may be written.
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace zoderavi
