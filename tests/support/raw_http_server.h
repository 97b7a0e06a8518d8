#pragma once

// A loopback HTTP/1.1 server on plain sockets, for what an HTTP library would
// hide: the request bytes exactly as sent, how many connections were opened,
// and a peer that takes a request and never answers. Keep-alive: each
// connection serves requests until the client closes it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawHttpServer {
 public:
  // Gets each whole request (head and body) and returns the bytes to send
  // back; the empty text means never to answer.
  using Handler = std::function<std::string(const std::string& request)>;

  // With a `byte_gap`, answers are sent one byte at a time, that far apart.
  explicit RawHttpServer(Handler handler, std::chrono::milliseconds byte_gap = std::chrono::milliseconds(0));
  // Answers every request with the same bytes (empty: never answers).
  explicit RawHttpServer(std::string answer, std::chrono::milliseconds byte_gap = std::chrono::milliseconds(0));
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(const std::string& path) const;
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  // Connections open now: accepted and not yet closed by the client.
  int open() const { return open_.load(); }
  // Every request so far, as received.
  std::vector<std::string> Requests() const;
  // Waits up to five seconds for `n` requests; false when they did not come.
  bool WaitForRequests(std::size_t n) const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  std::chrono::milliseconds byte_gap_{0};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor thread until it is joined
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
};

}  // namespace testsupport
