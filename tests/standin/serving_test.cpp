// The stand-in as a laptop's service: many kept-alive connections do not
// starve a new one, and a port that another process holds is refused.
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

#include "standin/server_setup.h"
#include "standin/service.h"
#include "tests/support/protocol_driver.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* kOrg = "0b7e4c2a-1f3d-4a5b-8c6d-7e8f9a0b1c2d";

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One kept-alive request on `fd`; true when a whole 200 answer came within `limit`.
bool Healthz(int fd, milliseconds limit) {
  const std::string request = "GET /api/v1/healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (data.find("\r\n\r\n") == std::string::npos || data.find("\"ok\"") == std::string::npos) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data.rfind("HTTP/1.1 200", 0) == 0;
}

TEST(StandinServing, ManyKeptAliveConnectionsDoNotStarveANewOne) {
  httplib::Server server;
  standin::SetUpServer(server);
  standin::Service service(standin::Credentials{"tok", "", "", "", kOrg});
  service.Register(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread loop([&] { server.listen_after_bind(); });

  // More idle kept-alive connections than the machine has cores, as a client
  // that keeps its connections for the next calls holds them.
  const int idle = static_cast<int>(std::thread::hardware_concurrency()) + 32;
  std::vector<int> held;
  for (int i = 0; i < idle; ++i) {
    const int fd = Connect(port);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    ASSERT_TRUE(Healthz(fd, milliseconds(10000))) << "connection " << i;
  }
  // The server keeps an idle connection for five seconds: a new one must not wait for that.
  const int fresh = Connect(port);
  ASSERT_GE(fresh, 0);
  EXPECT_TRUE(Healthz(fresh, milliseconds(2000))) << "a new connection waited for a worker";
  // And the kept ones still serve.
  EXPECT_TRUE(Healthz(held.front(), milliseconds(2000)));
  ::close(fresh);
  for (int fd : held) ::close(fd);
  server.stop();
  loop.join();
}

TEST(StandinServing, APortThatIsTakenIsRefused) {
  std::string error;
  auto first = testsupport::PluginProcess::Start(ZODERAVI_STANDIN_BINARY, {"-port=0"},
                                                 {{"ZODERAVI_TOKEN", "tok"}, {"ZODERAVI_ORG_ID", kOrg}}, &error);
  ASSERT_NE(first, nullptr) << error;
  const std::string marker = "listening on http://127.0.0.1:";
  ASSERT_TRUE(first->WaitForStderr(marker, milliseconds(10000))) << first->Stderr();
  const std::string log = first->Stderr();
  const std::string port = std::to_string(std::stoi(log.substr(log.find(marker) + marker.size())));

  auto second = testsupport::PluginProcess::Start(ZODERAVI_STANDIN_BINARY, {"-port=" + port},
                                                  {{"ZODERAVI_TOKEN", "tok"}, {"ZODERAVI_ORG_ID", kOrg}}, &error);
  ASSERT_NE(second, nullptr) << error;
  const auto exit = second->WaitExit(milliseconds(10000));
  ASSERT_TRUE(exit.has_value()) << "a second stand-in started on the port of the first: " << second->Stderr();
  EXPECT_EQ(*exit, 1);
  EXPECT_NE(second->Stderr().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << second->Stderr();
}

}  // namespace
