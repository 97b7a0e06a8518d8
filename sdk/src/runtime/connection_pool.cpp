#include "connection_pool.h"

#include <utility>

namespace zoderavi::internal {

using Clock = Context::Clock;

ConnectionPool::ConnectionPool(std::size_t max_idle, std::chrono::milliseconds idle_time)
    : max_idle_(max_idle), idle_time_(idle_time) {}

ConnectionPool::~ConnectionPool() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  changed_.notify_all();
  if (closer_.joinable()) closer_.join();
}

std::unique_ptr<Connection> ConnectionPool::Take(const std::string& route) {
  std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
  std::unique_ptr<Connection> found;
  {
    std::lock_guard lock(mu_);
    auto it = idle_.find(route);
    if (it == idle_.end()) return nullptr;
    auto& list = it->second;
    const auto now = Clock::now();
    while (!list.empty() && !found) {
      // The most recently returned one is the least likely to be closed.
      std::unique_ptr<Connection> c = std::move(list.back());
      list.pop_back();
      if (now - c->idle_since < idle_time_ && c->StillUsable()) {
        found = std::move(c);
      } else {
        stale.push_back(std::move(c));
      }
    }
    if (list.empty()) idle_.erase(it);
  }
  return found;
}

void ConnectionPool::Give(const std::string& route, std::unique_ptr<Connection> c) {
  c->idle_since = Clock::now();
  std::unique_ptr<Connection> surplus;  // closed outside the lock
  std::lock_guard lock(mu_);
  auto& list = idle_[route];
  if (list.size() >= max_idle_) {
    surplus = std::move(c);
    return;
  }
  list.push_back(std::move(c));
  if (closer_running_ || ending_) return;
  // The last closer has ended (or is ending) without the lock.
  if (closer_.joinable()) closer_.join();
  try {
    closer_ = std::thread([this] { CloseExpired(); });
    closer_running_ = true;
  } catch (...) {
    // No thread to be had: the connections then expire when they are next looked at.
  }
}

void ConnectionPool::CloseExpired() {
  std::unique_lock lock(mu_);
  for (;;) {
    std::vector<std::unique_ptr<Connection>> expired;
    const auto now = Clock::now();
    auto next = Clock::time_point::max();
    for (auto it = idle_.begin(); it != idle_.end();) {
      auto& list = it->second;
      std::size_t keep_from = 0;
      while (keep_from < list.size() && now - list[keep_from]->idle_since >= idle_time_) ++keep_from;
      for (std::size_t i = 0; i < keep_from; ++i) expired.push_back(std::move(list[i]));
      list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(keep_from));
      if (!list.empty()) next = std::min(next, list.front()->idle_since + idle_time_);
      it = list.empty() ? idle_.erase(it) : std::next(it);
    }
    if (idle_.empty() || ending_) {
      closer_running_ = false;
      lock.unlock();
      return;  // `expired` closes them on the way out
    }
    lock.unlock();
    expired.clear();
    lock.lock();
    changed_.wait_until(lock, next, [this] { return ending_; });
  }
}

}  // namespace zoderavi::internal
