/*
 * Checks how HttpClient follows redirects and hands requests to its transport. The first half
 * sends real requests to two loopback servers that share one set of handlers; these record what
 * arrives, so a test can see the method, body and credential of every hop, and whether a second
 * origin was contacted. The second half swaps in a transport that answers from a list, which makes
 * contexts, large bodies and transport errors testable without a network. Both halves build their
 * requests with MakeRequest.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
// A loopback httplib server on its own thread, stopped by the destructor.
class LoopbackServer {
 public:
  LoopbackServer() {
    // One request per connection, so that stopping never waits for an idle
    // pooled connection to time out.
    server_.set_keep_alive_max_count(1);
    // Binding before the thread starts makes the port known at once, so Url() is right as soon as
    // the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that comes before the accept loop runs would be lost.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every millisecond and gives up after five seconds, so a server that never starts leads
    // to failing tests and not to a hang.
    while (!server_.is_running() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~LoopbackServer() {
    // The order matters: stop() makes the listening call return, and only then can join() finish.
    // A thread still joinable when its object is destroyed would end the program.
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// One request as a server received it; token is the whole Authorization header, or empty if none
// was sent.
struct Seen {
  std::string method;
  std::string path;
  std::string body;
  std::string token;
};

HttpRequest MakeRequest(const std::string& method, const std::string& url, std::string body = "") {
  HttpRequest request;
  request.method = method;
  auto [parsed, err] = Url::Parse(url);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // request.
  EXPECT_THAT(err, IsOk());
  request.url = parsed;
  request.headers.Add("Authorization", "Bearer t0ken");
  // Must come before the move in the next line, after which body can no longer be relied on. An
  // empty text therefore means no body at all.
  request.has_body = !body.empty();
  request.body = std::move(body);
  request.ctx = Context::Background();
  return request;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // Handlers run on the servers' threads, so recording takes the lock. They copy the small record
  // lambda because they are called long after SetUp has returned.
  void SetUp() override {
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mu_);
      seen_.push_back({req.method, req.path, req.body, req.get_header_value("Authorization")});
    };
    // The query of the request chooses the answer: /redirect?code=307&to=/final gives a 307 whose
    // Location is /final.
    auto redirect = [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = std::stoi(req.get_param_value("code"));
      res.set_header("Location", req.get_param_value("to"));
    };
    auto final = [record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content("final " + req.method, "text/plain");
    };
    // Both servers get the same routes and write to the same list, so a redirect wrongly followed
    // to the other origin would succeed there and show up as an extra entry.
    for (auto& s : {&origin_.server(), &other_.server()}) {
      s->Get("/redirect", redirect);
      s->Post("/redirect", redirect);
      s->Patch("/redirect", redirect);
      s->Get("/final", final);
      s->Post("/final", final);
      s->Patch("/final", final);
      s->Get(R"(/loop/(\d+))", [record](const httplib::Request& req, httplib::Response& res) {
        record(req);
        const int n = std::stoi(req.matches[1]);
        res.status = 302;
        // Counts down to /final: /loop/8 passes through 7, 6 and so on to 0, which makes nine
        // redirects and ten requests.
        res.set_header("Location", n == 0 ? std::string("/final") : "/loop/" + std::to_string(n - 1));
      });
    }
  }

  // Returns a copy made under the lock, so a test can go through it while a server thread is still
  // able to append.
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  LoopbackServer origin_;
  LoopbackServer other_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

TEST_F(HttpClientTest, FollowsSameOriginRedirectsWithTheRightMethodAndBody) {
  struct Case {
    const char* name;
    std::string method;
    int code;
    std::string want_method;
    std::string want_body;
  };
  // 301, 302 and 303 turn POST or PATCH into a GET without a body; 307 and 308 repeat the method
  // and the body unchanged.
  const std::vector<Case> cases = {
      {"302 keeps GET", "GET", 302, "GET", ""},
      {"301 turns POST into GET", "POST", 301, "GET", ""},
      {"302 turns PATCH into GET", "PATCH", 302, "GET", ""},
      {"303 turns POST into GET", "POST", 303, "GET", ""},
      {"307 keeps POST and body", "POST", 307, "POST", "{\"a\":1}"},
      {"308 keeps PATCH and body", "PATCH", 308, "PATCH", "{\"a\":1}"},
  };
  const HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list keeps growing over the cases, so each one counts from here: two more entries, the
    // redirect and its target.
    const std::size_t before = seen().size();
    const std::string body = c.method == "GET" ? "" : "{\"a\":1}";
    const RoundTripResult result =
        client.Do(MakeRequest(c.method, origin_.Url("/redirect?code=" + std::to_string(c.code) + "&to=/final"), body));
    ASSERT_THAT(result, IsOk());
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->status_code, 200);
    EXPECT_EQ(result.response->body, "final " + c.want_method);
    const auto all = seen();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all.back().path, "/final");
    EXPECT_EQ(all.back().method, c.want_method);
    EXPECT_EQ(all.back().body, c.want_body);
    // The target has the same origin, so the credential goes along on the second hop.
    EXPECT_EQ(all.back().token, "Bearer t0ken");
  }
}

TEST_F(HttpClientTest, ReturnsCrossOriginRedirectsUnchanged) {
  const HttpClient client;
  // Both servers use the same host, and only the port differs. That is enough to make it another
  // origin.
  const std::string target = other_.Url("/final");
  const RoundTripResult result = client.Do(MakeRequest("GET", origin_.Url("/redirect?code=302&to=" + target)));
  ASSERT_THAT(result, IsOk());
  // The redirect itself is the answer and not an error, so the caller can read Location and decide
  // what to do.
  EXPECT_EQ(result.response->status_code, 302);
  EXPECT_EQ(result.response->headers.Get("Location"), target);
  // The credential never reached the other origin.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].path, "/redirect");
}

TEST_F(HttpClientTest, StopsAfterTenRedirects) {
  const HttpClient client;
  // Nine redirects are followed to the end.
  const RoundTripResult nine = client.Do(MakeRequest("GET", origin_.Url("/loop/8")));
  ASSERT_THAT(nine, IsOk());
  EXPECT_EQ(nine.response->body, "final GET");
  EXPECT_EQ(seen().size(), 10u);

  // The tenth is not.
  const RoundTripResult ten = client.Do(MakeRequest("GET", origin_.Url("/loop/9")));
  ASSERT_TRUE(ten.error);
  // Ten requests went out, from /loop/9 to /loop/0, and each was answered with a redirect. The
  // error names the URL that would have come next, /final, which was never asked for; hence 20
  // recorded requests and not 21.
  EXPECT_EQ(ten.error.message(), "Get \"" + origin_.Url("/final") + "\": stopped after 10 redirects");
  EXPECT_EQ(seen().size(), 20u);
}

TEST_F(HttpClientTest, RedirectWithoutLocationIsTheAnswer) {
  // Without a Location there is nowhere to go, so the 301 is handed back with no error, its status
  // text completed from the code.
  origin_.server().Get("/bare", [](const httplib::Request&, httplib::Response& res) { res.status = 301; });
  const RoundTripResult result = HttpClient().Do(MakeRequest("GET", origin_.Url("/bare")));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->status, "301 Moved Permanently");
}

// A transport of the test's own: answers from a script and records what it got.
class ScriptedTransport : public HttpTransport {
 public:
  explicit ScriptedTransport(std::vector<HttpResponse> answers) : answers_(std::move(answers)) {}
  // The interface makes this const, hence the mutable members. The request is stored first, so the
  // count is already 1 on the first call and the matching answer is at count - 1. Once the script
  // runs out, a transport error is returned, though the request is still recorded.
  RoundTripResult RoundTrip(HttpRequest request) const override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    if (requests_.size() > answers_.size()) return {nullptr, Error::Transport("no more answers")};
    return {std::make_shared<const HttpResponse>(answers_[requests_.size() - 1]), Error()};
  }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  std::vector<HttpResponse> answers_;
  mutable std::mutex mu_;
  mutable std::vector<HttpRequest> requests_;
};

// Builds a redirect without a body. The location is passed on as it stands, so a test can give a
// relative, absolute or malformed one.
HttpResponse Redirect(int code, const std::string& location) {
  HttpResponse r;
  r.status_code = code;
  r.status = std::to_string(code);
  r.headers.Add("Location", location);
  return r;
}

TEST(HttpClientTransportTest, UsesItsTransportWithTheSameContextOnEveryHop) {
  HttpResponse done;
  done.status_code = 200;
  auto transport = std::make_shared<ScriptedTransport>(
      std::vector<HttpResponse>{Redirect(307, "b"), Redirect(308, "https://h:443/c"), done});
  const HttpClient client(transport);
  // The client must hold the very transport it was given, since the test reads the recorded
  // requests from that object.
  EXPECT_EQ(client.transport(), transport);
  auto [ctx, cancel] = Context::Background().WithCancel();
  HttpRequest request = MakeRequest("POST", "https://h/api/a", "x");
  request.ctx = ctx;
  const RoundTripResult result = client.Do(request);
  ASSERT_THAT(result, IsOk());
  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 3u);
  // The relative "b" replaces the last segment of /api/a, which gives /api/b. The second redirect
  // is absolute and is kept as written, port included.
  EXPECT_EQ(requests[1].url.String(), "https://h/api/b");
  EXPECT_EQ(requests[2].url.String(), "https://h:443/c");  // the default port is the same origin
  for (const auto& r : requests) {
    EXPECT_EQ(r.body, "x");
    EXPECT_FALSE(r.ctx.Done());
  }
  // The recorded requests hold copies of the context, and cancelling the original must show in
  // them. This proves that the last hop did not get a fresh context that can no longer be
  // cancelled.
  cancel();
  EXPECT_TRUE(requests[2].ctx.Done());
}

TEST(HttpClientTransportTest, ALongBodyGoesToTheTransportUncopiedAndIsNotSentAgain) {
  HttpResponse done;
  done.status_code = 200;
  // The limit for sending a body again is 1 MiB, 1048576 bytes, and that size is still allowed.
  // With one byte more the 307 is returned as the answer after a single request.
  struct Case {
    const char* name;
    std::size_t body_bytes;
    std::size_t requests;  // sent: the redirect is followed, or comes back as the answer
    int answer;
  } cases[] = {
      {"1 MiB is sent again", std::size_t{1} << 20, 2, 200},
      {"more than 1 MiB is not", (std::size_t{1} << 20) + 1, 1, 307},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<ScriptedTransport>(std::vector<HttpResponse>{Redirect(307, "b"), done});
    const RoundTripResult result =
        HttpClient(transport).Do(MakeRequest("POST", "https://h/api/a", std::string(c.body_bytes, 'x')));
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(result.response->status_code, c.answer);
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), c.requests);
    // Each request that was sent must carry the full body, so neither the first send nor the
    // repeat may cut it short.
    for (const auto& r : requests) EXPECT_EQ(r.body.size(), c.body_bytes);
  }
  // A long body on a redirect that drops it (303) is followed as ever.
  auto transport = std::make_shared<ScriptedTransport>(std::vector<HttpResponse>{Redirect(303, "b"), done});
  const RoundTripResult result =
      HttpClient(transport).Do(MakeRequest("POST", "https://h/api/a", std::string(2 << 20, 'x')));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->status_code, 200);
  // The limit matters only when the body would be repeated. After a 303 the next request is a GET,
  // so even 2 MiB does not stop the redirect.
  ASSERT_EQ(transport->requests().size(), 2u);
  EXPECT_EQ(transport->requests()[1].method, "GET");
}

TEST(HttpClientTransportTest, PassesTransportErrorsThroughAndRefusesBadLocations) {
  // With an empty script the very first request fails, and the error must come back with its kind
  // and text unchanged.
  auto failing = std::make_shared<ScriptedTransport>(std::vector<HttpResponse>{});
  const RoundTripResult failed = HttpClient(failing).Do(MakeRequest("GET", "http://h/x"));
  EXPECT_THAT(failed.error, StatusIs(Error::Kind::kTransport, "no more answers"));

  // The script holds one answer only. Had the client followed the redirect, the error would be "no
  // more answers"; the text expected below shows that it stopped while reading the Location, where
  // %zz is not a valid escape.
  auto bad = std::make_shared<ScriptedTransport>(std::vector<HttpResponse>{Redirect(302, "/a%zz")});
  const RoundTripResult refused = HttpClient(bad).Do(MakeRequest("GET", "http://h/x"));
  EXPECT_EQ(refused.error.message(),
            R"(Get "http://h/x": failed to parse Location header "/a%zz": parse "/a%zz": invalid URL escape "%zz")");
}

}  // namespace
}  // namespace zoderavi
