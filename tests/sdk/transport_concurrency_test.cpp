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

// A burst of calls at once opens a connection each; afterwards the transport
// keeps a host's parallelism's worth of them, and closes those too after a few
// idle seconds, without another call coming: a service holds something for
// every connection kept open.
TEST(SocketTransportPoolTest, KeepsABoundedNumberOfIdleConnectionsAndClosesThemSoon) {
  constexpr int kAtOnce = 40;
  std::atomic<int> arrived{0};
  testsupport::RawHttpServer server([&](const std::string&) {
    // Every call holds its connection until all of them are in.
    ++arrived;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived.load() < kAtOnce && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  const auto transport = SocketTransport();
  std::vector<std::thread> calls;
  std::atomic<int> ok{0};
  for (int i = 0; i < kAtOnce; ++i) {
    calls.emplace_back([&] {
      HttpRequest request;
      request.url = Url::Parse(server.Url("/burst")).first;
      request.ctx = Context::Background().WithTimeout(std::chrono::seconds(20));
      const RoundTripResult result = transport->RoundTrip(request);
      if (!result.error && result.response->status_code == 200) ++ok;
    });
  }
  for (auto& c : calls) c.join();
  ASSERT_EQ(ok.load(), kAtOnce);
  ASSERT_EQ(server.accepted(), kAtOnce);

  auto open_within = [&](int most, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (server.open() > most && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return server.open();
  };
  const int kept = open_within(16, std::chrono::seconds(2));
  EXPECT_LE(kept, 16) << "idle connections kept after the burst";
  EXPECT_GE(kept, 10) << "the next calls would each open a connection again";
  EXPECT_EQ(open_within(0, std::chrono::seconds(8)), 0) << "idle connections still open after 8 s";
}

}  // namespace
}  // namespace zoderavi
