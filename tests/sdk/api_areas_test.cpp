// Every operation of every area against a loopback server: request line,
// content negotiation and security headers, then what sets each area apart.
#include <algorithm>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::RecordedRequest;
using testsupport::RecordingServer;
using testsupport::StatusIs;

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};
const std::vector<std::pair<std::string, std::string>> kText = {{"Content-Type", "text/plain"}};

// One call of an operation, and what it sends.
struct OperationCase {
  const char* name;
  // The various result types are dropped by Send, so one signature fits each row.
  std::function<Error()> run;
  // Method, a space and the target just as the server receives it, with escaped path arguments and
  // any query.
  std::string request_line;
  // Covers both the body and its Content-Type header, which must come and go together. The rows
  // that have a body send an empty object.
  bool body;
  // False for DeleteUserAPIKey and Logout, which go out without an Accept header.
  bool accept;
  std::vector<std::string> credentials;  // credential headers sent, all others absent
};

// Runs operations against a loopback server that belongs to the test. The tests are free to change
// cfg_ after the client was made, because client and fixture share the one Configuration.
class ApiAreasTest : public ::testing::Test {
 protected:
  ApiAreasTest() : cfg_(NewConfiguration()) {
    // The /api/v1 prefix of the targets expected below comes from this server entry and not from
    // the operations.
    cfg_->Servers = ServerConfigurations{ServerConfiguration{server_.BaseUrl() + "/api/v1", "", {}}};
    client_ = NewAPIClient(cfg_);
  }

  // A context with a key for every scheme, so that each operation shows which it applies.
  static Context AllKeys() {
    std::map<std::string, APIKey> keys = {{"ApiKeyAuth", {"ak", ""}},
                                          {"OrgKeyAuth", {"ok", ""}},
                                          {"OrgSecretAuth", {"os", ""}},
                                          {"BearerAuth", {"tok", "Bearer"}}};
    return Context::Background().WithValue(ContextAPIKeys, std::any(keys));
  }

  const APIClient& c() const { return *client_; }
  // Every operation of the API, called with the context `x`.
  std::vector<OperationCase> EveryOperation(const Context& x) const;

  // Stands before the client, so that it is still there when the client is destroyed.
  RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
  std::shared_ptr<APIClient> client_;
};

// Runs a finished request and keeps just its error, so that operations with different result types
// fit into one table of std::function<Error()>.
template <class R>
Error Send(const R& record) {
  return record.Execute().error;
}

// Sends nothing itself: each lambda makes its request when run is called, so changes to cfg_ up to
// that moment count. The lambdas copy the context but hold the fixture by pointer, so the table
// must not outlive the test. A new operation needs a row here and a new count in the tests that go
// through the table.
std::vector<OperationCase> ApiAreasTest::EveryOperation(const Context& x) const {
  // Used by the servers, SSH keys, labels, annotations and taints. The test of the configured
  // organisation recognises these rows by this exact list, order included.
  const std::vector<std::string> org = {"X-ORG-KEY", "X-ORG-SECRET", "Authorization"};
  // For the current user and that user's API keys, except DeleteUserAPIKey, which applies the
  // bearer token alone.
  const std::vector<std::string> me = {"X-API-KEY", "Authorization"};
  // For the organisations and the admin jobs, which must ignore the other three keys even though
  // the context holds them.
  const std::vector<std::string> bearer = {"Authorization"};
  // Sign-in and health operations send no credentials, although the context offers a key for every
  // scheme.
  const std::vector<std::string> none = {};
  // Some path arguments are picked to show the escaping: "u/1" goes out as u%2F1, "k 1" as k%201
  // and "git hub" as git%20hub. An argument thus stays one path segment and cannot turn into a
  // different route.
  return {
      {"ListServers", [this, x] { return Send(c().ServersAPI.ListServers(x)); }, "GET /api/v1/servers", false, true,
       org},
      {"CreateServer", [this, x] { return Send(c().ServersAPI.CreateServer(x).Body({})); }, "POST /api/v1/servers",
       true, true, org},
      {"GetServer", [this, x] { return Send(c().ServersAPI.GetServer(x, "i")); }, "GET /api/v1/servers/i", false, true,
       org},
      {"UpdateServer", [this, x] { return Send(c().ServersAPI.UpdateServer(x, "i").Body({})); },
       "PATCH /api/v1/servers/i", true, true, org},
      {"DeleteServer", [this, x] { return Send(c().ServersAPI.DeleteServer(x, "i")); }, "DELETE /api/v1/servers/i",
       false, true, org},
      {"ListPublicSshKeys", [this, x] { return Send(c().SshAPI.ListPublicSshKeys(x)); }, "GET /api/v1/ssh", false, true,
       org},
      {"CreateSSHKey", [this, x] { return Send(c().SshAPI.CreateSSHKey(x).Body({})); }, "POST /api/v1/ssh", true, true,
       org},
      {"GetSSHKey", [this, x] { return Send(c().SshAPI.GetSSHKey(x, "i")); }, "GET /api/v1/ssh/i", false, true, org},
      {"DeleteSSHKey", [this, x] { return Send(c().SshAPI.DeleteSSHKey(x, "i")); }, "DELETE /api/v1/ssh/i", false, true,
       org},
      {"DownloadSSHKey", [this, x] { return Send(c().SshAPI.DownloadSSHKey(x, "i").XOrgID("o").Part("public")); },
       "GET /api/v1/ssh/i/download?part=public", false, true, org},
      {"ListLabels", [this, x] { return Send(c().LabelsAPI.ListLabels(x)); }, "GET /api/v1/labels", false, true, org},
      {"CreateLabel", [this, x] { return Send(c().LabelsAPI.CreateLabel(x).Body({})); }, "POST /api/v1/labels", true,
       true, org},
      {"GetLabel", [this, x] { return Send(c().LabelsAPI.GetLabel(x, "i")); }, "GET /api/v1/labels/i", false, true,
       org},
      {"UpdateLabel", [this, x] { return Send(c().LabelsAPI.UpdateLabel(x, "i").Body({})); }, "PATCH /api/v1/labels/i",
       true, true, org},
      {"DeleteLabel", [this, x] { return Send(c().LabelsAPI.DeleteLabel(x, "i")); }, "DELETE /api/v1/labels/i", false,
       true, org},
      {"ListAnnotations", [this, x] { return Send(c().AnnotationsAPI.ListAnnotations(x)); }, "GET /api/v1/annotations",
       false, true, org},
      {"CreateAnnotation", [this, x] { return Send(c().AnnotationsAPI.CreateAnnotation(x).Body({})); },
       "POST /api/v1/annotations", true, true, org},
      {"GetAnnotation", [this, x] { return Send(c().AnnotationsAPI.GetAnnotation(x, "i")); },
       "GET /api/v1/annotations/i", false, true, org},
      {"UpdateAnnotation", [this, x] { return Send(c().AnnotationsAPI.UpdateAnnotation(x, "i").Body({})); },
       "PATCH /api/v1/annotations/i", true, true, org},
      {"DeleteAnnotation", [this, x] { return Send(c().AnnotationsAPI.DeleteAnnotation(x, "i")); },
       "DELETE /api/v1/annotations/i", false, true, org},
      {"ListTaints", [this, x] { return Send(c().TaintsAPI.ListTaints(x)); }, "GET /api/v1/taints", false, true, org},
      {"CreateTaint", [this, x] { return Send(c().TaintsAPI.CreateTaint(x).Body({})); }, "POST /api/v1/taints", true,
       true, org},
      {"GetTaint", [this, x] { return Send(c().TaintsAPI.GetTaint(x, "i")); }, "GET /api/v1/taints/i", false, true,
       org},
      {"UpdateTaint", [this, x] { return Send(c().TaintsAPI.UpdateTaint(x, "i").Body({})); }, "PATCH /api/v1/taints/i",
       true, true, org},
      {"DeleteTaint", [this, x] { return Send(c().TaintsAPI.DeleteTaint(x, "i")); }, "DELETE /api/v1/taints/i", false,
       true, org},
      {"ListMyOrgs", [this, x] { return Send(c().OrgsAPI.ListMyOrgs(x)); }, "GET /api/v1/orgs", false, true, bearer},
      {"CreateOrg", [this, x] { return Send(c().OrgsAPI.CreateOrg(x).Body({})); }, "POST /api/v1/orgs", true, true,
       bearer},
      {"GetOrg", [this, x] { return Send(c().OrgsAPI.GetOrg(x, "o")); }, "GET /api/v1/orgs/o", false, true, bearer},
      {"UpdateOrg", [this, x] { return Send(c().OrgsAPI.UpdateOrg(x, "o").Body({})); }, "PATCH /api/v1/orgs/o", true,
       true, bearer},
      {"DeleteOrg", [this, x] { return Send(c().OrgsAPI.DeleteOrg(x, "o")); }, "DELETE /api/v1/orgs/o", false, true,
       bearer},
      {"ListMembers", [this, x] { return Send(c().OrgsAPI.ListMembers(x, "o")); }, "GET /api/v1/orgs/o/members", false,
       true, bearer},
      {"AddOrUpdateMember", [this, x] { return Send(c().OrgsAPI.AddOrUpdateMember(x, "o").Body({})); },
       "POST /api/v1/orgs/o/members", true, true, bearer},
      {"RemoveMember", [this, x] { return Send(c().OrgsAPI.RemoveMember(x, "o", "u/1")); },
       "DELETE /api/v1/orgs/o/members/u%2F1", false, true, bearer},
      {"ListOrgKeys", [this, x] { return Send(c().OrgsAPI.ListOrgKeys(x, "o")); }, "GET /api/v1/orgs/o/api-keys", false,
       true, bearer},
      {"CreateOrgKey", [this, x] { return Send(c().OrgsAPI.CreateOrgKey(x, "o").Body({})); },
       "POST /api/v1/orgs/o/api-keys", true, true, bearer},
      {"DeleteOrgKey", [this, x] { return Send(c().OrgsAPI.DeleteOrgKey(x, "o", "k 1")); },
       "DELETE /api/v1/orgs/o/api-keys/k%201", false, true, bearer},
      {"GetMe", [this, x] { return Send(c().MeAPI.GetMe(x)); }, "GET /api/v1/me", false, true, me},
      {"UpdateMe", [this, x] { return Send(c().MeAPI.UpdateMe(x).Body({})); }, "PATCH /api/v1/me", true, true, me},
      {"ListUserAPIKeys", [this, x] { return Send(c().MeAPIKeysAPI.ListUserAPIKeys(x)); }, "GET /api/v1/me/api-keys",
       false, true, me},
      {"CreateUserAPIKey", [this, x] { return Send(c().MeAPIKeysAPI.CreateUserAPIKey(x).Body({})); },
       "POST /api/v1/me/api-keys", true, true, me},
      {"DeleteUserAPIKey", [this, x] { return Send(c().MeAPIKeysAPI.DeleteUserAPIKey(x, "k")); },
       "DELETE /api/v1/me/api-keys/k", false, false, bearer},
      {"AuthStart", [this, x] { return Send(c().AuthAPI.AuthStart(x, "git hub")); },
       "POST /api/v1/auth/git%20hub/start", false, true, none},
      {"AuthCallback", [this, x] { return Send(c().AuthAPI.AuthCallback(x, "github")); },
       "GET /api/v1/auth/github/callback", false, true, none},
      {"Refresh", [this, x] { return Send(c().AuthAPI.Refresh(x).Body({})); }, "POST /api/v1/auth/refresh", true, true,
       none},
      {"Logout", [this, x] { return Send(c().AuthAPI.Logout(x).Body({})); }, "POST /api/v1/auth/logout", true, false,
       none},
      {"GetJWKS", [this, x] { return Send(c().AuthAPI.GetJWKS(x)); }, "GET /api/v1/.well-known/jwks.json", false, true,
       none},
      {"HealthCheckOperationId", [this, x] { return Send(c().HealthAPI.HealthCheckOperationId(x)); },
       "GET /api/v1/healthz", false, true, none},
      {"AdminListDuvoreJobs", [this, x] { return Send(c().DuvoreAdminAPI.AdminListDuvoreJobs(x)); },
       "GET /api/v1/admin/duvore/jobs?page=1&page_size=25", false, true, bearer},
      {"AdminEnqueueDuvoreJob",
       [this, x] { return Send(c().DuvoreAdminAPI.AdminEnqueueDuvoreJob(x).Body(FreeFormObject::object())); },
       "POST /api/v1/admin/duvore/jobs", true, true, bearer},
      {"AdminCancelDuvoreJob", [this, x] { return Send(c().DuvoreAdminAPI.AdminCancelDuvoreJob(x, "j")); },
       "POST /api/v1/admin/duvore/jobs/j/cancel", false, true, bearer},
      {"AdminRetryDuvoreJob", [this, x] { return Send(c().DuvoreAdminAPI.AdminRetryDuvoreJob(x, "j")); },
       "POST /api/v1/admin/duvore/jobs/j/retry", false, true, bearer},
      {"AdminListDuvoreQueues", [this, x] { return Send(c().DuvoreAdminAPI.AdminListDuvoreQueues(x)); },
       "GET /api/v1/admin/duvore/queues", false, true, bearer},
  };
}

TEST_F(ApiAreasTest, EveryOperationOnTheWire) {
  const std::vector<OperationCase> cases = EveryOperation(AllKeys());
  // Five areas of five organisation-scoped operations make 25; 11 for organisations, 2 for the
  // current user, 3 for that user's keys, 5 for sign-in, 1 for health and 5 for the admin jobs
  // bring it to 52. A row lost by accident shows up here.
  EXPECT_EQ(cases.size(), 52u);
  const std::vector<std::string> all = {"X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET", "Authorization"};
  for (const OperationCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t before = server_.RequestCount();
    Error err = k.run();
    // No answer is queued, so the server's default answer has to satisfy each operation, whatever
    // type its result has.
    ASSERT_THAT(err, IsOk());
    // Exactly one more request: the call was neither refused before sending nor sent twice. It
    // also makes sure that Last belongs to this row and not to the one before.
    ASSERT_EQ(server_.RequestCount(), before + 1);
    const RecordedRequest last = server_.Last();
    EXPECT_EQ(last.method + " " + last.target, k.request_line);
    // A Content-Type without a body would be as wrong as a body without one, so both are compared
    // with the same flag.
    EXPECT_EQ(last.HasHeader("Content-Type"), k.body);
    EXPECT_EQ(!last.body.empty(), k.body);
    if (k.body) {
      EXPECT_EQ(last.Header("Content-Type"), "application/json");
      // An empty model has no members to write, which leaves the braces and the newline that ends
      // a JSON request body.
      EXPECT_EQ(last.body, "{}\n");
    }
    EXPECT_EQ(last.HasHeader("Accept"), k.accept);
    if (k.accept) {
      EXPECT_EQ(last.Header("Accept"), "application/json");
    }
    // No organisation is configured in this test, so the header may come from the one row that
    // sets it by hand. The name is compared as a std::string because == on two const char pointers
    // would compare addresses.
    EXPECT_FALSE(last.HasHeader("X-Org-ID") && k.name != std::string("DownloadSSHKey"));
    // Goes through all four credential headers and not just the wanted ones, so a key sent where
    // it does not belong fails as much as a missing one.
    for (const std::string& header : all) {
      const bool want = std::find(k.credentials.begin(), k.credentials.end(), header) != k.credentials.end();
      EXPECT_EQ(last.HasHeader(header), want) << header;
    }
  }
}

// The configuration's organisation goes with every operation that has the
// organisation header (those of the organisation-scoped areas) and sets none
// of its own, and with no other.
TEST_F(ApiAreasTest, TheConfiguredOrganisationGoesWhereTheHeaderBelongs) {
  // Set after the client was made, and still expected to apply to the calls that follow.
  cfg_->DefaultOrgID = "org-of-the-client";
  // Must stay equal to the list of the same name in EveryOperation, order included, as whole
  // vectors are compared below.
  const std::vector<std::string> org = {"X-ORG-KEY", "X-ORG-SECRET", "Authorization"};
  std::size_t with_header = 0;
  for (const OperationCase& k : EveryOperation(AllKeys())) {
    SCOPED_TRACE(k.name);
    // An Error converts to true when there is one, so false means that the call went through.
    ASSERT_FALSE(k.run()) << "failed";
    const RecordedRequest last = server_.Last();
    const bool org_scoped = k.credentials == org;
    with_header += org_scoped ? 1 : 0;
    EXPECT_EQ(last.HasHeader("X-Org-ID"), org_scoped);
    if (!org_scoped) continue;
    // One header and not two: a value set on the call has to replace the configured one, not
    // travel beside it.
    EXPECT_EQ(last.HeaderCount("X-Org-ID"), 1u);
    // DownloadSSHKey sets its own, which wins.
    EXPECT_EQ(last.Header("X-Org-ID"), k.name == std::string("DownloadSSHKey") ? "o" : "org-of-the-client");
  }
  // Five areas with five operations each. Without this count the loop would also pass if no row
  // were recognised as organisation-scoped.
  EXPECT_EQ(with_header, 25u);

  // DownloadSSHKey must be given an organisation; ListServers need not be, and there too the value
  // set on the call beats the configured one.
  const auto own = c().ServersAPI.ListServers(AllKeys()).XOrgID("org-of-the-call").Execute();
  ASSERT_THAT(own, IsOk());
  EXPECT_EQ(server_.Last().Header("X-Org-ID"), "org-of-the-call");
  EXPECT_EQ(server_.Last().HeaderCount("X-Org-ID"), 1u);
}

// Where the parameter is required, the configuration's organisation stands
// in for it; the next required one is still asked for.
TEST_F(ApiAreasTest, TheConfiguredOrganisationStandsInForARequiredOne) {
  cfg_->DefaultOrgID = "org-of-the-client";
  const Context x = Context::Background();
  // The configuration has filled in xOrgID, so the complaint moves on to the next missing
  // parameter. The check comes before sending, which is why the server has seen nothing yet.
  EXPECT_EQ(c().SshAPI.DownloadSSHKey(x, "i").Execute().error.message(), "part is required and must be specified");
  EXPECT_EQ(server_.RequestCount(), 0u);
  const auto res = c().SshAPI.DownloadSSHKey(x, "i").Part("public").Execute();
  ASSERT_THAT(res, IsOk());
  // The header carries the configured value although XOrgID was not called.
  EXPECT_EQ(server_.Last().Header("X-Org-ID"), "org-of-the-client");
}

// With no organisation configured, xOrgID and part are both asked for. When both are missing the
// error names xOrgID, so a caller who fixes one at a time sees the messages in a fixed order.
TEST_F(ApiAreasTest, RequiredParametersAreCheckedInRecordOrder) {
  struct Case {
    const char* name;
    std::function<ApiResult<std::string>()> run;
    std::string text;
  };
  const Context x = Context::Background();
  const std::vector<Case> cases = {
      {"neither: xOrgID first", [&] { return c().SshAPI.DownloadSSHKey(x, "i").Execute(); },
       "xOrgID is required and must be specified"},
      {"part missing", [&] { return c().SshAPI.DownloadSSHKey(x, "i").XOrgID("o").Execute(); },
       "part is required and must be specified"},
      {"xOrgID missing", [&] { return c().SshAPI.DownloadSSHKey(x, "i").Part("p").Execute(); },
       "xOrgID is required and must be specified"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ApiResult<std::string> res = k.run();
    EXPECT_EQ(res.error.message(), k.text);
    // A plain error with no response tells the caller that the call was refused on this side and
    // not by the server.
    EXPECT_THAT(res.error, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(res.response, nullptr);
  }
  // A body that was not set is reported in the same way as a missing header or query value.
  EXPECT_EQ(c().AuthAPI.Logout(x).Execute().error.message(), "body is required and must be specified");
  EXPECT_EQ(c().DuvoreAdminAPI.AdminEnqueueDuvoreJob(x).Execute().error.message(),
            "body is required and must be specified");
  // Counted once at the end for all the calls above: none of them reached the server.
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(ApiAreasTest, QueryParametersOfTheOtherAreas) {
  struct Case {
    const char* name;
    std::function<Error()> run;
    std::string target;
  };
  const Context x = Context::Background();
  // A reference into the client that the fixture owns, so it stays valid for the whole test.
  const auto& jobs = c().DuvoreAdminAPI;
  // The query is sorted by name, whatever order the setters were called in: Value, Q, Key goes out
  // as key, q, value. An unset filter is left out, but a value set to false or 0 is sent. page and
  // page_size have the defaults 1 and 25 and so appear unasked. Values are not checked, as
  // "Paused" and -1 show, and a space in a query becomes a plus sign, unlike the %20 used in a
  // path.
  const std::vector<Case> cases = {
      {"reveal not set", [&] { return Send(c().SshAPI.GetSSHKey(x, "i")); }, "/api/v1/ssh/i"},
      {"reveal false is sent", [&] { return Send(c().SshAPI.GetSSHKey(x, "i").Reveal(false)); },
       "/api/v1/ssh/i?reveal=false"},
      {"reveal true", [&] { return Send(c().SshAPI.GetSSHKey(x, "i").Reveal(true)); }, "/api/v1/ssh/i?reveal=true"},
      {"label filters sorted", [&] { return Send(c().LabelsAPI.ListLabels(x).Value("v").Q("s").Key("k")); },
       "/api/v1/labels?key=k&q=s&value=v"},
      {"only q", [&] { return Send(c().TaintsAPI.ListTaints(x).Q("a b")); }, "/api/v1/taints?q=a+b"},
      {"page defaults", [&] { return Send(jobs.AdminListDuvoreJobs(x)); },
       "/api/v1/admin/duvore/jobs?page=1&page_size=25"},
      {"page zero is sent", [&] { return Send(jobs.AdminListDuvoreJobs(x).Page(0)); },
       "/api/v1/admin/duvore/jobs?page=0&page_size=25"},
      {"every filter, status unchecked",
       [&] { return Send(jobs.AdminListDuvoreJobs(x).Status("Paused").Queue("default").Q("x").PageSize(-1)); },
       "/api/v1/admin/duvore/jobs?page=1&page_size=-1&q=x&queue=default&status=Paused"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(k.run());
    EXPECT_EQ(server_.Last().target, k.target);
  }
}

TEST_F(ApiAreasTest, FreeFormEnqueueBody) {
  struct Case {
    const char* name;
    FreeFormObject body;
    std::string wire;
  };
  // Sorting reaches nested objects as well: args comes before type, and inside args a comes before
  // b. The inner braces of pairs become an object, not an array of arrays.
  const std::vector<Case> cases = {
      {"empty object", FreeFormObject::object(), "{}\n"},
      {"default-made object is empty", FreeFormObject(), "{}\n"},
      {"members sorted", FreeFormObject{{"type", "sync"}, {"args", {{"b", 2}, {"a", "<x>"}}}},
       "{\"args\":{\"a\":\"\\u003cx\\u003e\",\"b\":2},\"type\":\"sync\"}\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The checks below look at what the server received, so the call itself must succeed first.
    ASSERT_FALSE(Send(c().DuvoreAdminAPI.AdminEnqueueDuvoreJob(Context::Background()).Body(k.body)));
    EXPECT_EQ(server_.Last().body, k.wire);
    EXPECT_EQ(server_.Last().Header("Content-Type"), "application/json");
  }
}

// Sends one error body through different statuses and content types. Whether the caller gets a
// model depends on two things: the operation must have a model for that status, and the content
// type must be one that can be decoded into it.
TEST_F(ApiAreasTest, OrganisationErrorsDecodeIntoUtilsErrorResponse) {
  const std::string body = "{\"code\":\"not_found\",\"message\":\"no such org\"}";
  server_.Enqueue({404, kJson, body});
  auto json = c().OrgsAPI.GetOrg(Context::Background(), "o").Execute();
  ASSERT_TRUE(json.error);
  EXPECT_EQ(json.error.message(), "404 Not Found");
  ASSERT_NE(json.error.AsOpenAPI(), nullptr);
  // any_cast on a pointer gives null for a wrong type where the other form would throw, so the
  // next line can report it as a normal test failure.
  const auto* model = std::any_cast<UtilsErrorResponse>(&json.error.AsOpenAPI()->Model());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetCode(), "not_found");
  EXPECT_EQ(model->GetMessage(), "no such org");
  // The raw text is kept beside the model, for callers who want members that the model does not
  // have.
  EXPECT_EQ(json.error.AsOpenAPI()->Body(), body);

  server_.Enqueue({404, kText, body});
  auto text = c().OrgsAPI.GetOrg(Context::Background(), "o").Execute();
  // The same bytes announced as plain text cannot fill the model, and the message then tells of
  // the decoding and no longer of the status.
  EXPECT_EQ(text.error.message(), "undefined response type");
  EXPECT_FALSE(text.error.AsOpenAPI()->Model().has_value());

  server_.Enqueue({403, kJson, body});
  auto unlisted = c().OrgsAPI.GetOrg(Context::Background(), "o").Execute();
  // GetOrg has no model for 403, so the JSON stays undecoded and the status line is the message.
  EXPECT_EQ(unlisted.error.message(), "403 Forbidden");
  EXPECT_FALSE(unlisted.error.AsOpenAPI()->Model().has_value());

  server_.Enqueue({409, kJson, body});
  auto conflict = c().OrgsAPI.CreateOrg(Context::Background()).Body({}).Execute();
  EXPECT_EQ(conflict.error.message(), "409 Conflict");
  // CreateOrg has a model for 409. The response comes back as well, so the status can be read as a
  // number and not just from the message.
  EXPECT_NE(std::any_cast<UtilsErrorResponse>(&conflict.error.AsOpenAPI()->Model()), nullptr);
  ASSERT_NE(conflict.response, nullptr);
  EXPECT_EQ(conflict.response->status_code, 409);

  server_.Enqueue({401, kJson, ""});
  auto empty = c().OrgsAPI.ListMyOrgs(Context::Background()).Execute();
  // An empty body does not leave the model out: it is there with its defaults, so a caller can
  // read it without a special case.
  const auto* empty_model = std::any_cast<UtilsErrorResponse>(&empty.error.AsOpenAPI()->Model());
  ASSERT_NE(empty_model, nullptr);
  EXPECT_EQ(*empty_model, UtilsErrorResponse());
}

TEST_F(ApiAreasTest, ErrorModelsOfTheOtherAreas) {
  server_.Enqueue({404, kText, "no job"});
  auto cancel = c().DuvoreAdminAPI.AdminCancelDuvoreJob(Context::Background(), "j").Execute();
  ASSERT_NE(cancel.error.AsOpenAPI(), nullptr);
  // Cancelling a job has a plain string as its 404 model, and the body goes into it as it is.
  const auto* text = std::any_cast<std::string>(&cancel.error.AsOpenAPI()->Model());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "no job");

  server_.Enqueue({404, kText, "no job"});
  auto queues = c().DuvoreAdminAPI.AdminListDuvoreQueues(Context::Background()).Execute();
  // The same answer to the queue list stays without a model, which shows that the statuses are
  // listed per operation and not per area.
  EXPECT_EQ(queues.error.message(), "404 Not Found");
  EXPECT_FALSE(queues.error.AsOpenAPI()->Model().has_value());

  // No status is listed for the current user: every error status has no model.
  server_.Enqueue({401, kText, "sign in"});
  auto me = c().MeAPI.GetMe(Context::Background()).Execute();
  EXPECT_EQ(me.error.message(), "401 Unauthorized");
  EXPECT_EQ(me.error.AsOpenAPI()->Body(), "sign in");
  EXPECT_FALSE(me.error.AsOpenAPI()->Model().has_value());
}

// The answer is a success with broken JSON in it. An operation that tried to decode it would
// return an error, so the missing error proves that the body is left alone.
TEST_F(ApiAreasTest, OperationsWithoutResultIgnoreTheBody) {
  struct Case {
    const char* name;
    // The five operations share this type, so the rows return the whole result and the test can
    // look at the response as well.
    std::function<ApiResult<void>()> run;
  };
  const Context x = Context::Background();
  const std::vector<Case> cases = {
      {"Logout", [&] { return c().AuthAPI.Logout(x).Body({}).Execute(); }},
      {"DeleteOrg", [&] { return c().OrgsAPI.DeleteOrg(x, "o").Execute(); }},
      {"RemoveMember", [&] { return c().OrgsAPI.RemoveMember(x, "o", "u").Execute(); }},
      {"DeleteOrgKey", [&] { return c().OrgsAPI.DeleteOrgKey(x, "o", "k").Execute(); }},
      {"DeleteUserAPIKey", [&] { return c().MeAPIKeysAPI.DeleteUserAPIKey(x, "k").Execute(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.Enqueue({202, kJson, "not json {"});
    ApiResult<void> res = k.run();
    EXPECT_THAT(res, IsOk());
    // Even without a result the response is handed over, and its status, 202 and not 200, is the
    // one the server sent.
    ASSERT_NE(res.response, nullptr);
    EXPECT_EQ(res.response->status_code, 202);
  }
}

TEST_F(ApiAreasTest, SuccessAnswersOfTheOtherAreas) {
  server_.Enqueue({200, kJson, "{\"access_token\":\"a\",\"expires_in\":\"3600\"}"});
  auto token = c().AuthAPI.Refresh(Context::Background()).Body({}).Execute();
  // The quoted "3600" makes the decoding fail although the status is 200. The call then reports an
  // error that still carries the whole body, so the caller can see what arrived.
  ASSERT_TRUE(token.error);
  EXPECT_EQ(token.error.AsOpenAPI()->Body(), "{\"access_token\":\"a\",\"expires_in\":\"3600\"}");

  server_.Enqueue(
      {200, kJson, "{\"keys\":[{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"xx\",\"y\":\"yy\",\"kid\":\"1\"}]}"});
  auto jwks = c().AuthAPI.GetJWKS(Context::Background()).Execute();
  ASSERT_THAT(jwks, IsOk());
  ASSERT_TRUE(jwks.result.has_value());
  ASSERT_EQ(jwks.result->GetKeys().size(), 1u);
  auto [text, err] = jwks.result->GetKeys()[0].MarshalJSON();
  // The answer also held crv and y, which the key does not take over. Written out again it has
  // kid, kty and x, sorted by name.
  EXPECT_EQ(text, "{\"kid\":\"1\",\"kty\":\"EC\",\"x\":\"xx\"}");

  server_.Enqueue({200, kJson, "{\"items\":[{\"id\":\"a\",\"status\":\"paused\"}]}"});
  auto page = c().DuvoreAdminAPI.AdminListDuvoreJobs(Context::Background()).Execute();
  // One unknown status inside one list item is enough to make the call return an error. Answers
  // are stricter here than requests, where the filter "Paused" went out unchecked.
  EXPECT_EQ(page.error.message(), "paused is not a valid DtoJobStatus");

  server_.Enqueue({200, kJson, "{\"emails\":[{\"user\":{\"created_at\":\"not a time\"}}]}"});
  auto me = c().MeAPI.GetMe(Context::Background()).Execute();
  // The bad time sits three levels down, in the user of an email entry, and must still surface as
  // the error of the whole call.
  EXPECT_TRUE(me.error);

  server_.Enqueue({200, kJson, "{\"id\":\"u\",\"emails\":[{}],\"organizations\":[{}]}"});
  auto updated = c().MeAPI.UpdateMe(Context::Background()).Body({}).Execute();
  ASSERT_THAT(updated, IsOk());
  auto [user, user_err] = updated.result->MarshalJSON();
  // The emails and organizations of the answer do not come back when the result of UpdateMe is
  // written out, and they cause no error either.
  EXPECT_EQ(user, "{\"id\":\"u\"}");
}

}  // namespace
}  // namespace zoderavi
