// Answers that used to be lost or changed on their way to the caller, each
// through a real operation against the loopback recorder.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::BodyDelivery;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

// The content type goes with each scripted answer because the client picks its decoder by it.
const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};
const std::vector<std::pair<std::string, std::string>> kText = {{"Content-Type", "text/plain"}};

// Gives each test a loopback server of its own and a client pointed at it. The helpers queue one
// answer and then run one operation, so a call gets back the text that the test handed in.
class AnswerFaultsTest : public ::testing::Test {
 protected:
  AnswerFaultsTest() : cfg_(NewConfiguration()) {
    cfg_->SetBaseURL(server_.BaseUrl() + "/api/v1");
    client_ = NewAPIClient(cfg_);
  }

  // Server s1 is fetched whatever the JSON says, so a test varies the answer alone and reads the
  // outcome off the result.
  ApiResult<std::optional<DtoServerResponse>> GetServer(std::string_view json) {
    server_.Enqueue(ScriptedResponse{200, kJson, std::string(json)});
    return client_->ServersAPI.GetServer(Context::Background(), "s1").Execute();
  }
  // The request carries an empty object because the operation refuses to run without a body.
  ApiResult<std::optional<DtoJob>> EnqueueJob(std::string_view json) {
    server_.Enqueue(ScriptedResponse{200, kJson, std::string(json)});
    return client_->DuvoreAdminAPI.AdminEnqueueDuvoreJob(Context::Background()).Body({}).Execute();
  }

  // Declared first and so destroyed last, after the client that talks to it.
  RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
  std::shared_ptr<APIClient> client_;
};

// Every transport keeps a cut-off answer: the test runs on each.
struct TransportKind {
  const char* name;
  // A function and not a finished transport, so nothing is opened while the test parameters are
  // being listed; the fixture calls it once per test.
  std::shared_ptr<const HttpTransport> (*get)();
};
// GoogleTest finds this by the argument's type. Without it a failure would print the struct as raw
// bytes.
void PrintTo(const TransportKind& kind, std::ostream* os) { *os << kind.name; }

class CutOffBodyTest : public AnswerFaultsTest, public ::testing::WithParamInterface<TransportKind> {
 protected:
  // The base constructor has already made the client, so the new transport reaches it through the
  // Configuration that both share.
  CutOffBodyTest() { cfg_->HTTPClient = std::make_shared<HttpClient>(GetParam().get()); }
};

// A body that breaks off after the status line and headers: the answer comes
// back with the error, so that a cut-off 404 is still a 404.
TEST_P(CutOffBodyTest, ReturnsTheAnswerWithTheError) {
  struct Case {
    const char* name;
    ScriptedResponse answer;
    // Bytes of the body sent before it breaks off: 6 of "server s1 not found" leave "server", and
    // 10 of the JSON text leave {"id":"s1" without its closing brace.
    std::size_t cut_after;
    // Picks how the body ends: false for a closed connection, true for a wait that the test ends
    // by cancelling the call.
    bool cancel_while_waiting;
    Error::Kind kind;
    std::string partial;
  };
  const std::vector<Case> cases = {
      {"error answer, connection closed", ScriptedResponse{404, kText, "server s1 not found"}, 6, false,
       Error::Kind::kTransport, "server"},
      {"success answer, connection closed", ScriptedResponse{200, kJson, R"({"id":"s1","hostname":"h1"})"}, 10, false,
       Error::Kind::kTransport, R"({"id":"s1")"},
      {"cancelled while the body arrives", ScriptedResponse{200, kJson, R"({"id":"s1","hostname":"h1"})"}, 10, true,
       Error::Kind::kCanceled, R"({"id":"s1")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer, BodyDelivery{c.cut_after, c.cancel_while_waiting, 0ms});
    auto [ctx, cancel] = Context::Background().WithCancel();
    std::optional<std::thread> canceller;
    // Execute blocks this thread, so the cancel has to come from another one. The 200 ms leave
    // time for the status, the headers and the first bytes to arrive; a cancel before them would
    // leave no answer to keep.
    if (c.cancel_while_waiting) {
      // The init capture makes a copy under the same name, because C++17 does not let a lambda
      // capture a structured binding directly.
      canceller.emplace([cancel = cancel] {
        std::this_thread::sleep_for(200ms);
        cancel();
      });
    }
    const auto res = client_->ServersAPI.GetServer(ctx, "s1").Execute();
    // Joined before the first assertion: an ASSERT that returned early would destroy a thread
    // still joinable, and that ends the program.
    if (canceller) canceller->join();
    ASSERT_TRUE(res.error);
    EXPECT_THAT(res.error, StatusIs(c.kind, StartsWith("Get \"" + server_.BaseUrl() + "/api/v1/servers/s1\": ")));
    // A partial body is kept as raw text in the response but is not offered as a decoded result,
    // even where the status was 200.
    EXPECT_FALSE(res.result.has_value());
    ASSERT_NE(res.response, nullptr);
    EXPECT_EQ(res.response->status_code, c.answer.status);
    EXPECT_EQ(res.response->body, c.partial);
    // The same error matched by kind above also matches by HTTP status here, so a caller can
    // branch on either.
    EXPECT_THAT(res.error, StatusIs(c.answer.status));
    EXPECT_EQ(IsNotFound(res.error), c.answer.status == 404);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, CutOffBodyTest, ::testing::Values(TransportKind{"socket", &SocketTransport}),
                         [](const ::testing::TestParamInfo<TransportKind>& kind) {
                           // GoogleTest accepts letters, digits and underscores in a generated
                           // name, and no name twice, so the names of the transports have to keep
                           // to that.
                           return std::string(kind.param.name);
                         });

// The zero time is 0001-01-01T00:00:00Z, not the start of 1970.
TEST_F(AnswerFaultsTest, AnAbsentTimeStampIsTheZeroTime) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"member missing", R"({"id":"u1"})"},
      {"member null", R"({"id":"u1","created_at":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(ScriptedResponse{200, kJson, c.body});
    const auto res = client_->MeAPI.GetMe(Context::Background()).Execute();
    ASSERT_THAT(res, IsOk());
    ASSERT_TRUE(res.result.has_value());
    // HasCreatedAt is what tells an absent time from a given one; the getter gives the zero time
    // for a missing member and for null alike.
    EXPECT_FALSE(res.result->HasCreatedAt());
    EXPECT_TRUE(res.result->GetCreatedAt().IsZero());
    auto [text, err] = res.result->GetCreatedAt().Format();
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(text, "0001-01-01T00:00:00Z");
  }
  // The same holds without any answer: a default-made Timestamp is the zero time, and the start of
  // 1970 is an ordinary moment that must not pass for "not set".
  EXPECT_EQ(Timestamp{}.Format().first, "0001-01-01T00:00:00Z");
  EXPECT_FALSE(Timestamp::Parse("1970-01-01T00:00:00Z").first.IsZero());
  EXPECT_TRUE(Timestamp::Parse("0001-01-01T00:00:00Z").first.IsZero());
}

// A number beyond double range costs at most the member that holds it.
TEST_F(AnswerFaultsTest, ANumberBeyondDoubleRangeIsIgnoredInUnknownMembers) {
  // A 1 and 400 zeros make 401 digits, far above the 1.8e308 or so that a double can hold, and no
  // exponent gives it away.
  const std::string huge_integer = "1" + std::string(400, '0');
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"exponent", R"({"id":"s1","x":1e400,"hostname":"h1"})"},
      {"negative, capital E", R"({"id":"s1","x":-2.5E+999,"hostname":"h1"})"},
      {"deep inside an unknown member", R"({"id":"s1","x":[1,{"y":1e400}],"hostname":"h1"})"},
      {"an integer of 401 digits", R"({"id":"s1","x":)" + huge_integer + R"(,"hostname":"h1"})"},
      {"far below the smallest double", R"({"id":"s1","x":1e-400,"hostname":"h1"})"},
      {"next to a number the marker could be taken for", R"({"id":"s1","x":1e400,"y":-0e-0000,"hostname":"h1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = GetServer(c.body);
    ASSERT_THAT(res, IsOk());
    ASSERT_TRUE(res.result.has_value());
    // The known members stand on both sides of the odd number, so a decoder that gave up at it
    // would lose the hostname and fail here.
    EXPECT_EQ(res.result->GetId(), "s1");
    EXPECT_EQ(res.result->GetHostname(), "h1");
  }
}

TEST_F(AnswerFaultsTest, ANumberBeyondDoubleRangeInAKnownMemberFailsThatMemberOnly) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // The wording is that of Go's encoding/json. Where a number was wanted, the message quotes the
  // digits as they were sent; for the text and enumeration properties it names just the kind of
  // value.
  const std::vector<Case> cases = {
      {"whole-number property", R"({"id":"j1","attempts":1e400})",
       "json: cannot unmarshal number 1e400 into Go struct field DtoJob.attempts of type int32"},
      {"inside the free-form payload", R"({"id":"j1","payload":{"a":{"b":-1e999}}})",
       "json: cannot unmarshal number -1e999 into Go struct field DtoJob.payload of type float64"},
      {"text property", R"({"id":"j1","queue":1e400})",
       "json: cannot unmarshal number into Go struct field DtoJob.queue of type string"},
      {"enumeration", R"({"id":"j1","status":1e400})", "json: cannot unmarshal number into Go value of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = EnqueueJob(c.body);
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.error.message(), c.error);
    ASSERT_TRUE(res.result.has_value());  // as far as it was decoded
    // The id stands before the bad member and must survive, so the caller gets a partly filled job
    // together with the error.
    EXPECT_EQ(res.result->GetId(), "j1");
  }
  // Inside a text the digits are just text.
  const auto text = EnqueueJob(R"({"id":"j1","queue":"1e400"})");
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(text.result->GetQueue(), "1e400");
}

// A lone surrogate escape is valid JSON; it reads as U+FFFD, as any invalid
// text does.
TEST_F(AnswerFaultsTest, ALoneSurrogateEscapeReadsAsTheReplacementCharacter) {
  struct Case {
    const char* name;
    std::string json_text;  // the hostname as written in the answer
    std::string want;
  };
  const std::vector<Case> cases = {
      {"lone high", R"(\ud800)", "\xEF\xBF\xBD"},
      {"lone low, then text", R"(\udc00x)", "\xEF\xBF\xBDx"},
      {"high before a proper pair", R"(\uD800\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"high before another escape", R"(\ud800\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {"a proper pair stays", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {"an escaped backslash is no escape", R"(\\ud800)", R"(\ud800)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // json_text goes between the quotes as it stands, so the raw strings of the table are exactly
    // what the server sends.
    const auto res = GetServer(R"({"id":"s1","hostname":")" + c.json_text + R"("})");
    ASSERT_THAT(res, IsOk());
    ASSERT_TRUE(res.result.has_value());
    EXPECT_EQ(res.result->GetHostname(), c.want);
  }
  // In a free-form payload too, which the caller can then write out again.
  const auto job = EnqueueJob(R"({"id":"j1","payload":{"note":"a\ud800b"}})");
  ASSERT_THAT(job, IsOk());
  // The literal is split before the b because a hexadecimal escape takes in every hex digit after
  // it, and \xBDb would be read as one number.
  EXPECT_EQ(job.result->GetPayload().dump(),
            "{\"note\":\"a\xEF\xBF\xBD"
            "b\"}");
}

// XML answers get the same repair of bytes that are not UTF-8 as JSON ones.
TEST_F(AnswerFaultsTest, TextThatIsNotUtf8IsRepairedInXmlAnswersToo) {
  // \xff can begin no UTF-8 sequence, and \xc3 opens a two-byte one that the "(" does not
  // continue. Each becomes U+FFFD, and the "(" stays.
  const std::string body = "<DtoJob><id>j\xff</id><payload><note>a\xc3(b</note></payload></DtoJob>";
  for (const char* type : {"application/xml", "application/json"}) {
    SCOPED_TRACE(type);
    // Both texts carry the same values, so the checks after the call can be the same for either
    // content type.
    const std::string answer =
        std::string(type) == "application/xml" ? body : "{\"id\":\"j\xff\",\"payload\":{\"note\":\"a\xc3(b\"}}";
    server_.Enqueue(ScriptedResponse{200, {{"Content-Type", type}}, answer});
    const auto res = client_->DuvoreAdminAPI.AdminEnqueueDuvoreJob(Context::Background()).Body({}).Execute();
    ASSERT_THAT(res, IsOk());
    EXPECT_EQ(res.result->GetId(), "j\xEF\xBF\xBD");
    EXPECT_EQ(res.result->GetPayload().dump(), "{\"note\":\"a\xEF\xBF\xBD(b\"}");
  }
}

// FreeFormObject{} is an empty object wherever a free-form object goes.
TEST_F(AnswerFaultsTest, AnEmptyFreeFormObjectIsWrittenAsAnEmptyObject) {
  DtoJob job;
  job.SetPayload(FreeFormObject{});
  // Empty is not the same as unset: the payload counts as present and is written as {}, neither
  // left out nor null.
  EXPECT_TRUE(job.HasPayload());
  EXPECT_TRUE(job.GetPayload().is_object());
  EXPECT_EQ(job.MarshalJSON().first, R"({"payload":{}})");

  struct Case {
    const char* name;
    // Takes a request and returns it with a body set, so each spelling of the body is compiled
    // against the real Body method.
    std::function<ApiAdminEnqueueDuvoreJobRequest(ApiAdminEnqueueDuvoreJobRequest)> body;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"braces", [](auto r) { return r.Body({}); }, "{}\n"},
      {"default-made", [](auto r) { return r.Body(FreeFormObject()); }, "{}\n"},
      {"with members",
       [](auto r) {
         return r.Body(FreeFormObject{{"b", 2}, {"a", "<x>"}});
       },
       "{\"a\":\"\\u003cx\\u003e\",\"b\":2}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(ScriptedResponse{200, kJson, R"({"id":"j1"})"});
    const auto res = c.body(client_->DuvoreAdminAPI.AdminEnqueueDuvoreJob(Context::Background())).Execute();
    ASSERT_THAT(res, IsOk());
    EXPECT_EQ(server_.Last().body, c.sent);
  }

  // A value that is no object is refused, not sent.
  DtoJob not_object;
  // The setter takes the number 5 without complaint; the refusal comes when the job is written
  // out, in the second half of the returned pair.
  not_object.SetPayload(FreeFormObject(5));
  EXPECT_EQ(not_object.MarshalJSON().second.message(), "json: a free-form object must be a JSON object, not number");
  // Other calls have gone out already, so the count from before is what shows that the refused one
  // did not reach the server.
  const std::size_t before = server_.RequestCount();
  const auto refused =
      client_->DuvoreAdminAPI.AdminEnqueueDuvoreJob(Context::Background()).Body(FreeFormObject::array()).Execute();
  EXPECT_EQ(refused.error.message(), "json: a free-form object must be a JSON object, not array");
  EXPECT_EQ(server_.RequestCount(), before);
}

}  // namespace
}  // namespace zoderavi
