#include "internal/provider/frame.h"

#include <any>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/provider.h"
#include "internal/tfplugin/value.h"
#include "tests/support/status_matchers.h"

namespace zoderavi::provider {
namespace {

using testsupport::StatusIs;
HttpResponsePtr Answer(int code, std::string status, std::string body) {
  auto r = std::make_shared<HttpResponse>();
  r->status_code = code;
  r->status = std::move(status);
  r->body = std::move(body);
  return r;
}

// With no response the error's own text is the whole detail. With one, the status and body are
// shown, and the error is added only if the transport failed or stalled while the body was
// arriving. A plain decoding error on a complete answer is left out.
TEST(HttpErrTest, FormatsStatusStatusLineAndBody) {
  struct Case {
    const char* name;
    Error err;
    HttpResponsePtr response;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"no answer: the error's own text", Error::Transport("Get \"http://127.0.0.1:1/servers\": connection refused"),
       nullptr, "Get \"http://127.0.0.1:1/servers\": connection refused"},
      {"forbidden", GenericOpenAPIError("forbidden", "403 Forbidden"), Answer(403, "403 Forbidden", "forbidden"),
       "status=403: 403 Forbidden (body=forbidden)"},
      {"empty body keeps the parentheses", GenericOpenAPIError("", "500 Internal Server Error"),
       Answer(500, "500 Internal Server Error", ""), "status=500: 500 Internal Server Error (body=)"},
      {"the error text is not part of an answer's detail", Error::Plain("decoding failed"),
       Answer(200, "200 OK", "{not json"), "status=200: 200 OK (body={not json)"},
      {"an answer that broke off says why",
       Error::Stalled("ServersAPIService.ListServers: Get \"http://h/servers\": the service sent nothing for 60s "
                      "(stall limit)"),
       Answer(200, "200 OK", "[{\"id"),
       "status=200: 200 OK (body=[{\"id); the answer broke off: ServersAPIService.ListServers: Get "
       "\"http://h/servers\": the service sent nothing for 60s (stall limit)"},
      {"closed mid-body", Error::Transport("Get \"http://h/servers\": unexpected EOF"),
       Answer(500, "500 Internal Server Error", "<ht"),
       "status=500: 500 Internal Server Error (body=<ht); the answer broke off: Get \"http://h/servers\": "
       "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(httpErr(c.err, c.response), c.want);
  }
}

// The cut never splits a UTF-8 character. In the third case the body is limit + 3 bytes and the
// two-byte letter starts at limit - 1, so the cut moves back one byte and 4 bytes are left out:
// the letter and zz. Bytes that form no valid character give no earlier place to stop, so the
// limit itself applies.
TEST(HttpErrTest, QuotesAtMostAFewKilobytesOfABodyAndSaysHowMuchIsLeftOut) {
  const std::size_t limit = kMaxQuotedBodyBytes;
  const std::string a(limit, 'a');
  const std::string e_acute = "\xC3\xA9";      // two bytes
  const std::string key = "\xF0\x9F\x94\x91";  // four bytes
  struct Case {
    const char* name;
    std::string body;
    std::string want_body;  // what stands between "(body=" and the closing parenthesis
  };
  const std::vector<Case> cases = {
      {"exactly the limit: unchanged", a, a},
      {"one byte over", a + "b", a + "... [1 more byte left out]"},
      {"a two-byte letter across the cut stays whole outside", std::string(limit - 1, 'a') + e_acute + "zz",
       std::string(limit - 1, 'a') + "... [4 more bytes left out]"},
      {"a two-byte letter ending at the cut stays inside", std::string(limit - 2, 'a') + e_acute + "zz",
       std::string(limit - 2, 'a') + e_acute + "... [2 more bytes left out]"},
      {"a four-byte sequence across the cut", std::string(limit - 2, 'a') + key + "z",
       std::string(limit - 2, 'a') + "... [5 more bytes left out]"},
      {"bytes that are not UTF-8 are cut at the limit", std::string(limit + 10, '\x80'),
       std::string(limit, '\x80') + "... [10 more bytes left out]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        httpErr(GenericOpenAPIError("", "500 Internal Server Error"), Answer(500, "500 Internal Server Error", c.body)),
        "status=500: 500 Internal Server Error (body=" + c.want_body + ")");
  }
}

TEST(HttpErrTest, AHugeErrorPageBecomesAShortDetail) {
  std::string page = "<html><head><title>502 Bad Gateway</title></head><body>\n";
  while (page.size() < 5 * 1024 * 1024 + 600 * 1024) page += "<p>upstream connect error or disconnect/reset</p>\n";
  const std::string detail = httpErr(GenericOpenAPIError("", "502 Bad Gateway"), Answer(502, "502 Bad Gateway", page));
  // The extra 200 bytes leave room for the status line and the note about what is left out.
  EXPECT_LT(detail.size(), kMaxQuotedBodyBytes + 200);
  EXPECT_TRUE(detail.starts_with("status=502: 502 Bad Gateway (body=<html><head><title>502 Bad Gateway</title>"));
  EXPECT_TRUE(detail.ends_with("... [" + std::to_string(page.size() - kMaxQuotedBodyBytes) + " more bytes left out])"));
}

// The first digit of the third group is the version, where 1 and 4 pass and 0 and 6 do not. The
// first of the fourth group is the variant, where 8 and b pass and c does not. Letter case does
// not matter.
TEST(UuidRxTest, AcceptsVersionedUuidsOnly) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"v4 lower case", "3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c", true},
      {"v4 upper case", "3F2B8C1E-9A4D-4C6E-8B7A-1D2E3F4A5B6C", true},
      {"v1 with variant b", "3f2b8c1e-9a4d-1c6e-bb7a-1d2e3f4a5b6c", true},
      {"version 6", "3f2b8c1e-9a4d-6c6e-8b7a-1d2e3f4a5b6c", false},
      {"version 0", "3f2b8c1e-9a4d-0c6e-8b7a-1d2e3f4a5b6c", false},
      {"variant c", "3f2b8c1e-9a4d-4c6e-cb7a-1d2e3f4a5b6c", false},
      {"in braces", "{3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c}", false},
      {"leading space", " 3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c", false},
      {"trailing text", "3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6cx", false},
      {"trailing newline", "3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6c\n", false},
      {"not hex", "3f2b8c1e-9a4d-4c6e-8b7a-1d2e3f4a5b6g", false},
      {"empty", "", false},
  };
  ASSERT_TRUE(uuidRx().ok());
  // Both accessors must give the same compiled expression, not two equal ones.
  EXPECT_EQ(&uuidRx(), uuidRxShared().get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(re2::RE2::FullMatch(c.text, uuidRx()), c.ok);
    // PartialMatch would find a UUID inside longer text unless the pattern has its own anchors.
    // Expecting the same result as FullMatch proves that it does, even for a trailing newline.
    EXPECT_EQ(re2::RE2::PartialMatch(c.text, uuidRx()), c.ok);
  }
}

// Republishes members of ObjectFrame as public, so the tests can call them and look at the stored
// client directly.
class FrameProbe : public ObjectFrame {
 public:
  using ObjectFrame::client_;
  using ObjectFrame::ConfigureFrom;
  using ObjectFrame::Guard;
};

TEST(ObjectFrameTest, GuardReportsAMissingClient) {
  FrameProbe frame;
  tfplugin::Diagnostics diags;
  EXPECT_FALSE(frame.Guard(diags));
  ASSERT_EQ(diags.items().size(), 1U);
  EXPECT_EQ(diags.items()[0].severity, tfplugin::Diagnostic::Severity::kError);
  EXPECT_EQ(diags.items()[0].summary, "Client not configured");
  EXPECT_EQ(diags.items()[0].detail, "Provider configuration missing");

  // A Client without an API client is as good as none.
  tfplugin::Diagnostics configured;
  frame.ConfigureFrom({std::any(std::make_shared<const Client>())}, configured);
  EXPECT_TRUE(configured.empty());
  tfplugin::Diagnostics again;
  EXPECT_FALSE(frame.Guard(again));
  EXPECT_EQ(again.items().size(), 1U);
}

TEST(ObjectFrameTest, ConfigureTakesTheClientAndIgnoresAbsentData) {
  providerModel model;
  model.Addr = tfplugin::String::Known("http://127.0.0.1:1/api/v1");
  auto [client, diags] = NewClient(model);
  ASSERT_TRUE(diags.empty());

  FrameProbe frame;
  tfplugin::Diagnostics configured;
  frame.ConfigureFrom({}, configured);
  EXPECT_EQ(frame.client_, nullptr);
  frame.ConfigureFrom({std::any(client)}, configured);
  EXPECT_EQ(frame.client_, client);
  // Absent data later (an unconfigured pass) leaves the client in place.
  frame.ConfigureFrom({}, configured);
  EXPECT_EQ(frame.client_, client);
  EXPECT_TRUE(configured.empty());

  tfplugin::Diagnostics guard;
  EXPECT_TRUE(frame.Guard(guard));
  EXPECT_TRUE(guard.empty());
}

// Provider data of another type is a bug in the provider, never a silent
// "not configured": every object type says so, and keeps what it held.
TEST(ObjectFrameTest, ProviderDataOfAnotherTypeIsReported) {
  auto [client, made] =
      NewClient(providerModel{tfplugin::String::Known("http://127.0.0.1:1/api/v1"), {}, {}, {}, {}, {}});
  ASSERT_TRUE(made.empty());
  struct Case {
    const char* name;
    std::any data;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"a number", std::any(42), "int"},
      {"a client that may change", std::any(std::make_shared<Client>()), "std::shared_ptr<zoderavi::provider::Client>"},
      {"the client itself", std::any(Client{}), "zoderavi::provider::Client"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameProbe frame;
    tfplugin::Diagnostics ok;
    frame.ConfigureFrom({std::any(client)}, ok);
    tfplugin::Diagnostics diags;
    frame.ConfigureFrom({c.data}, diags);
    ASSERT_EQ(diags.items().size(), 1U);
    EXPECT_EQ(diags.items()[0].severity, tfplugin::Diagnostic::Severity::kError);
    EXPECT_EQ(diags.items()[0].summary, "Unexpected Configure Type");
    EXPECT_EQ(diags.items()[0].detail, std::string("Expected the provider's client (std::shared_ptr<const Client>), "
                                                   "got ") +
                                           c.type + ". Please report this issue to the provider developers.");
    EXPECT_EQ(frame.client_, client);
  }
}

template <class Configurable, class Factory>
void ExpectEachRefusesOtherData(const std::vector<Factory>& factories) {
  const tfplugin::ConfigureRequest wrong{std::any(std::string("not a client"))};
  for (const Factory& factory : factories) {
    auto instance = factory();
    auto* configurable = dynamic_cast<Configurable*>(instance.get());
    ASSERT_NE(configurable, nullptr);
    tfplugin::ConfigureResponse resp;
    configurable->Configure(tfplugin::CallContext(), wrong, resp);
    ASSERT_EQ(resp.diagnostics.items().size(), 1U);
    EXPECT_EQ(resp.diagnostics.items()[0].summary, "Unexpected Configure Type");
  }
}

// What the framework hands every object type goes through the same check.
TEST(ObjectFrameTest, EveryObjectTypeReportsProviderDataOfAnotherType) {
  ZoderaviProvider provider;
  ExpectEachRefusesOtherData<tfplugin::ResourceWithConfigure>(provider.Resources());
  ExpectEachRefusesOtherData<tfplugin::DataSourceWithConfigure>(provider.DataSources());
  ExpectEachRefusesOtherData<tfplugin::EphemeralResourceWithConfigure>(provider.EphemeralResources());
  ExpectEachRefusesOtherData<tfplugin::ListResourceWithConfigure>(provider.ListResources());
}

TEST(ImportStateByIDTest, WritesTheIdentifierUnchangedAndNothingElse) {
  auto schema = std::make_shared<tfplugin::Schema>();
  // name is required yet must still be null after the import, as only the identifier is known at
  // that point. The attributes are filled in before type() is called below, because the state's
  // type is taken from them.
  schema->attributes = {tfplugin::StringAttribute("id").Computed(), tfplugin::StringAttribute("name").Required()};
  std::shared_ptr<const tfplugin::Schema> frozen = schema;
  tfplugin::ImportStateRequest req{"abc"};
  tfplugin::ImportStateResponse resp;
  // Starts as a null object, so the later check that the state is not null shows that the import
  // created it.
  resp.state = tfplugin::TfObject(frozen, tfplugin::Value::Null(frozen->type()));
  ImportStateByID(req, resp);
  EXPECT_TRUE(resp.diagnostics.empty());
  ASSERT_FALSE(resp.state.IsNull());
  EXPECT_EQ(resp.state.raw().GetAttr("id"), tfplugin::Value::String("abc"));
  EXPECT_TRUE(resp.state.raw().GetAttr("name").IsNull());
}

TEST(RequestContextTest, EndsWhenTheCallIsCancelled) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  tfplugin::CallContext call({stop}, nullptr);
  Context ctx = RequestContext(call);
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  stop->store(true);
  EXPECT_TRUE(ctx.Done());
  EXPECT_THAT(ctx.Err(), StatusIs(Error::Kind::kCanceled));
}

}  // namespace
}  // namespace zoderavi::provider
