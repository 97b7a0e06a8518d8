// The stand-in refuses what the service would, and looks at a request's head
// (credentials, organisation, size) before it reads a byte of its body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "standin/service.h"

namespace {

using nlohmann::json;

// In lower case; one test sends the same id in upper case.
constexpr const char* kOrg = "0b7e4c2a-1f3d-4a5b-8c6d-7e8f9a0b1c2d";
// Ends in CRLF, so more header lines can be appended directly. Wrap it in std::string before
// adding a literal, since two C strings cannot be joined with +.
constexpr const char* kAuth = "Authorization: Bearer tok\r\n";

// The stand-in on a loopback port of its own.
class StandIn {
 public:
  // Only a bearer token and the organisation are set, so "Bearer tok" is the credential the tests
  // send.
  StandIn() : service_(standin::Credentials{"tok", "", "", "", kOrg}) {
    service_.Register(server_);
    // The system picks a free port, so instances do not compete for a fixed one.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop() ends the loop in the thread, and the join has to finish before the members go: the loop
  // uses server_ and the handlers registered from service_. A std::thread destroyed while still
  // joinable would also end the program.
  ~StandIn() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  standin::Service service_;
  int port_ = 0;
  std::thread thread_;
};

// What Exchange read back: the status code, the head without its closing blank line, and as many
// body bytes as Content-Length gives.
struct Answer {
  int status = 0;  // 0: no answer within the time
  std::string head;
  std::string body;
};

// Sends `request` exactly as given on a new connection and reads one answer.
// The time allowed is only there so that a stand-in that never answers fails
// the test instead of hanging it: generous, for a loaded machine under the
// sanitizers, where reading and checking a 1 MiB body has taken over 3 s.
Answer Exchange(int port, const std::string& request, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  // Returned as it is, with status 0, on each path that gets no complete answer.
  Answer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  // The server may answer and close before the whole request is sent. MSG_NOSIGNAL turns that into
  // a failed send instead of a SIGPIPE that would kill the test program. A partial send counts as
  // a failure too.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return answer;
  }
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // An answer is complete once the blank line and Content-Length further bytes have arrived. The
    // loop does not wait for the server to close, which on a kept-alive connection might not
    // happen before the timeout.
    const auto head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::string head = data.substr(0, head_end);
      std::size_t length = 0;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        // 16 is the length of "Content-Length: " including the space, the same for both spellings.
        // Without the header the length stays 0 and the head alone completes the answer.
        if (auto at = head.find(name); at != std::string::npos) length = std::stoul(head.substr(at + 16));
      }
      if (data.size() >= head_end + 4 + length) {
        // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
        answer.status = std::stoi(data.substr(9, 3));
        answer.head = head;
        answer.body = data.substr(head_end + 4, length);
        break;
      }
    }
    // Worked out anew each round against one fixed deadline, so an answer that trickles in cannot
    // stretch the time allowed.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // The peer closed or the read failed before the answer was complete, so the status stays 0.
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Builds the raw text of a request. Each line in `headers` must end in CRLF, because the blank
// line that closes the head is added straight after them. POST and PATCH send a Content-Length
// even for an empty body, as "Content-Length: 0"; GET and DELETE without a body send none.
std::string Request(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& body = "") {
  std::string r = method + " /api/v1" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
  if (!body.empty() || method == "POST" || method == "PATCH") {
    r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return r + "\r\n" + body;
}

TEST(StandInRefusalsTest, RequestHeads) {
  StandIn standin;
  // The same id as kOrg but for the case of its letters.
  const std::string upper_org = "X-Org-ID: 0B7E4C2A-1F3D-4A5B-8C6D-7E8F9A0B1C2D\r\n";
  struct Case {
    const char* name;
    std::string request;
    int want_status;
    std::string want_body;  // empty: not checked
  };
  // The repeated header is refused even when both values agree, and also when the second is
  // spelled x-org-id, since header names ignore case. Picking one of the two would leave it open
  // which organisation was meant.
  const std::vector<Case> cases = {
      {"the organisation in upper case is the same organisation", Request("GET", "/servers", kAuth + upper_org), 200,
       "[]"},
      {"one organisation header", Request("GET", "/servers", std::string(kAuth) + "X-Org-ID: " + kOrg + "\r\n"), 200,
       "[]"},
      {"a repeated organisation header, even with the same value",
       Request("GET", "/servers", std::string(kAuth) + "X-Org-ID: " + kOrg + "\r\nX-Org-ID: " + kOrg + "\r\n"), 400,
       "X-Org-ID given more than once"},
      {"a repeated organisation header naming another one second",
       Request("GET", "/servers",
               std::string(kAuth) + "X-Org-ID: " + kOrg + "\r\nx-org-id: 11111111-1111-4111-8111-111111111111\r\n"),
       400, "X-Org-ID given more than once"},
      {"another organisation",
       Request("GET", "/servers", std::string(kAuth) + "X-Org-ID: 11111111-1111-4111-8111-111111111111\r\n"), 403,
       "forbidden"},
      {"no credentials", Request("GET", "/servers", ""), 401, "unauthorized"},
      {"the health check needs none", Request("GET", "/healthz", ""), 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, so no answer depends on what was sent before on the same
    // socket.
    const Answer a = Exchange(standin.port(), c.request);
    EXPECT_EQ(a.status, c.want_status) << a.head << "\n" << a.body;
    if (!c.want_body.empty()) {
      EXPECT_EQ(a.body, c.want_body);
    }
  }
}

TEST(StandInRefusalsTest, BodiesAreJudgedByTheirHeadBeforeAnyByteIsRead) {
  StandIn standin;
  // Only the head is sent: an answer that waited for the body would never
  // come, or only once the server gave up reading it, with another status.
  auto head_only = [](const std::string& headers, std::size_t length) {
    return "POST /api/v1/labels HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + headers +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string request;
    int want_status;
  };
  // The rows also fix the order of the checks: 256 MiB without credentials gives 401 and not 413,
  // so the caller is judged before the size. The row at kMaxBodyBytes + 1 is the smallest length
  // that must be refused.
  const std::vector<Case> cases = {
      {"unauthenticated 256 MiB body", head_only("", 256u << 20), 401},
      {"unauthenticated small body", head_only("", 20), 401},
      {"authenticated body over the limit", head_only(kAuth, standin::kMaxBodyBytes + 1), 413},
      {"authenticated 256 MiB body", head_only(kAuth, 256u << 20), 413},
      {"another organisation's body",
       head_only(std::string(kAuth) + "X-Org-ID: 11111111-1111-4111-8111-111111111111\r\n", 64), 403},
      {"a chunked body has no length to judge",
       "POST /api/v1/labels HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(kAuth) +
           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
       411},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = Exchange(standin.port(), c.request, std::chrono::seconds(10));
    EXPECT_EQ(a.status, c.want_status) << a.head << "\n" << a.body;
    // The announced body is still unread, so the connection cannot be kept: bytes arriving later
    // would be taken for the start of the next request.
    EXPECT_NE(a.head.find("Connection: close"), std::string::npos) << a.head;
  }
  // A body at the limit is read and judged as usual.
  const std::string big_value(standin::kMaxBodyBytes - 40, 'v');
  const std::string body = json{{"key", "k"}, {"value", big_value}}.dump();
  // Guards the sum above: if the wrapping grows past the 40 bytes, the test stops here instead of
  // failing with a puzzling 413.
  ASSERT_LE(body.size(), standin::kMaxBodyBytes);
  EXPECT_EQ(Exchange(standin.port(), Request("POST", "/labels", kAuth, body)).status, 201);
}

TEST(StandInRefusalsTest, WholeNumbersOutsideTheirRangeAreRefused) {
  StandIn standin;
  struct Case {
    const char* name;
    // Text, because it is pasted into the JSON as a bare number and so reaches the server digit
    // for digit.
    std::string bits;
  };
  // 4294969344 is 2^32 + 2048: read into 32 bits it would become 2048.
  const std::vector<Case> cases = {
      {"2^32 + 2048", "4294969344"}, {"beyond 64 bits signed", "18446744073709551615"}, {"far below", "-4294967296"}};
  // The other two rows would also turn into harmless-looking values if narrowed:
  // 18446744073709551615 is 2^64 - 1, which becomes -1 as a signed 64-bit number, and -4294967296
  // is -2^32, which becomes 0 in 32 bits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a =
        Exchange(standin.port(), Request("POST", "/ssh", kAuth, R"({"name":"k","type":"rsa","bits":)" + c.bits + "}"));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "bits is out of range");
  }
}

TEST(StandInRefusalsTest, AnSshKeyInUseByAServerCannotBeDeleted) {
  StandIn standin;
  const Answer key = Exchange(standin.port(), Request("POST", "/ssh", kAuth, R"({"name":"k","type":"ed25519"})"));
  ASSERT_EQ(key.status, 201) << key.body;
  const std::string key_id = json::parse(key.body)["id"];
  // The server names its key in upper case while the deletion below uses the id as issued, so the
  // in-use check only works if it ignores case.
  std::string upper_key_id = key_id;
  // toupper is undefined for negative values, and plain char may be signed, hence the cast.
  for (char& ch : upper_key_id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Answer server = Exchange(standin.port(), Request("POST", "/servers", kAuth,
                                                         json{{"hostname", "web-01"},
                                                              {"private_ip_address", "10.0.0.5"},
                                                              {"role", "worker"},
                                                              {"ssh_key_id", upper_key_id},
                                                              {"ssh_user", "ops"}}
                                                             .dump()));
  ASSERT_EQ(server.status, 201) << server.body;
  const std::string server_id = json::parse(server.body)["id"];

  // 409 rather than 404 or 204: the key exists, and deleting it would leave the server pointing at
  // nothing. The body names the server that holds it.
  const Answer refused = Exchange(standin.port(), Request("DELETE", "/ssh/" + key_id, kAuth));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, "ssh key is used by server " + server_id);
  // The server can still be changed, and once it is gone the key can go too.
  EXPECT_EQ(Exchange(standin.port(), Request("PATCH", "/servers/" + server_id, kAuth, R"({"status":"ready"})")).status,
            200);
  EXPECT_EQ(Exchange(standin.port(), Request("DELETE", "/servers/" + server_id, kAuth)).status, 204);
  // Works only after the server has been deleted; the same request gave 409 above.
  EXPECT_EQ(Exchange(standin.port(), Request("DELETE", "/ssh/" + key_id, kAuth)).status, 204);
}

}  // namespace
