/*
 * Queues tasks under one mutex and lets workers take them in order, running each outside the lock.
 */
#include "standin/worker_pool.h"

#include <utility>

namespace standin {

void WorkerPool::enqueue(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (ending_) return;
  tasks_.push_back(std::move(task));
  // Workers already notified still count as idle until they wake, so idle_ is compared with the
  // queue: one idle and two tasks calls for another thread.
  if (idle_ < tasks_.size() && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (...) {
      // No thread to be had now: the task waits for a busy one.
    }
  }
  ready_.notify_one();
}

void WorkerPool::shutdown() {
  // Joined outside the lock, which workers need to finish.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (auto& t : threads) t.join();
}

std::size_t WorkerPool::threads() {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    ready_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // ending, nothing left
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace standin
