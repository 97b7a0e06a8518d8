/*
 * Drives Execute with hand-written operation descriptions against a recording server and checks
 * both ends of the call. A test fills an OperationInput, runs it through the client, then compares
 * the request the server recorded with the ApiResult that came back. The tests follow a call in
 * stages: base URL, required parameters and credentials can stop it before sending, while
 * transport, status and body decoding can fail it afterwards. The fixture keeps the configuration
 * that the client was built from, and some tests change it after construction.
 */
#include <any>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/sample_models.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/api/security_schemes.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/operation.h"

namespace zoderavi::internal {
namespace {

using testsupport::IsOk;
using testsupport::SampleChild;
using testsupport::SampleModel;
using testsupport::SampleProblem;
using testsupport::StatusIs;

constexpr std::array<std::string_view, 1> kJson = {"application/json"};
// The order matters to the tests: the refusal message for credentials of a wrong type names these
// schemes as they are listed here.
constexpr std::array<SecurityScheme, 3> kOrgSecurity = {kSchemeOrgKeyAuth, kSchemeOrgSecretAuth, kSchemeBearerAuth};
constexpr std::array<SecurityScheme, 2> kUserSecurity = {kSchemeApiKeyAuth, kSchemeBearerAuth};
// Only these statuses get their body decoded into the error model. The error table uses 502 and
// 304 as statuses outside the list.
constexpr std::array<int, 5> kListed = {400, 401, 403, 404, 500};

// As a generated PATCH with a body, a path parameter and the organisation header.
constexpr OperationSpec kUpdate{"SamplesAPIService.UpdateSample",
                                "PATCH",
                                "/samples/{id}",
                                kJson,
                                kJson,
                                kOrgSecurity,
                                kSecuritySchemes,
                                kListed,
                                &DecodeErrorModel<std::string>,
                                "X-Org-ID",
                                "xOrgID"};
// A GET with the user's schemes and a Title/Detail error model.
constexpr OperationSpec kGet{"SamplesAPIService.GetSample",
                             "GET",
                             "/samples/{id}/{id}",
                             {},
                             kJson,
                             kUserSecurity,
                             kSecuritySchemes,
                             kListed,
                             &DecodeErrorModel<SampleProblem>,
                             {},
                             {}};
// Without "Accept", without listed error statuses.
constexpr OperationSpec kDelete{
    "SamplesAPIService.DeleteSample", "DELETE", "/samples/{id}", {}, {}, {}, kSecuritySchemes, {}, nullptr, {}, {}};

// Members are built in the order of their declaration and destroyed in reverse. server_ therefore
// comes first: the constructor body needs its URL, and it outlives the client.
class OperationTest : public ::testing::Test {
 protected:
  // The "/api/v1" path added to the server's URL reappears at the front of the recorded targets.
  OperationTest() : cfg_(NewConfiguration()) {
    cfg_->Servers = {ServerConfiguration{server_.BaseUrl() + "/api/v1", "", {}}};
    client_ = std::make_unique<APIClientCore>(cfg_);
  }

  // Builds an input that satisfies kUpdate: the id, and a body marked as present. The tables also
  // pass it to kGet and kDelete, so one input serves all three descriptions. The body model is a
  // local that ends on return, so the input must not depend on it afterwards.
  OperationInput UpdateInput(Context ctx, const std::string& id) {
    OperationInput input(std::move(ctx));
    input.PathParam("id", id);
    SampleChild body;
    body.SetName("n");
    input.Require("body", true);
    input.ModelBody(body);
    return input;
  }

  testsupport::RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
  std::unique_ptr<APIClientCore> client_;
};

// Path and query are escaped by different rules. The id "a/b c" becomes "a%2Fb%20c", so its slash
// cannot split the path, while the query value "x y" becomes "x+y".
TEST_F(OperationTest, SendsTheDescribedRequest) {
  server_.Enqueue({200, {{"Content-Type", "application/json"}}, R"({"id":"a/b c","total":3})"});
  OperationInput input = UpdateInput(Context::Background(), "a/b c");
  input.Header("X-Org-ID", std::optional<std::string>("org-7"));
  input.Query("q", std::string("x y"));

  ApiResult<std::optional<SampleModel>> out = Execute<std::optional<SampleModel>>(*client_, kUpdate, input);
  ASSERT_THAT(out, IsOk());
  ASSERT_TRUE(out.result.has_value());
  EXPECT_EQ(out.result->id, "a/b c");
  EXPECT_EQ(out.result->total, 3);
  ASSERT_TRUE(out.response);
  EXPECT_EQ(out.response->status_code, 200);

  const testsupport::RecordedRequest sent = server_.Last();
  EXPECT_EQ(sent.method, "PATCH");
  EXPECT_EQ(sent.target, "/api/v1/samples/a%2Fb%20c?q=x+y");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  EXPECT_EQ(sent.Header("X-Org-ID"), "org-7");
  // The encoded body ends with a newline, which is part of the bytes sent.
  EXPECT_EQ(sent.body, "{\"name\":\"n\"}\n");
  EXPECT_FALSE(sent.HasHeader("Authorization"));  // no credentials in the context
}

// kGet's path holds {id} twice and the value is given once. The "?" in "x?y" must be escaped as
// %3F, or the rest of the path would be read as a query.
TEST_F(OperationTest, ReplacesEveryOccurrenceOfAPathParameter) {
  OperationInput input(Context::Background());
  input.PathParam("id", "x?y");
  ApiResult<std::optional<SampleModel>> out = Execute<std::optional<SampleModel>>(*client_, kGet, input);
  ASSERT_THAT(out, IsOk());
  EXPECT_FALSE(out.result.has_value());  // 200 with an empty body
  EXPECT_EQ(server_.Last().target, "/api/v1/samples/x%3Fy/x%3Fy");
  EXPECT_FALSE(server_.Last().HasHeader("Content-Type"));
}

// The server index comes from the context and is checked against the one configured server. Both
// cases must fail with an API error that has an empty body and no model, since nothing was
// received.
TEST_F(OperationTest, BaseUrlFailureEndsBeforeSending) {
  struct Case {
    const char* name;
    std::any index;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"index out of range", std::any(3), "index 3 out of range 0"},
      {"index of the wrong type", std::any(std::string("1")), "Invalid type string should be int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing required parameter comes second.
    OperationInput input(Context::Background().WithValue(ContextServerIndex, c.index));
    // On its own this would give "body is required and must be specified". Seeing the index error
    // instead proves that the base URL is resolved first.
    input.Require("body", false);
    ApiResult<std::optional<SampleModel>> out = Execute<std::optional<SampleModel>>(*client_, kUpdate, input);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error.message(), c.error);
    ASSERT_NE(out.error.AsOpenAPI(), nullptr);
    EXPECT_EQ(out.error.AsOpenAPI()->Body(), "");
    EXPECT_FALSE(out.error.AsOpenAPI()->Model().has_value());
    EXPECT_FALSE(out.response);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Require takes a name and whether the parameter is present. Here xOrgID is present while body and
// part are missing, so the error names body. It is a plain error, unlike the API error of a bad
// server index.
TEST_F(OperationTest, MissingRequiredParameterSendsNothing) {
  OperationInput input(Context::Background());
  input.PathParam("id", "x");
  input.Require("xOrgID", true);
  input.Require("body", false);
  input.Require("part", false);  // the first missing one is named
  ApiResult<void> out = Execute<void>(*client_, kUpdate, input);
  ASSERT_TRUE(out.error);
  EXPECT_THAT(out.error, StatusIs(Error::Kind::kPlain, "body is required and must be specified"));
  EXPECT_FALSE(out.response);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Keys are looked up by scheme name, and only the schemes listed by the operation add a header.
// With prefix "Bearer" and key "tok" the value is "Bearer tok"; with an empty prefix it is just
// "tok". The last case holds a map of the wrong type, which goes unnoticed because kDelete lists
// no schemes; the same type is refused for kUpdate in the next test.
TEST_F(OperationTest, SecurityHeadersComeFromTheContext) {
  using Keys = std::map<std::string, APIKey>;
  struct Case {
    const char* name;
    const OperationSpec* spec;
    std::any keys;
    std::map<std::string, std::string> want;  // "" means the header is absent
  };
  const std::vector<Case> cases = {
      {"bearer with prefix",
       &kUpdate,
       Keys{{"BearerAuth", {"tok", "Bearer"}}},
       {{"Authorization", "Bearer tok"}, {"X-ORG-KEY", ""}}},
      {"bearer without prefix", &kUpdate, Keys{{"BearerAuth", {"tok", ""}}}, {{"Authorization", "tok"}}},
      {"organisation key and secret",
       &kUpdate,
       Keys{{"OrgKeyAuth", {"ok", ""}}, {"OrgSecretAuth", {"os", ""}}, {"ApiKeyAuth", {"ak", ""}}},
       {{"X-ORG-KEY", "ok"}, {"X-ORG-SECRET", "os"}, {"X-API-KEY", ""}, {"Authorization", ""}}},
      {"user schemes",
       &kGet,
       Keys{{"ApiKeyAuth", {"ak", ""}}, {"OrgKeyAuth", {"ok", ""}}},
       {{"X-API-KEY", "ak"}, {"X-ORG-KEY", ""}}},
      {"no schemes", &kDelete, Keys{{"BearerAuth", {"tok", "Bearer"}}}, {{"Authorization", ""}}},
      {"no schemes, whatever the context holds",
       &kDelete,
       std::map<std::string, std::string>{{"BearerAuth", "tok"}},
       {{"Authorization", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OperationInput input = UpdateInput(Context::Background().WithValue(ContextAPIKeys, c.keys), "x");
    ApiResult<void> out = Execute<void>(*client_, *c.spec, input);
    ASSERT_THAT(out, IsOk());
    const testsupport::RecordedRequest sent = server_.Last();
    for (const auto& [header, value] : c.want) {
      SCOPED_TRACE(header);
      // An empty expected value demands that the header be absent, so a header sent with an empty
      // value would fail here although the next line would accept it.
      EXPECT_EQ(sent.HasHeader(header), !value.empty());
      EXPECT_EQ(sent.Header(header), value);
    }
  }
}

// Ignoring a value of another type would send the call without its
// credentials: it is refused, naming the schemes and the type, never a key.
TEST_F(OperationTest, CredentialsOfAnotherTypeAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    std::any value;
    std::string type;
  };
  // The values differ in shape: a map with the wrong value type, a key outside any map, and a bare
  // string. The type column is the name the error text uses for each.
  const std::vector<Case> cases = {
      {"keys as plain text", std::map<std::string, std::string>{{"BearerAuth", "secret-token"}}, "map[string]string"},
      {"one key alone", APIKey{"secret-token", "Bearer"}, "zoderavi.APIKey"},
      {"a string", std::string("secret-token"), "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OperationInput input = UpdateInput(Context::Background().WithValue(ContextAPIKeys, c.value), "x");
    ApiResult<void> out = Execute<void>(*client_, kUpdate, input);
    ASSERT_TRUE(out.error);
    EXPECT_THAT(out.error, StatusIs(Error::Kind::kPlain));
    // The whole text is compared, so the token in the value cannot appear in it unnoticed.
    EXPECT_EQ(out.error.message(), "ContextAPIKeys holds " + c.type +
                                       ", not map[string]zoderavi.APIKey: the credentials for OrgKeyAuth, "
                                       "OrgSecretAuth, BearerAuth would not be sent (WithAPIKeys puts them in that "
                                       "form)");
    EXPECT_FALSE(out.response);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

// Names are compared exactly, including letter case, with all the schemes of the API and not just
// those of the operation. One unknown name refuses the call even when a usable key stands next to
// it. Otherwise a misspelt name would send the request without its credentials.
TEST_F(OperationTest, AKeyUnderANameTheApiDoesNotDefineIsRefusedBeforeSending) {
  using Keys = std::map<std::string, APIKey>;
  struct Case {
    const char* name;
    Keys keys;
    std::string scheme;
  };
  const std::vector<Case> cases = {
      {"misspelt", Keys{{"BearerAuht", {"tok", "Bearer"}}}, "BearerAuht"},
      {"letter case", Keys{{"bearerauth", {"tok", "Bearer"}}}, "bearerauth"},
      {"next to a good one", Keys{{"BearerAuth", {"tok", "Bearer"}}, {"OrgKey", {"ok", ""}}}, "OrgKey"},
      {"empty name", Keys{{"", {"tok", ""}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OperationInput input = UpdateInput(Context::Background().WithValue(ContextAPIKeys, std::any(c.keys)), "x");
    ApiResult<void> out = Execute<void>(*client_, kUpdate, input);
    ASSERT_TRUE(out.error);
    EXPECT_THAT(out.error, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(out.error.message(), "ContextAPIKeys holds a key for \"" + c.scheme +
                                       "\", which is no security scheme of this API (ApiKeyAuth, OrgKeyAuth, "
                                       "OrgSecretAuth, BearerAuth)");
    // Neither the key nor its prefix shows in the text.
    EXPECT_EQ(out.error.message().find("tok"), std::string::npos);
    EXPECT_FALSE(out.response);
  }
  // None of the refused calls reached the server, so the request that Last returns below can only
  // come from the accepted call.
  EXPECT_EQ(server_.RequestCount(), 0u);

  // A scheme of the API that this operation does not use is fine: one map
  // of keys serves every operation.
  OperationInput input =
      UpdateInput(Context::Background().WithValue(ContextAPIKeys, std::any(Keys{{"ApiKeyAuth", {"ak", ""}}})), "x");
  ApiResult<void> out = Execute<void>(*client_, kUpdate, input);
  ASSERT_THAT(out, IsOk());
  EXPECT_FALSE(server_.Last().HasHeader("X-API-KEY"));
}

// Three outcomes are told apart. A listed status with a decodable body gives a model, an unlisted
// one gives just the status text, and a listed one whose body cannot be decoded gives the decoding
// error as its message. In all three the status and the raw body stay available.
TEST_F(OperationTest, ErrorStatusesBecomeApiErrors) {
  struct Case {
    const char* name;
    const OperationSpec* spec;
    int status;
    std::string content_type;
    std::string body;
    std::string error;
    // At most one of the two model fields is set in a row. With neither set, the error must carry
    // no model at all. An empty string here is still a model: the listed 500 with an empty body
    // decodes to "".
    std::optional<std::string> string_model;
    std::optional<SampleProblem> problem_model;
  };
  SampleProblem problem;
  problem.title = "t";
  problem.detail = "d";
  // For the structured model the title and detail follow the status text, so title "t" and detail
  // "d" give "400 Bad Request t (d)". The same model sent as text/plain is not decoded, and its
  // message no longer shows the status.
  const std::vector<Case> cases = {
      {"listed, string model", &kUpdate, 404, "text/plain", "not found", "404 Not Found", "not found", std::nullopt},
      {"listed, empty body", &kUpdate, 500, "", "", "500 Internal Server Error", "", std::nullopt},
      {"unlisted", &kUpdate, 502, "text/plain", "bad gateway", "502 Bad Gateway", std::nullopt, std::nullopt},
      {"redirect status", &kUpdate, 304, "", "", "304 Not Modified", std::nullopt, std::nullopt},
      {"listed, structured model", &kGet, 400, "application/problem+json", R"({"title":"t","detail":"d"})",
       "400 Bad Request t (d)", std::nullopt, problem},
      {"listed, model not JSON by its type", &kGet, 404, "text/plain", R"({"title":"t"})", "undefined response type",
       std::nullopt, std::nullopt},
      {"listed, undecodable model", &kGet, 401, "application/json", "{", "unexpected end of JSON input", std::nullopt,
       std::nullopt},
      {"no listed statuses", &kDelete, 404, "text/plain", "gone", "404 Not Found", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScriptedResponse answer{c.status, {}, c.body};
    // Rows without a content type send no such header, instead of one with an empty value.
    if (!c.content_type.empty()) answer.headers.emplace_back("Content-Type", c.content_type);
    server_.Enqueue(answer);
    OperationInput input = UpdateInput(Context::Background(), "x");
    ApiResult<std::optional<SampleModel>> out = Execute<std::optional<SampleModel>>(*client_, *c.spec, input);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error.message(), c.error);
    EXPECT_FALSE(out.result.has_value());
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->status_code, c.status);
    EXPECT_EQ(out.response->body, c.body);       // still readable by the caller
    EXPECT_THAT(out.error, StatusIs(c.status));  // on the error itself, no answer needed
    // IsNotFound goes by the status alone. It holds for the 404 whose model could not be decoded
    // and for the one that kDelete does not list.
    EXPECT_EQ(IsNotFound(out.error), c.status == 404);
    const GenericOpenAPIError* api = out.error.AsOpenAPI();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Body(), c.body);
    const std::any& model = api->Model();
    if (c.string_model) {
      ASSERT_NE(out.error.ModelAs<std::string>(), nullptr);
      EXPECT_EQ(*out.error.ModelAs<std::string>(), *c.string_model);
      // Asking for a type other than the stored one yields a null pointer, so callers can probe
      // for a model without knowing which one the operation uses.
      EXPECT_EQ(out.error.ModelAs<SampleProblem>(), nullptr);
    } else if (c.problem_model) {
      ASSERT_NE(out.error.ModelAs<SampleProblem>(), nullptr);
      EXPECT_EQ(*out.error.ModelAs<SampleProblem>(), *c.problem_model);
      EXPECT_EQ(out.error.ModelAs<std::string>(), nullptr);
    } else {
      EXPECT_FALSE(model.has_value());
      EXPECT_EQ(out.error.ModelAs<std::string>(), nullptr);
    }
  }
}

// The result type chosen by the caller decides how a 2xx body is read: models and lists need a
// JSON content type, strings take the text as it is, and void reads nothing. The queued answers
// are used one per call, in order.
TEST_F(OperationTest, SuccessBodiesDecodeByKind) {
  // Undecodable: JSON without a content type; the result is kept as far as read.
  server_.Enqueue({200, {}, R"({"id":"x"})"});
  auto undecodable = Execute<std::optional<SampleModel>>(*client_, kGet, UpdateInput(Context::Background(), "x"));
  ASSERT_TRUE(undecodable.error);
  EXPECT_EQ(undecodable.error.message(), "undefined response type");
  ASSERT_NE(undecodable.error.AsOpenAPI(), nullptr);
  EXPECT_EQ(undecodable.error.AsOpenAPI()->Body(), R"({"id":"x"})");
  EXPECT_FALSE(undecodable.error.AsOpenAPI()->Model().has_value());
  ASSERT_TRUE(undecodable.response);
  // The error carries status 200: the call failed in decoding, not at the server.
  EXPECT_THAT(undecodable.error, StatusIs(200));

  server_.Enqueue({200, {{"Content-Type", "application/json"}}, R"({"id":"y","total":"many"})"});
  auto partial = Execute<std::optional<SampleModel>>(*client_, kGet, UpdateInput(Context::Background(), "x"));
  EXPECT_EQ(partial.error.message(),
            "json: cannot unmarshal string into Go struct field SampleModel.total of type int32");
  // "total" has the wrong type, but the "id" read alongside it is kept. A result can thus be
  // present together with an error, so callers have to test the error and not the result.
  ASSERT_TRUE(partial.result.has_value());
  EXPECT_EQ(partial.result->id, "y");

  server_.Enqueue({200, {{"Content-Type", "application/json"}}, R"([{"name":"a"},{"count":1}])"});
  auto list = Execute<std::vector<SampleChild>>(*client_, kGet, UpdateInput(Context::Background(), "x"));
  ASSERT_THAT(list, IsOk());
  ASSERT_EQ(list.result.size(), 2u);
  EXPECT_EQ(list.result[0].name(), "a");

  server_.Enqueue({204, {{"Content-Type", "application/json"}}, ""});
  // An empty body under a JSON content type gives an empty string and no decoding error.
  auto text = Execute<std::string>(*client_, kDelete, UpdateInput(Context::Background(), "x"));
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(text.result, "");

  server_.Enqueue({200, {{"Content-Type", "text/plain"}}, "deleted"});
  text = Execute<std::string>(*client_, kDelete, UpdateInput(Context::Background(), "x"));
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(text.result, "deleted");

  // No result: any status below 300 succeeds, whatever the body.
  server_.Enqueue({202, {{"Content-Type", "application/json"}}, "{not json"});
  auto none = Execute<void>(*client_, kDelete, UpdateInput(Context::Background(), "x"));
  EXPECT_THAT(none, IsOk());
  ASSERT_TRUE(none.response);
  EXPECT_EQ(none.response->status_code, 202);
  // kDelete lists no response content types, so no Accept header is sent.
  EXPECT_FALSE(server_.Last().HasHeader("Accept"));
}

// A transport error has no API error, no response and status 0, which sets it apart from the
// failures that follow an answer.
TEST_F(OperationTest, TransportFailurePassesThrough) {
  int port = 0;
  {
    // The inner scope destroys this server once its port is known, leaving a port on which nothing
    // is expected to listen.
    testsupport::RecordingServer closed;
    port = closed.Port();
  }
  // client_ already exists and shares this configuration, so the change takes effect at the next
  // call.
  cfg_->Servers = {ServerConfiguration{"http://127.0.0.1:" + std::to_string(port), "", {}}};
  auto out = Execute<std::optional<SampleModel>>(*client_, kGet, UpdateInput(Context::Background(), "x"));
  ASSERT_TRUE(out.error);
  EXPECT_THAT(out.error, StatusIs(Error::Kind::kTransport));
  EXPECT_EQ(out.error.AsOpenAPI(), nullptr);
  EXPECT_FALSE(out.response);
  EXPECT_EQ(out.error.StatusCode(), 0);
  EXPECT_FALSE(IsNotFound(out.error));
}

// Returns a value-initialised result, which holds neither a response nor an error.
class SilentTransport : public HttpTransport {
 public:
  RoundTripResult RoundTrip(HttpRequest) const override { return {}; }
};

// Without a check for this, Execute<void> could take the missing answer for a success, as it has
// no body to decode. It must report the same kind of error as a failed connection.
TEST_F(OperationTest, NoAnswerWithoutErrorIsAnError) {
  cfg_->HTTPClient = std::make_shared<HttpClient>(std::make_shared<SilentTransport>());
  auto out = Execute<void>(*client_, kDelete, UpdateInput(Context::Background(), "x"));
  ASSERT_TRUE(out.error);
  EXPECT_THAT(out.error, StatusIs(Error::Kind::kTransport));
  EXPECT_FALSE(out.response);
}

}  // namespace
}  // namespace zoderavi::internal
