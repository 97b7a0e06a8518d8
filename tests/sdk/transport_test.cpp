#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/status_matchers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_fixtures.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using RawServer = testsupport::RawHttpServer;

HttpRequest MakeRequest(const std::string& method, const std::string& url) {
  HttpRequest request;
  request.method = method;
  auto [parsed, err] = Url::Parse(url);
  EXPECT_THAT(err, IsOk());
  request.url = parsed;
  request.ctx = Context::Background();
  return request;
}

const char kOkAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Reply: yes\r\n\r\nok";

// How soon after a cancellation or deadline the call must have ended. The
// transport looks at the context every 20 ms; the rest is room for a loaded
// two-core machine, where a woken thread can wait hundreds of milliseconds
// for a core. Ignoring the context would take far longer: the 30 s connect
// timeout, or forever for a peer that never answers or reads.
constexpr auto kPromptly = 2s;

// Every transport shows the same behaviour to its callers: the suite runs on each.
struct TransportKind {
  const char* name;
  std::shared_ptr<const HttpTransport> (*get)();
};

void PrintTo(const TransportKind& kind, std::ostream* os) { *os << kind.name; }

class TransportTest : public ::testing::TestWithParam<TransportKind> {
 protected:
  static std::shared_ptr<const HttpTransport> Transport() { return GetParam().get(); }
};

INSTANTIATE_TEST_SUITE_P(Transports, TransportTest, ::testing::Values(TransportKind{"socket", &SocketTransport}),
                         [](const ::testing::TestParamInfo<TransportKind>& kind) {
                           return std::string(kind.param.name);
                         });

TEST(DefaultTransportTest, IsTheSocketTransport) { EXPECT_EQ(DefaultTransport(), SocketTransport()); }

TEST_P(TransportTest, SendsExactlyTheRequestsMethodHeadersAndBody) {
  RawServer server(kOkAnswer);
  struct Case {
    const char* name;
    std::string method;
    bool has_body;
    std::string body;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"get without body", "GET", false, "",
       "GET /x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Org-ID: org\r\nx-lower: v\r\n\r\n"},
      {"patch with body", "PATCH", true, "{\"a\":1}\n",
       "PATCH /x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Org-ID: org\r\nx-lower: v\r\nContent-Type: "
       "application/json\r\n"
       "Content-Length: 8\r\n\r\n{\"a\":1}\n"},
      {"post with empty body", "POST", true, "",
       "POST /x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Org-ID: org\r\nx-lower: v\r\nContent-Type: "
       "application/json\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"delete without body", "DELETE", false, "",
       "DELETE /x?a=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Org-ID: org\r\nx-lower: v\r\n\r\n"},
  };
  const auto transport = Transport();
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = MakeRequest(c.method, server.Url("/x?a=1"));
    request.headers.Add("X-Org-ID", "org");
    request.headers.Add("x-lower", "v");
    if (c.has_body) request.headers.Add("Content-Type", "application/json");
    request.has_body = c.has_body;
    request.body = c.body;
    const RoundTripResult result = transport->RoundTrip(request);
    ASSERT_THAT(result, IsOk());
    ASSERT_TRUE(server.WaitForRequests(++sent));
    std::string want = c.want;
    want.replace(want.find("PORT"), 4, std::to_string(server.port()));
    EXPECT_EQ(server.Requests().back(), want);
  }
}

TEST_P(TransportTest, SendsThePathAsGiven) {
  RawServer server(kOkAnswer);
  const RoundTripResult result =
      Transport()->RoundTrip(MakeRequest("GET", server.Url("/api/servers/../x/./a%2Fb#frag")));
  ASSERT_THAT(result, IsOk());
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests()[0].starts_with("GET /api/servers/../x/./a%2Fb HTTP/1.1\r\n")) << server.Requests()[0];
}

TEST_P(TransportTest, UserInfoBecomesBasicAuthorizationUnlessTheRequestHasOne) {
  RawServer server(kOkAnswer);
  const std::string url = "http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/x";
  ASSERT_THAT(Transport()->RoundTrip(MakeRequest("GET", url)), IsOk());
  HttpRequest own = MakeRequest("GET", url);
  own.headers.Add("Authorization", "Bearer t");
  ASSERT_THAT(Transport()->RoundTrip(own), IsOk());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos) << requests[0];
  EXPECT_NE(requests[1].find("\r\nAuthorization: Bearer t\r\n"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[1].find("Basic"), std::string::npos) << requests[1];
}

TEST_P(TransportTest, AnswerCarriesStatusLineHeadersAndBody) {
  struct Case {
    const char* name;
    std::string answer;
    int code;
    std::string status;
    std::string body;
    std::chrono::milliseconds byte_gap{0};  // how far apart the bytes come, when one at a time
  };
  const std::vector<Case> cases = {
      {"reason from the wire", "HTTP/1.1 404 Nothing Here\r\nContent-Length: 9\r\nX-Reply: yes\r\n\r\nnot found", 404,
       "404 Nothing Here", "not found"},
      {"no reason on the wire", "HTTP/1.1 503\r\nContent-Length: 0\r\nX-Reply: yes\r\n\r\n", 503,
       "503 Service Unavailable", ""},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Reply: yes\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 200,
       "200 OK", "abcde"},
      {"chunked body, a byte at a time",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Reply: yes\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200, "200 OK",
       "abc", 1ms},
      // The parser's state after a last chunk that is also the first differs
      // from the state after one that follows data.
      {"only the last chunk and a trailer, a byte at a time",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Reply: yes\r\n\r\n0\r\nX-Sum: ab\r\n\r\n", 200, "200 OK", "",
       1ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer, c.byte_gap);
    const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", server.Url("/")));
    ASSERT_THAT(result, IsOk());
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->status_code, c.code);
    EXPECT_EQ(result.response->status, c.status);
    EXPECT_EQ(result.response->proto, "HTTP/1.1");
    EXPECT_EQ(result.response->headers.Get("x-reply"), "yes");
    EXPECT_EQ(result.response->body, c.body);
  }
}

// A Content-Length of terabytes with a body that never comes takes no room
// for what was announced: the call ends when the body stalls.
TEST_P(TransportTest, AForgedContentLengthReservesNothingAndStalls) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\nX-Reply: yes\r\n\r\nok");
  HttpRequest request = MakeRequest("GET", server.Url("/"));
  request.stall_limit = 300ms;
  const RoundTripResult result = Transport()->RoundTrip(request);
  ASSERT_TRUE(result.error);
  EXPECT_THAT(result.error, StatusIs(Error::Kind::kStalled));
}

TEST_P(TransportTest, ReusesOneConnectionForSequentialCalls) {
  RawServer server(kOkAnswer);
  for (int i = 0; i < 5; ++i) {
    const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", server.Url("/r")));
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(result.response->body, "ok");
  }
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(server.accepted(), 1);
}

TEST_P(TransportTest, CancellationEndsAnUnansweredRequestPromptly) {
  struct Case {
    const char* name;
    bool by_deadline;
    Error::Kind kind;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"cancel", false, Error::Kind::kCanceled, "context canceled"},
      {"deadline", true, Error::Kind::kDeadlineExceeded, "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server("");  // takes the request and never answers
    HttpRequest request = MakeRequest("Get", server.Url("/hang"));
    request.method = "GET";
    std::optional<std::thread> canceller;
    Clock::time_point stop_at;
    if (c.by_deadline) {
      stop_at = Clock::now() + 100ms;
      request.ctx = Context::Background().WithDeadline(stop_at);
    } else {
      auto [ctx, cancel] = Context::Background().WithCancel();
      request.ctx = ctx;
      canceller.emplace([&server, &stop_at, cancel = cancel] {
        server.WaitForRequests(1);  // cancel while waiting for the answer
        stop_at = Clock::now();
        cancel();
      });
    }
    const RoundTripResult result = Transport()->RoundTrip(request);
    const auto ended = Clock::now();
    if (canceller) canceller->join();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(result.response);
    EXPECT_THAT(result.error, StatusIs(c.kind, "Get \"" + server.Url("/hang") + "\": " + c.reason));
    EXPECT_LT(ended - stop_at, kPromptly);
  }
}

// A loopback socket that listens but never accepts. With `fill` connections
// queued on a zero backlog, further connection attempts stay in the handshake.
class IdleListener {
 public:
  IdleListener(int backlog, int fill) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, backlog) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < fill; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(fd);
    }
  }
  ~IdleListener() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  IdleListener(const IdleListener&) = delete;
  IdleListener& operator=(const IdleListener&) = delete;
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST_P(TransportTest, CancellationEndsConnectingAndSendingPromptly) {
  struct Case {
    const char* name;
    int backlog;
    int fill;
    std::size_t body_size;
  };
  const std::vector<Case> cases = {
      {"connecting", 0, 3, 0},
      // More than the socket buffers on both sides hold, so sending stalls.
      {"sending", 16, 0, 64u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleListener listener(c.backlog, c.fill);
    HttpRequest request = MakeRequest("POST", listener.Url("/x"));
    request.has_body = true;
    request.body.assign(c.body_size, 'x');
    auto [ctx, cancel] = Context::Background().WithCancel();
    request.ctx = ctx;
    const auto started = Clock::now();
    Clock::time_point cancelled_at;
    std::thread canceller([&cancelled_at, cancel = cancel] {
      std::this_thread::sleep_for(100ms);
      cancelled_at = Clock::now();
      cancel();
    });
    const RoundTripResult result = Transport()->RoundTrip(request);
    const auto ended = Clock::now();
    canceller.join();
    EXPECT_THAT(result.error,
                StatusIs(Error::Kind::kCanceled, "Post \"" + listener.Url("/x") + "\": context canceled"));
    EXPECT_GE(ended - started, 100ms);
    EXPECT_LT(ended - cancelled_at, kPromptly);
  }
}

TEST_P(TransportTest, AnAlreadyCancelledContextSendsNothing) {
  RawServer server(kOkAnswer);
  HttpRequest request = MakeRequest("POST", server.Url("/x"));
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  request.ctx = ctx;
  const RoundTripResult result = Transport()->RoundTrip(request);
  EXPECT_THAT(result.error, StatusIs(Error::Kind::kCanceled, "Post \"" + server.Url("/x") + "\": context canceled"));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.accepted(), 0);
}

TEST_P(TransportTest, RefusedConnectionNamesMethodAndUrlButNoPassword) {
  const RoundTripResult result = Transport()->RoundTrip(MakeRequest("DELETE", "http://admin:s3cret@127.0.0.1:1/x"));
  EXPECT_FALSE(result.response);
  EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport));
  const std::string prefix = "Delete \"http://admin:xxxxx@127.0.0.1:1/x\": ";
  ASSERT_GT(result.error.message().size(), prefix.size());
  EXPECT_EQ(result.error.message().substr(0, prefix.size()), prefix);
  EXPECT_EQ(result.error.message().find("s3cret"), std::string::npos);
}

TEST_P(TransportTest, RefusesRequestsItCannotSendWithoutSending) {
  RawServer server(kOkAnswer);
  const std::string url = server.Url("/x");
  struct Case {
    const char* name;
    std::string method;
    std::string url;
    std::string header_name;
    std::string header_value;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no scheme", "GET", "/servers", "A", "1", R"(Get "/servers": unsupported protocol scheme "")"},
      {"other scheme", "GET", "ftp://127.0.0.1/x", "A", "1",
       R"(Get "ftp://127.0.0.1/x": unsupported protocol scheme "ftp")"},
      {"no host", "PATCH", "http:///x", "A", "1", R"(Patch "http:///x": http: no Host in request URL)"},
      {"bad method", "GE T", url, "A", "1", "Ge t \"" + url + R"(": net/http: invalid method "GE T")"},
      {"line break in value", "GET", url, "X-Token", "s3cret\r\nX-Injected: 1",
       "Get \"" + url + R"(": net/http: invalid header field value for "X-Token")"},
      {"bad header name", "GET", url, "Bad Name", "1",
       "Get \"" + url + R"(": net/http: invalid header field name "Bad Name")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = MakeRequest(c.method, c.url);
    request.headers.Add(c.header_name, c.header_value);
    const RoundTripResult result = Transport()->RoundTrip(request);
    EXPECT_FALSE(result.response);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error.message(), c.want);
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.accepted(), 0);
}

using testsupport::ScopedEnv;

TEST_P(TransportTest, HonoursTheProxyFromTheEnvironment) {
  RawServer proxy(kOkAnswer);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  // The name is never resolved: the proxy is asked for it.
  const RoundTripResult result =
      Transport()->RoundTrip(MakeRequest("GET", "http://api.zoderavi.invalid/api/v1/servers?x=1"));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->body, "ok");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests()[0].starts_with("GET http://api.zoderavi.invalid/api/v1/servers?x=1 HTTP/1.1\r\n"))
      << proxy.Requests()[0];
}

TEST_P(TransportTest, DoesNotFollowRedirectsItself) {
  RawServer server("HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 0\r\n\r\n");
  const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", server.Url("/from")));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->status, "302 Found");
  EXPECT_EQ(result.response->headers.Get("Location"), "/to");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_P(TransportTest, AnswerThatClosesTheConnectionIsNotReused) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  for (int i = 0; i < 3; ++i) {
    const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", server.Url("/r")));
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(result.response->body, "ok");
  }
  EXPECT_EQ(server.accepted(), 3);
}

TEST_P(TransportTest, NoProxyNamesHostsThatAreReachedDirectly) {
  RawServer proxy(kOkAnswer);
  RawServer server(kOkAnswer);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv http_proxy("http_proxy", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", "example.test, 127.0.0.1");
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", server.Url("/direct")));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests().size(), 0u);
}

// The test authority's root is the trust store of this test process
// (SSL_CERT_FILE), set once before any TLS connection is made.
struct Pki {
  testsupport::TestAuthority trusted{"zoderavi test root"};
  testsupport::TestAuthority stranger{"some other root"};
  testsupport::TempDir files;
  std::string trust_file;
  Pki() {
    trust_file = files.Write("roots.pem", trusted.root().cert_pem);
    setenv("SSL_CERT_FILE", trust_file.c_str(), 1);
    unsetenv("SSL_CERT_DIR");
  }
};
const Pki& TestPki() {
  static const Pki pki;
  return pki;
}

TEST_P(TransportTest, TlsIsVerifiedAgainstTheTrustStoreAndTheServersName) {
  const Pki& pki = TestPki();
  ScopedEnv no_https_proxy("https_proxy", nullptr);
  ScopedEnv no_https_proxy_upper("HTTPS_PROXY", nullptr);
  ScopedEnv no_all_proxy("ALL_PROXY", nullptr);
  ScopedEnv no_all_proxy_lower("all_proxy", nullptr);
  testsupport::HttpsServer good(pki.trusted.Issue({"DNS:localhost", "IP:127.0.0.1"}));
  testsupport::HttpsServer foreign(pki.stranger.Issue({"DNS:localhost", "IP:127.0.0.1"}));
  testsupport::HttpsServer misnamed(pki.trusted.Issue({"DNS:other.test"}));
  struct Case {
    const char* name;
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"trusted, by name", "https://localhost:" + std::to_string(good.port()) + "/x", true},
      {"trusted, by address", "https://127.0.0.1:" + std::to_string(good.port()) + "/x", true},
      {"issued by a root not trusted", "https://localhost:" + std::to_string(foreign.port()) + "/x", false},
      {"issued for another name", "https://localhost:" + std::to_string(misnamed.port()) + "/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", c.url));
    if (c.accepted) {
      ASSERT_THAT(result, IsOk());
      EXPECT_EQ(result.response->status_code, 200);
      EXPECT_EQ(result.response->body, "ok");
    } else {
      EXPECT_FALSE(result.response);
      EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport));
      EXPECT_NE(result.error.message().find("certificate"), std::string::npos) << result.error.message();
      EXPECT_EQ(result.error.message().rfind("Get \"" + c.url + "\": ", 0), 0u) << result.error.message();
    }
  }
}

TEST_P(TransportTest, HttpsGoesThroughATunnelOfTheProxy) {
  const Pki& pki = TestPki();
  testsupport::HttpsServer server(pki.trusted.Issue({"DNS:localhost"}));
  testsupport::ConnectProxy proxy;
  ScopedEnv https_proxy("https_proxy", proxy.Url().c_str());
  ScopedEnv https_proxy_upper("HTTPS_PROXY", nullptr);
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  const std::string authority = "localhost:" + std::to_string(server.port());
  const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", "https://" + authority + "/x"));
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->body, "ok");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0], "CONNECT " + authority + " HTTP/1.1");
}

TEST_P(TransportTest, AProxyThatRefusesTheTunnelIsAnError) {
  RawServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  ScopedEnv https_proxy("https_proxy", proxy_url.c_str());
  ScopedEnv https_proxy_upper("HTTPS_PROXY", nullptr);
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", "https://api.zoderavi.invalid/x"));
  EXPECT_FALSE(result.response);
  EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport));
  EXPECT_NE(result.error.message().find("403"), std::string::npos) << result.error.message();
  ASSERT_GE(proxy.Requests().size(), 1u);
  EXPECT_TRUE(proxy.Requests()[0].starts_with("CONNECT api.zoderavi.invalid:443 HTTP/1.1\r\n")) << proxy.Requests()[0];
}

// Takes one connection, reads the request's head and answers at once,
// without reading any body (as a server refuses a body too large); then it
// closes, either after a while or at once (which resets the connection when
// a body it never read is still coming).
class OneAnswerServer {
 public:
  // With `identity`, over TLS.
  OneAnswerServer(std::string answer, bool close_at_once, const testsupport::KeyAndCertificate* identity) {
    if (identity != nullptr) {
      tls_ = SSL_CTX_new(TLS_server_method());
      const testsupport::TempDir files;  // read here, not needed after
      const std::string cert = files.Write("early.pem", identity->cert_pem);
      const std::string key = files.Write("early.key", identity->key_pem);
      if (SSL_CTX_use_certificate_file(tls_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ADD_FAILURE() << "the TLS server cannot use its certificate";
      }
    }
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, answer = std::move(answer), close_at_once] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      // The answer leaves at once, not held back behind the unacknowledged
      // TLS records before it, which closing at once would throw away.
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL* ssl = nullptr;
      if (tls_ != nullptr) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) ADD_FAILURE() << "TLS handshake failed";
      }
      auto get = [&](char& c) { return ssl != nullptr ? SSL_read(ssl, &c, 1) == 1 : read(fd, &c, 1) == 1; };
      auto put = [&](const std::string& bytes) {
        return ssl != nullptr ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0
                              : write(fd, bytes.data(), bytes.size()) >= 0;
      };
      std::string head;
      char c = 0;
      while (!head.ends_with("\r\n\r\n") && get(c)) head += c;
      if (!put(answer)) ADD_FAILURE() << "cannot answer";
      // Long after the client has filled the socket buffers and waits for room.
      if (!close_at_once) std::this_thread::sleep_for(300ms);
      if (ssl != nullptr) SSL_free(ssl);
      close(fd);
    });
  }
  ~OneAnswerServer() {
    thread_.join();
    close(listener_);
    if (tls_ != nullptr) SSL_CTX_free(tls_);
  }
  OneAnswerServer(const OneAnswerServer&) = delete;
  OneAnswerServer& operator=(const OneAnswerServer&) = delete;
  std::string Url(const std::string& path) const {
    return (tls_ != nullptr ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
  }

 private:
  SSL_CTX* tls_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_P(TransportTest, AnAnswerBeforeTheBodyIsReadIsTheAnswer) {
  const std::string refusal =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 20\r\nConnection: close\r\n\r\nrequest body too big";
  const testsupport::KeyAndCertificate identity = TestPki().trusted.Issue({"DNS:localhost"});
  struct Case {
    const char* name;
    bool close_at_once;
    bool tls;
  };
  const std::vector<Case> cases = {
      {"closed after a while", false, false},
      {"closed at once", true, false},
      {"over TLS, closed after a while", false, true},
      {"over TLS, closed at once", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswerServer server(refusal, c.close_at_once, c.tls ? &identity : nullptr);
    HttpRequest request = MakeRequest("POST", server.Url("/servers"));
    request.has_body = true;
    // More than the socket buffers on both sides hold, so the refusal comes
    // while sending.
    request.body.assign(64u << 20, 'x');
    request.stall_limit = 10s;
    const RoundTripResult result = Transport()->RoundTrip(request);
    ASSERT_THAT(result, IsOk());
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->status, "413 Payload Too Large");
    EXPECT_EQ(result.response->body, "request body too big");
  }
}

// Answers that stop short of a whole head, or that contradict themselves,
// are refused, not taken for an answer.
TEST_P(TransportTest, RefusesAnAnswerWhoseHeadIsNotWhole) {
  struct Case {
    const char* name;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"cut off after the status line", "HTTP/1.1 200 OK\r\n"},
      {"cut off inside a header line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Re"},
      {"cut off before the empty line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"},
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nokabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswerServer server(c.answer, /*close_at_once=*/true, nullptr);
    const RoundTripResult result = Transport()->RoundTrip(MakeRequest("GET", server.Url("/x")));
    EXPECT_FALSE(result.response);
    EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport));
    EXPECT_EQ(result.error.message().rfind("Get \"" + server.Url("/x") + "\": ", 0), 0u) << result.error.message();
  }
}

// Every byte is life: a head that trickles in is no stall.
TEST_P(TransportTest, AnAnswerTricklingInByteByByteIsNoStall) {
  RawServer server(kOkAnswer, 15ms);
  HttpRequest request = MakeRequest("GET", server.Url("/x"));
  request.stall_limit = 300ms;
  const RoundTripResult result = Transport()->RoundTrip(request);
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(result.response->headers.Get("X-Reply"), "yes");
  EXPECT_EQ(result.response->body, "ok");
}

}  // namespace
}  // namespace zoderavi
