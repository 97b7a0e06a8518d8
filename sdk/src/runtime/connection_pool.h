// The idle connections of the socket transport, per route (origin and proxy).
// Each exchange takes one out, uses it alone and hands it back when the
// answer left it usable, so that connections are reused across calls and
// threads. A connection left idle longer than the pool's idle time is closed,
// whether or not another exchange comes: a service holds resources for every
// connection kept open, and many close idle ones themselves after a few
// seconds, which a late reuse would only run into.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "socket_connection.h"

namespace zoderavi::internal {

class ConnectionPool {
 public:
  // At most `max_idle` idle connections per route, each closed once it has
  // been idle for `idle_time`.
  ConnectionPool(std::size_t max_idle, std::chrono::milliseconds idle_time);
  // Closes every idle connection and waits for the closer's thread.
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently returned usable connection of the route, or null.
  std::unique_ptr<Connection> Take(const std::string& route);
  // Keeps `c` for the route, or closes it when the route has enough.
  void Give(const std::string& route, std::unique_ptr<Connection> c);

 private:
  // The closer: runs while connections are idle, wakes when the oldest
  // expires and ends once none is left (a thread per idle spell, not per call).
  void CloseExpired();

  const std::size_t max_idle_;
  const std::chrono::milliseconds idle_time_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle_;  // oldest first
  std::thread closer_;
  bool closer_running_ = false;
  bool ending_ = false;
};

}  // namespace zoderavi::internal
