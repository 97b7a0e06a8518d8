#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_http_server.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

// Answers with the request's "X-Call" value and body, so that every caller
// can tell its own answer from another thread's.
std::string Echo(const std::string& request) {
  std::string call;
  if (const auto at = request.find("\r\nX-Call: "); at != std::string::npos) {
    const auto from = at + 10;
    call = request.substr(from, request.find("\r\n", from) - from);
  }
  const std::string body = call + ":" + request.substr(request.find("\r\n\r\n") + 4);
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct TransportKind {
  const char* name;
  std::shared_ptr<const HttpTransport> (*get)();
};
void PrintTo(const TransportKind& kind, std::ostream* os) { *os << kind.name; }

class TransportConcurrencyTest : public ::testing::TestWithParam<TransportKind> {};

INSTANTIATE_TEST_SUITE_P(Transports, TransportConcurrencyTest,
                         ::testing::Values(TransportKind{"socket", &SocketTransport}),
                         [](const ::testing::TestParamInfo<TransportKind>& kind) {
                           return std::string(kind.param.name);
                         });

TEST_P(TransportConcurrencyTest, ManyThreadsShareOneTransport) {
  testsupport::RawHttpServer server(Echo);
  constexpr int kThreads = 8;
  constexpr int kCalls = 25;
  std::atomic<int> correct{0};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  const auto transport = GetParam().get();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        HttpRequest request;
        request.method = "POST";
        request.url = Url::Parse(server.Url("/echo")).first;
        request.headers.Add("X-Call", id);
        request.headers.Add("Content-Type", "text/plain");
        request.body = "body " + id;
        request.has_body = true;
        request.ctx = Context::Background().WithTimeout(std::chrono::seconds(20));
        const RoundTripResult result = transport->RoundTrip(request);
        if (result.error) {
          failures[t] = result.error.message();
        } else if (result.response->status_code == 200 && result.response->body == id + ":body " + id) {
          ++correct;
        } else {
          failures[t] = "unexpected answer " + result.response->status + ": " + result.response->body;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(correct.load(), kThreads * kCalls);
  EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kThreads * kCalls));
  // Connections are pooled: far fewer than one per call.
  EXPECT_LE(server.accepted(), 2 * kThreads);
}

}  // namespace
}  // namespace zoderavi
