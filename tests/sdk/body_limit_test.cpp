// The answer body limit: an answer longer than the configuration allows ends
// the call with an error that names the operation and the limit, and nothing
// of it is kept; an answer at the limit passes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/raw_http_server.h"
#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
using namespace std::chrono_literals;
using testsupport::RawHttpServer;

// A list answer of exactly `bytes` bytes: [{"id":"xxxx..."}].
std::string ListOf(std::size_t bytes) { return "[{\"id\":\"" + std::string(bytes - 11, 'x') + "\"}]"; }

// Builds a separate client for each call, so limits do not carry over between cases. The base is
// passed without a path, as /api/v1 is added here, and a limit of 0 turns the check off.
std::shared_ptr<APIClient> ClientFor(const std::string& base, std::uint64_t limit) {
  auto cfg = NewConfiguration();
  cfg->SetBaseURL(base + "/api/v1");
  cfg->ResponseBodyLimit = limit;
  cfg->StallTimeout = 5s;
  return NewAPIClient(cfg);
}

// The framing must end each of its header lines with CRLF itself; the CRLF added here is the blank
// line that closes the head.
std::string Head(const std::string& framing) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + framing + "\r\n";
}

TEST(BodyLimitTest, ALongerAnswerFailsNamingTheOperationAndTheLimit) {
  // One byte over the limit of 1024. ListOf spends 11 bytes on the JSON around the id, so this
  // body holds 1014 letters.
  const std::string body = ListOf(1025);
  std::string chunked = Head("Transfer-Encoding: chunked\r\n");
  // Cuts the body into ten chunks of 100 bytes and a last one of 25. Chunk sizes are written in
  // hexadecimal, so they read 64 and 19.
  for (std::size_t at = 0; at < body.size(); at += 100) {
    const std::string piece = body.substr(at, 100);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  // A chunk of size zero ends the body.
  chunked += "0\r\n\r\n";
  // Only the first framing tells the length in advance; with the other two, the excess shows only
  // as the bytes arrive.
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"announced by its length", Head("Content-Length: " + std::to_string(body.size()) + "\r\n") + body},
      {"in chunks", chunked},
      {"until the connection closes", Head("Connection: close\r\n") + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.answer);
    const auto res = ClientFor(server.Url(""), 1024)->ServersAPI.ListServers(Context::Background()).Execute();
    EXPECT_THAT(res.error, StatusIs(Error::Kind::kTooLarge));
    EXPECT_TRUE(IsTooLarge(res.error));
    // The limit is printed in the largest fitting unit, so 1024 reads as 1 KiB.
    EXPECT_EQ(res.error.message(), "ServersAPIService.ListServers: Get \"" + server.Url("/api/v1/servers") +
                                       "\": the answer's body is longer than the limit of 1 KiB");
    EXPECT_EQ(res.response, nullptr);  // nothing of it is kept
    EXPECT_TRUE(res.result.empty());
  }
}

TEST(BodyLimitTest, AnAnnouncedLengthFailsBeforeTheBodyComes) {
  // The head announces 10 GiB and nothing follows: waiting for the body would
  // meet the stall limit (5 s) instead.
  RawHttpServer server(Head("Content-Length: 10737418240\r\n"));
  const auto started = std::chrono::steady_clock::now();
  const auto res = ClientFor(server.Url(""), 1 << 20)->ServersAPI.ListServers(Context::Background()).Execute();
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kTooLarge));
  // Three seconds leaves room for a slow machine yet stays below the stall limit of 5 s, so a
  // client that waited for the body would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(BodyLimitTest, AnAnswerAtTheLimitPassesAndZeroMeansNone) {
  testsupport::RecordingServer server;
  // Exactly 1024 bytes against a limit of 1024: together with the 1025-byte case this fixes the
  // limit as inclusive.
  server.Enqueue({200, {{"Content-Type", "application/json"}}, ListOf(1024)});
  auto at_limit = ClientFor(server.BaseUrl(), 1024)->ServersAPI.ListServers(Context::Background()).Execute();
  ASSERT_THAT(at_limit, IsOk());
  EXPECT_EQ(at_limit.result.size(), 1u);

  // With the limit at 0, a body of 1 MiB passes.
  server.Enqueue({200, {{"Content-Type", "application/json"}}, ListOf(1 << 20)});
  auto unlimited = ClientFor(server.BaseUrl(), 0)->ServersAPI.ListServers(Context::Background()).Execute();
  ASSERT_THAT(unlimited, IsOk());
  EXPECT_EQ(unlimited.result.size(), 1u);
  // A new configuration is not unlimited: it starts at 1 GiB.
  EXPECT_EQ(NewConfiguration()->ResponseBodyLimit, std::uint64_t{1} << 30);
}

// A transport of the caller's own that knows nothing of the limit.
class WholeBodyTransport : public HttpTransport {
 public:
  explicit WholeBodyTransport(std::string body) : body_(std::move(body)) {}
  // Ignores the request and returns the whole body in a fresh response; the empty second member
  // means no error.
  RoundTripResult RoundTrip(HttpRequest) const override {
    auto r = std::make_shared<HttpResponse>();
    r->status_code = 200;
    r->status = "200 OK";
    r->headers.Set("Content-Type", "application/json");
    r->body = body_;
    return {r, {}};
  }

 private:
  std::string body_;
};

// The transport hands over 1001 bytes without complaint, so the error at a limit of 1000 must come
// from the client code above it. The host is never contacted, because the transport makes up the
// answer itself.
TEST(BodyLimitTest, TheLimitHoldsForAnyTransport) {
  auto cfg = NewConfiguration();
  cfg->SetBaseURL("http://service.example/api/v1");
  cfg->ResponseBodyLimit = 1000;
  cfg->HTTPClient = std::make_shared<HttpClient>(std::make_shared<WholeBodyTransport>(ListOf(1001)));
  const auto res = NewAPIClient(cfg)->LabelsAPI.ListLabels(Context::Background()).Execute();
  EXPECT_THAT(res.error, StatusIs(Error::Kind::kTooLarge));
  EXPECT_EQ(res.error.message(),
            "LabelsAPIService.ListLabels: Get \"http://service.example/api/v1/labels\": the answer's body is longer "
            "than the limit of 1000 bytes");
  EXPECT_EQ(res.response, nullptr);
}

// Units with an i count in powers of 1024 and the others in powers of 1000: 64KiB is 65536, while
// 5MB is 5000000. One space before the unit is accepted.
TEST(ByteSizeTest, ParsesWhatUsersWrite) {
  struct Case {
    const char* text;
    std::uint64_t want;
  } cases[] = {
      {"0", 0},         {"1048576", 1048576}, {"512MiB", 512ull << 20}, {"2 GiB", 2ull << 30},
      {"64KiB", 65536}, {"1TiB", 1ull << 40}, {"5MB", 5000000},         {"3kB", 3000},
      {"7B", 7},        {"1GB", 1000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [size, err] = ParseByteSize(c.text);
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(size, c.want);
  }
  // Signs, fractions, lower-case units and a unit without a number are refused. The last two
  // overflow 64 bits: 20000000TiB is about 2.2e19 bytes, above the maximum of about 1.8e19.
  for (const char* text : {"", "-1", "1.5GiB", "5 gib", "10x", "GiB", "20000000TiB", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    auto [size, err] = ParseByteSize(text);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "invalid size \"" + std::string(text) +
                                 "\": want a whole number of bytes, or one with the unit KiB, MiB, GiB, TiB, kB, MB, "
                                 "GB or TB, such as 512MiB");
  }
  // Formatting picks the largest unit that divides the size evenly, so 1.5 MiB becomes 1536 KiB
  // and 1000 stays in bytes.
  EXPECT_EQ(FormatByteSize(1ull << 30), "1 GiB");
  EXPECT_EQ(FormatByteSize(3ull << 19), "1536 KiB");
  EXPECT_EQ(FormatByteSize(1000), "1000 bytes");
  EXPECT_EQ(FormatByteSize(1), "1 byte");
}

}  // namespace
}  // namespace zoderavi
