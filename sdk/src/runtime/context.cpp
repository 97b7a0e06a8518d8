#include "zoderavi/runtime/context.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace zoderavi {

// One link of the chain. Every node is immutable once made, except the
// cancellation flag, which is atomic.
namespace {
constexpr Context::Clock::rep kNotCancelled = std::numeric_limits<Context::Clock::rep>::max();
}  // namespace

struct Context::Node {
  std::shared_ptr<const Node> parent;
  const contextKey* key = nullptr;  // set on value nodes
  std::any value;
  std::optional<Clock::time_point> deadline;  // earliest deadline of this node and its ancestors
  // Set on cancel nodes: when cancel was first called, kNotCancelled until then.
  std::shared_ptr<std::atomic<Clock::rep>> cancelled_at;
  std::function<bool()> check;  // set on cancel-check nodes
};

Context Context::Background() { return Context(std::make_shared<const Node>()); }

namespace internal {
namespace {

// A derived node starts from its parent; a no-context parent counts as the background.
template <typename Node>
std::shared_ptr<Node> Derive(const std::shared_ptr<const Node>& parent) {
  auto node = std::make_shared<Node>();
  node->parent = parent ? parent : std::make_shared<const Node>();
  node->deadline = node->parent->deadline;
  return node;
}

}  // namespace
}  // namespace internal

Context Context::WithValue(const contextKey& key, std::any value) const {
  auto node = internal::Derive(node_);
  node->key = &key;
  node->value = std::move(value);
  return Context(std::move(node));
}

Context Context::WithDeadline(Clock::time_point deadline) const {
  auto node = internal::Derive(node_);
  if (!node->deadline || deadline < *node->deadline) node->deadline = deadline;
  return Context(std::move(node));
}

Context Context::WithTimeout(Clock::duration timeout) const { return WithDeadline(Clock::now() + timeout); }

std::pair<Context, Context::CancelFunc> Context::WithCancel() const {
  auto node = internal::Derive(node_);
  auto at = std::make_shared<std::atomic<Clock::rep>>(kNotCancelled);
  node->cancelled_at = at;
  CancelFunc cancel = [at] {
    Clock::rep expected = kNotCancelled;
    at->compare_exchange_strong(expected, Clock::now().time_since_epoch().count(), std::memory_order_acq_rel);
  };
  return {Context(std::move(node)), std::move(cancel)};
}

Context Context::WithCancelCheck(std::function<bool()> cancelled) const {
  auto node = internal::Derive(node_);
  node->check = std::move(cancelled);
  return Context(std::move(node));
}

const std::any* Context::Value(const contextKey& key) const {
  // Keys compare by address: two keys with the same name are still different keys.
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == &key) return &n->value;
  }
  return nullptr;
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!node_) return std::nullopt;
  return node_->deadline;
}

bool Context::Done() const { return !Err().ok(); }

Error Context::Err() const {
  if (!node_) return Error();
  // Whichever came first wins: a cancellation before the deadline stays a
  // cancellation. Polled checks carry no time, so they count as "now".
  Clock::rep first_cancel = kNotCancelled;
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->cancelled_at) first_cancel = std::min(first_cancel, n->cancelled_at->load(std::memory_order_acquire));
  }
  const Clock::time_point now = Clock::now();
  if (node_->deadline && now >= *node_->deadline &&
      (first_cancel == kNotCancelled || first_cancel >= node_->deadline->time_since_epoch().count())) {
    return Error::DeadlineExceeded();
  }
  if (first_cancel != kNotCancelled) return Error::Canceled();
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->check && n->check()) return Error::Canceled();
  }
  return Error();
}

}  // namespace zoderavi
