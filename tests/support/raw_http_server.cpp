/*
 * Listens on a loopback TCP port and replies to each complete HTTP request with exactly the bytes
 * a handler returns, adding no status line or headers. One thread accepts connections and starts a
 * further thread for each, which splits the incoming bytes into requests, records them and writes
 * the answers. The threads share a stop flag that they poll, and a mutex guards the recorded
 * requests.
 */
#include "tests/support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace testsupport {
namespace {

constexpr int kPollMs = 10;  // how often the threads look at the stop flag

}  // namespace

RawHttpServer::RawHttpServer(std::string answer, std::chrono::milliseconds byte_gap)
    : RawHttpServer(Handler([answer = std::move(answer)](const std::string&) { return answer; }), byte_gap) {}

// The handler runs on the connection threads without the mutex held, so with several connections
// it can be called concurrently.
RawHttpServer::RawHttpServer(Handler handler, std::chrono::milliseconds byte_gap)
    : handler_(std::move(handler)), byte_gap_(byte_gap) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 64) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
    return;
  }
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  stop_ = true;
  // The acceptor appends to connections_, so it must end before that list is walked. It is not
  // joinable when listening failed.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : connections_) t.join();
  if (listener_ >= 0) close(listener_);
}

std::string RawHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Polls for up to five seconds; an n of 0 succeeds at once.
bool RawHttpServer::WaitForRequests(std::size_t n) const {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < limit) {
    if (Requests().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void RawHttpServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    ++accepted_;
    ++open_;
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RawHttpServer::Serve(int fd) {
  std::string buffer;
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kPollMs);
    if (ready < 0) break;
    if (ready == 0) continue;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    // One read may hold several requests or part of one; an incomplete rest stays in the buffer
    // for the next read.
    for (;;) {
      const auto end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) break;
      std::string head = buffer.substr(0, end + 4);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t length = 0;
      if (const auto cl = head.find("\r\ncontent-length:"); cl != std::string::npos) {
        // 17 is the length of the searched text, CRLF included; strtoul skips the blank after the
        // colon.
        length = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
      }
      if (buffer.size() < end + 4 + length) break;
      const std::string request = buffer.substr(0, end + 4 + length);
      buffer.erase(0, end + 4 + length);
      {
        std::lock_guard lock(mu_);
        // Recorded before the answer goes out, so a client holding its answer finds the request in
        // Requests().
        requests_.push_back(request);
      }
      const std::string answer = handler_(request);
      if (byte_gap_.count() > 0) {
        for (std::size_t i = 0; i < answer.size() && !stop_; ++i) {
          if (write(fd, answer.data() + i, 1) < 0) break;
          std::this_thread::sleep_for(byte_gap_);
        }
        continue;
      }
      // An empty answer sends nothing and leaves the connection open.
      if (!answer.empty() && write(fd, answer.data(), answer.size()) < 0) break;
    }
  }
  close(fd);
  --open_;
}

}  // namespace testsupport
