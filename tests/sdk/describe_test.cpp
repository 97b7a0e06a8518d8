// Errors described for a person, through real operations against the
// loopback recorder: the operation, the status and the service's reason.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/sdk_area_fixture.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::StatusIs;
using namespace std::chrono_literals;
using testsupport::kJsonType;
using testsupport::kTextType;
using testsupport::ScriptedResponse;

// Adds only a short way to the fixture's client. The table's lambdas call it when they run, so
// they use the client of the current test.
class DescribeTest : public testsupport::SdkAreaTest {
 protected:
  const APIClient& c() const { return *client_; }
};

TEST_F(DescribeTest, NamesTheOperationTheStatusAndTheServicesReason) {
  // One failing call and both of its texts: message() holds the bare status or local error, while
  // Describe() puts the operation in front and, where there is one, the service's reason behind.
  struct Case {
    const char* name;
    ScriptedResponse answer;
    std::function<Error()> run;
    std::string message;  // message() as it always was
    std::string described;
  };
  // This token is sent with the calls and is also the text that one answer echoes back, so the
  // masking in Describe() has a real credential to find.
  const Context ctx = WithBearerToken(Context::Background(), "secret-token");
  // The bodies show how a reason becomes one line: the newline after "hostname is required" is
  // dropped, and in the 502 page the line breaks and double spaces each shrink to one space. An
  // empty body adds no reason and no trailing colon. When a 200 answer cannot be decoded, the
  // status still stands between the operation and the decoding error.
  const std::vector<Case> cases = {
      {"a listed status, the reason in plain text",
       {400, kTextType, "hostname is required\n"},
       [&] { return c().ServersAPI.CreateServer(ctx).Body({}).Execute().error; },
       "400 Bad Request",
       "CreateServer: 400 Bad Request: hostname is required"},
      {"the organisations' error model",
       {404, kJsonType, R"({"code":"not_found","message":"no organisation o-1"})"},
       [&] { return c().OrgsAPI.GetOrg(ctx, "o-1").Execute().error; },
       "404 Not Found",
       "GetOrg: 404 Not Found: no organisation o-1"},
      {"a JSON body's message",
       {409, kJsonType, R"({"error":"taken","message":"the key \"env\" exists"})"},
       [&] { return c().LabelsAPI.CreateLabel(ctx).Body({}).Execute().error; },
       "409 Conflict",
       "CreateLabel: 409 Conflict: the key \"env\" exists"},
      {"an unlisted status with a body",
       {502, kTextType, "<html>\n  <p>upstream  down</p>\n</html>"},
       [&] { return c().ServersAPI.ListServers(ctx).Execute().error; },
       "502 Bad Gateway",
       "ListServers: 502 Bad Gateway: <html> <p>upstream down</p> </html>"},
      {"no reason at all",
       {503, kTextType, ""},
       [&] { return c().ServersAPI.ListServers(ctx).Execute().error; },
       "503 Service Unavailable",
       "ListServers: 503 Service Unavailable"},
      {"a credential echoed back",
       {401, kTextType, "token secret-token has expired"},
       [&] { return c().ServersAPI.GetServer(ctx, "s1").Execute().error; },
       "401 Unauthorized",
       "GetServer: 401 Unauthorized: token [MASKED] has expired"},
      {"an answer that cannot be read",
       {200, kJsonType, R"({"id":)"},
       [&] { return c().ServersAPI.GetServer(ctx, "s1").Execute().error; },
       "unexpected end of JSON input",
       "GetServer: 200 OK: unexpected end of JSON input"},
      {"nothing sent",
       {200, kJsonType, "{}"},
       [&] { return c().ServersAPI.UpdateServer(ctx, "s1").Execute().error; },
       "body is required and must be specified",
       "UpdateServer: body is required and must be specified"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The case that sends no request does not use up its answer, so it has to stay last in the
    // table; a case after it would be given that leftover answer instead of its own.
    server_.Enqueue(k.answer);
    const Error err = k.run();
    EXPECT_EQ(err.message(), k.message);
    EXPECT_EQ(err.Describe(), k.described);
    // Checked for every case, not just the one that echoes the token, because all calls but the
    // local failure are made with that credential in the context.
    EXPECT_THAT(err.Describe(), ::testing::Not(::testing::HasSubstr("secret-token")));
  }
}

TEST_F(DescribeTest, ACallThatGotNoAnswerNamesTheOperation) {
  cfg_->SetBaseURL("http://127.0.0.1:9/api/v1");  // nothing listens on the discard port
  const Error refused = c().ServersAPI.ListServers(Context::Background()).Execute().error;
  ASSERT_THAT(refused, StatusIs(Error::Kind::kTransport));
  // With no answer there is no status or reason to add, so the description is just the operation's
  // name and the transport's own message.
  EXPECT_EQ(refused.Describe(), "ListServers: " + refused.message());
  EXPECT_THAT(refused.Describe(), ::testing::StartsWith("ListServers: Get \"http://127.0.0.1:9/api/v1/servers\": "));

  // A silent service: the stall's text names the operation once.
  cfg_->SetBaseURL(server_.BaseUrl() + "/api/v1");
  // Keeps the test short and also fixes the expected text, which quotes the limit as 200ms.
  cfg_->StallTimeout = 200ms;
  server_.Enqueue(ScriptedResponse{200, kJsonType, "", true});
  const Error stalled = c().ServersAPI.ListServers(Context::Background()).Execute().error;
  // A stall has a kind of its own, so callers can tell a silent service from a connection that
  // could not be made.
  ASSERT_THAT(stalled, StatusIs(Error::Kind::kStalled));
  EXPECT_EQ(stalled.Describe(), "ListServers: Get \"" + server_.BaseUrl() +
                                    "/api/v1/servers\": the service sent nothing for 200ms (stall limit)");
}

// Calls the function directly, without a server. "message" wins over "error" wherever it stands in
// the text, and "detail" wins over "title". A body that is broken JSON, or has no usable text
// member, is returned as it came.
TEST(ReasonOfBodyTest, TakesTheServicesWordsOnOneLine) {
  struct Case {
    const char* name;
    std::string body;
    std::string want;
  };
  // The limit is 300 bytes before the dots. In the last case 299 x and a two-byte character make
  // 301 bytes; cutting at 300 would split that character, so the cut moves back to 299. A byte
  // that is not valid UTF-8 becomes the three bytes of U+FFFD.
  const std::vector<Case> cases = {
      {"plain text", "  not found \n", "not found"},
      {"message", R"({"message":"m","error":"e"})", "m"},
      {"error before message in the text", R"({"error":"e","detail":"d","message":"m"})", "m"},
      {"error alone", R"({"code":7,"error":"e"})", "e"},
      {"detail, then title", R"({"title":"t","detail":"d"})", "d"},
      {"a message that is no text", R"({"message":{"text":"x"}})", R"({"message":{"text":"x"}})"},
      {"no reason member", R"({"code":"x"})", R"({"code":"x"})"},
      {"broken JSON", R"({"message":"m")", R"({"message":"m")"},
      {"bytes that are not UTF-8", "bad \xff byte", "bad \xef\xbf\xbd byte"},
      {"long", std::string(400, 'x'), std::string(300, 'x') + "..."},
      {"long, cut where a character begins", std::string(299, 'x') + "\xc3\xa9", std::string(299, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::ReasonOfBody(c.body), c.want);
  }
}

}  // namespace
}  // namespace zoderavi
