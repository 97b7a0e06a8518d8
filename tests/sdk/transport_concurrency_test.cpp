#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

TEST(TransportConcurrencyTest, ManyThreadsShareTheDefaultTransport) {
  httplib::Server server;
  server.set_keep_alive_timeout(1);  // stopping waits for idle connections this long
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("X-Call") + ":" + req.body, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });

  constexpr int kThreads = 8;
  constexpr int kCalls = 25;
  std::atomic<int> correct{0};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  const auto transport = DefaultTransport();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        HttpRequest request;
        request.method = "POST";
        request.url = Url::Parse("http://127.0.0.1:" + std::to_string(port) + "/echo").first;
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
  server.stop();
  listener.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(correct.load(), kThreads * kCalls);
}

}  // namespace
}  // namespace zoderavi
