// The SSH key, label, annotation and taint areas against a loopback server:
// DownloadSSHKey's required parameters, GetSSHKey's reveal, and the shape the
// three key/value areas share (paths, filters, organisation header, schemes,
// listed and unlisted error statuses).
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

using testsupport::IsOk;
using testsupport::kJsonType;
using testsupport::kTextType;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::StatusIs;
using testsupport::WithoutResult;

// The credential headers of the organisation-scoped schemes, from WithEveryKey().
const std::map<std::string, std::string> kOrgSchemes = {
    {"X-ORG-KEY", "ok-1"}, {"X-ORG-SECRET", "os-1"}, {"Authorization", "Bearer tok-1"}};

class SshLabelsTaintsApiTest : public testsupport::SdkAreaTest {
 protected:
  const SshAPIService& ssh() const { return client_->SshAPI; }
};

TEST_F(SshLabelsTaintsApiTest, DownloadSSHKeyChecksItsRequiredParametersInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> org;
    std::optional<std::string> part;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"neither: the organisation is named first", std::nullopt, std::nullopt,
       "xOrgID is required and must be specified"},
      {"part only", std::nullopt, "public", "xOrgID is required and must be specified"},
      {"organisation only", "org-1", std::nullopt, "part is required and must be specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApiDownloadSSHKeyRequest req = ssh().DownloadSSHKey(Context::Background(), "k1");
    if (c.part) req = req.Part(*c.part);
    if (c.org) req = req.XOrgID(*c.org);
    auto res = req.Execute();
    EXPECT_EQ(res.error.message(), c.error);
    EXPECT_THAT(res.error, StatusIs(Error::Kind::kPlain));
    EXPECT_EQ(res.response, nullptr);
    EXPECT_EQ(res.result, "");
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(SshLabelsTaintsApiTest, DownloadSSHKeyReturnsTheBodyUnchanged) {
  const std::string pem = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n";
  server_.Enqueue({200, kJsonType, pem});  // labelled JSON, yet handed back as it came
  auto res = ssh().DownloadSSHKey(testsupport::WithEveryKey(), "k/1").XOrgID("org-1").Part("private key").Execute();
  ASSERT_THAT(res, IsOk());
  EXPECT_EQ(res.result, pem);
  const RecordedRequest last = server_.Last();
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.target, "/api/v1/ssh/k%2F1/download?part=private+key");
  EXPECT_EQ(last.Header("X-Org-ID"), "org-1");
  EXPECT_EQ(last.Header("Accept"), "application/json");
  EXPECT_EQ(testsupport::CredentialsSent(last), kOrgSchemes);
}

TEST_F(SshLabelsTaintsApiTest, GetSSHKeySendsRevealOnlyWhenSet) {
  struct Case {
    const char* name;
    std::function<ApiGetSSHKeyRequest(ApiGetSSHKeyRequest)> fill;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"no Reveal: no query", [](auto r) { return r; }, "/api/v1/ssh/k1"},
      {"Reveal(true)", [](auto r) { return r.Reveal(true); }, "/api/v1/ssh/k1?reveal=true"},
      {"Reveal(false) is still sent", [](auto r) { return r.Reveal(false); }, "/api/v1/ssh/k1?reveal=false"},
      {"the later value wins", [](auto r) { return r.Reveal(true).Reveal(false); }, "/api/v1/ssh/k1?reveal=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue({200, kJsonType, R"({"id":"k1","public_key":"ssh-ed25519 AAAA"})"});
    auto res = c.fill(ssh().GetSSHKey(Context::Background(), "k1")).Execute();
    ASSERT_THAT(res, IsOk());
    EXPECT_EQ(server_.Last().target, c.target);
    ASSERT_TRUE(res.result.has_value());
    EXPECT_FALSE(res.result->HasPrivateKey());
    EXPECT_EQ(res.result->GetPrivateKey(), "");
  }
}

TEST_F(SshLabelsTaintsApiTest, CreateSSHKeySendsOnlyPresentFields) {
  DtoCreateSSHRequest body;
  body.SetName("deploy");
  body.SetComment("ci@example.com");
  ASSERT_THAT(ssh().CreateSSHKey(Context::Background()).Body(body).Execute(), IsOk());
  EXPECT_EQ(server_.Last().body, "{\"comment\":\"ci@example.com\",\"name\":\"deploy\"}\n");
  body.SetBits(0);
  ASSERT_THAT(ssh().CreateSSHKey(Context::Background()).Body(body).Execute(), IsOk());
  EXPECT_EQ(server_.Last().body, "{\"bits\":0,\"comment\":\"ci@example.com\",\"name\":\"deploy\"}\n");
}

// One key/value area (labels, annotations or taints) seen through its five operations.
struct KeyValueArea {
  const char* name;
  std::string path;
  std::function<ApiResult<void>(const Context&, std::optional<std::string> org)> list;
  std::function<ApiResult<void>(const Context&, std::map<std::string, std::string> filters)> filtered_list;
  std::function<ApiResult<void>(const Context&, std::optional<std::string> org)> create;
  std::function<ApiResult<void>(const Context&, const std::string& id, std::optional<std::string> org)> get;
  std::function<ApiResult<void>(const Context&, const std::string& id, std::optional<std::string> org)> update;
  std::function<ApiResult<void>(const Context&, const std::string& id, std::optional<std::string> org)> remove;
};

template <class R>
R WithOrg(R r, const std::optional<std::string>& org) {
  return org ? r.XOrgID(*org) : r;
}

template <class R>
R WithFilters(R r, const std::map<std::string, std::string>& filters) {
  for (const auto& [name, value] : filters) {
    if (name == "key") r = r.Key(value);
    if (name == "value") r = r.Value(value);
    if (name == "q") r = r.Q(value);
  }
  return r;
}

std::vector<KeyValueArea> Areas(const APIClient& client) {
  const LabelsAPIService& labels = client.LabelsAPI;
  const AnnotationsAPIService& annotations = client.AnnotationsAPI;
  const TaintsAPIService& taints = client.TaintsAPI;
  return {
      {"labels", "/api/v1/labels",
       [&](const Context& c, auto org) { return WithoutResult(WithOrg(labels.ListLabels(c), org).Execute()); },
       [&](const Context& c, auto f) { return WithoutResult(WithFilters(labels.ListLabels(c), f).Execute()); },
       [&](const Context& c, auto org) {
         return WithoutResult(WithOrg(labels.CreateLabel(c).Body(DtoCreateLabelRequest()), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(labels.GetLabel(c, id), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(labels.UpdateLabel(c, id).Body(DtoUpdateLabelRequest()), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(labels.DeleteLabel(c, id), org).Execute());
       }},
      {"annotations", "/api/v1/annotations",
       [&](const Context& c, auto org) {
         return WithoutResult(WithOrg(annotations.ListAnnotations(c), org).Execute());
       },
       [&](const Context& c, auto f) {
         return WithoutResult(WithFilters(annotations.ListAnnotations(c), f).Execute());
       },
       [&](const Context& c, auto org) {
         return WithoutResult(
             WithOrg(annotations.CreateAnnotation(c).Body(DtoCreateAnnotationRequest()), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(annotations.GetAnnotation(c, id), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(
             WithOrg(annotations.UpdateAnnotation(c, id).Body(DtoUpdateAnnotationRequest()), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(annotations.DeleteAnnotation(c, id), org).Execute());
       }},
      {"taints", "/api/v1/taints",
       [&](const Context& c, auto org) { return WithoutResult(WithOrg(taints.ListTaints(c), org).Execute()); },
       [&](const Context& c, auto f) { return WithoutResult(WithFilters(taints.ListTaints(c), f).Execute()); },
       [&](const Context& c, auto org) {
         return WithoutResult(WithOrg(taints.CreateTaint(c).Body(DtoCreateTaintRequest()), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(taints.GetTaint(c, id), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(taints.UpdateTaint(c, id).Body(DtoUpdateTaintRequest()), org).Execute());
       },
       [&](const Context& c, const std::string& id, auto org) {
         return WithoutResult(WithOrg(taints.DeleteTaint(c, id), org).Execute());
       }},
  };
}

TEST_F(SshLabelsTaintsApiTest, KeyValueAreasShareOneRequestShape) {
  for (const KeyValueArea& area : Areas(*client_)) {
    SCOPED_TRACE(area.name);
    struct Op {
      const char* name;
      std::function<ApiResult<void>(const Context&, std::optional<std::string>)> run;
      const char* method;
      std::string target;
      bool body;
    };
    const std::vector<Op> ops = {
        {"list", area.list, "GET", area.path, false},
        {"create", area.create, "POST", area.path, true},
        {"get", [&](const Context& c, auto org) { return area.get(c, "i/1", org); }, "GET", area.path + "/i%2F1",
         false},
        {"update", [&](const Context& c, auto org) { return area.update(c, "i1", org); }, "PATCH", area.path + "/i1",
         true},
        {"delete", [&](const Context& c, auto org) { return area.remove(c, "i1", org); }, "DELETE", area.path + "/i1",
         false},
    };
    for (const Op& op : ops) {
      SCOPED_TRACE(op.name);
      ApiResult<void> out = op.run(testsupport::WithEveryKey(), "org-1");
      ASSERT_THAT(out, IsOk());
      RecordedRequest last = server_.Last();
      EXPECT_EQ(last.method, op.method);
      EXPECT_EQ(last.target, op.target);
      EXPECT_EQ(last.Header("Accept"), "application/json");
      EXPECT_EQ(last.Header("X-Org-ID"), "org-1");
      EXPECT_EQ(testsupport::CredentialsSent(last), kOrgSchemes);  // never ApiKeyAuth
      EXPECT_EQ(last.HasHeader("Content-Type"), op.body);
      EXPECT_EQ(last.body, op.body ? "{}\n" : "");

      ASSERT_THAT(op.run(Context::Background(), std::nullopt), IsOk());
      last = server_.Last();
      EXPECT_FALSE(last.HasHeader("X-Org-ID"));
      EXPECT_TRUE(testsupport::CredentialsSent(last).empty());
    }
  }
}

TEST_F(SshLabelsTaintsApiTest, KeyValueListFiltersAreSortedByName) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> filters;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"all three", {{"value", "v 1"}, {"q", "env"}, {"key", "tier"}}, "?key=tier&q=env&value=v+1"},
      {"empty text is sent", {{"key", ""}}, "?key="},
      {"reserved characters", {{"q", "a=b&c"}}, "?q=a%3Db%26c"},
  };
  for (const KeyValueArea& area : Areas(*client_)) {
    SCOPED_TRACE(area.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_THAT(area.filtered_list(Context::Background(), c.filters), IsOk());
      EXPECT_EQ(server_.Last().target, area.path + c.query);
    }
  }
}

TEST_F(SshLabelsTaintsApiTest, ListedErrorStatusesCarryTheBodyAsText) {
  struct Case {
    const char* name;
    std::function<ApiResult<void>(const KeyValueArea&)> run;
    int status;
    const char* text;
    bool listed;
  };
  const Context ctx = Context::Background();
  const std::vector<Case> cases = {
      {"get 404", [&](const KeyValueArea& a) { return a.get(ctx, "i1", std::nullopt); }, 404, "404 Not Found", true},
      {"update 400", [&](const KeyValueArea& a) { return a.update(ctx, "i1", std::nullopt); }, 400, "400 Bad Request",
       true},
      {"delete 404 is not listed", [&](const KeyValueArea& a) { return a.remove(ctx, "i1", std::nullopt); }, 404,
       "404 Not Found", false},
      {"list 404 is not listed", [&](const KeyValueArea& a) { return a.list(ctx, std::nullopt); }, 404, "404 Not Found",
       false},
      {"create 409 is not listed", [&](const KeyValueArea& a) { return a.create(ctx, std::nullopt); }, 409,
       "409 Conflict", false},
  };
  for (const KeyValueArea& area : Areas(*client_)) {
    SCOPED_TRACE(area.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      server_.Enqueue({c.status, kTextType, "nope"});
      ApiResult<void> out = c.run(area);
      ASSERT_TRUE(out.error);
      EXPECT_EQ(out.error.message(), c.text);
      const GenericOpenAPIError* api_err = out.error.AsOpenAPI();
      ASSERT_NE(api_err, nullptr);
      EXPECT_EQ(api_err->Body(), "nope");
      ASSERT_NE(out.response, nullptr);
      EXPECT_EQ(out.response->status_code, c.status);
      const auto* text = std::any_cast<std::string>(&api_err->Model());
      EXPECT_EQ(text != nullptr, c.listed);
      if (text != nullptr) {
        EXPECT_EQ(*text, "nope");
      }
    }
  }
}

TEST_F(SshLabelsTaintsApiTest, SshErrorStatusesFollowEachOperationsList) {
  server_.Enqueue({404, kTextType, "no such key"});
  auto get = ssh().GetSSHKey(Context::Background(), "k1").Execute();
  ASSERT_NE(get.error.AsOpenAPI(), nullptr);
  EXPECT_EQ(get.error.message(), "404 Not Found");
  const auto* text = std::any_cast<std::string>(&get.error.AsOpenAPI()->Model());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "no such key");

  server_.Enqueue({404, kTextType, "no such key"});
  auto del = ssh().DeleteSSHKey(Context::Background(), "k1").Execute();
  ASSERT_NE(del.error.AsOpenAPI(), nullptr);
  EXPECT_EQ(del.error.message(), "404 Not Found");
  EXPECT_FALSE(del.error.AsOpenAPI()->Model().has_value());
  ASSERT_NE(del.response, nullptr);
  EXPECT_EQ(del.response->status_code, 404);
}

}  // namespace
}  // namespace zoderavi
