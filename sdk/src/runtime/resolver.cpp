#include "resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace zoderavi::internal {
namespace {

using Clock = Context::Clock;

// How long one wait for a lookup may last before the context is looked at
// again, as for the socket's waits.
constexpr std::chrono::milliseconds kPollSlice{20};

// One lookup: the host and port never change; the rest is guarded by the
// resolver's mutex.
struct Lookup {
  Lookup(std::string h, int p) : host(std::move(h)), port(p) {}
  const std::string host;
  const int port;
  bool done = false;
  LookupAnswer answer;
};

struct Worker {
  std::thread thread;
  std::shared_ptr<Lookup> lookup;
};

// An IP address given as the host needs no lookup.
bool ParseAddress(const std::string& host, int port, sockaddr_storage& addr) {
  addr = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return true;
  }
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    return true;
  }
  return false;
}

Error LookupError(const std::string& host, const std::string& why) {
  return Error::Transport("dial tcp: lookup " + host + ": " + why);
}

}  // namespace

struct Resolver::State {
  std::mutex mu;
  std::condition_variable changed;  // a lookup ended
  std::size_t running = 0;
  std::map<std::pair<std::string, int>, std::shared_ptr<Lookup>> in_flight;
  std::vector<Worker> workers;

  // Joins the workers whose lookup has ended: each has let go of the mutex
  // for good, so the join is immediate. Called with the mutex held.
  void JoinEnded() {
    std::erase_if(workers, [](Worker& w) {
      if (!w.lookup->done) return false;
      w.thread.join();
      return true;
    });
  }
};

namespace {

// The body of a worker thread: everything it touches it holds itself.
void Work(const std::shared_ptr<Resolver::State>& state, const std::shared_ptr<Lookup>& lookup,
          const LookupFunction& lookup_function) {
  LookupAnswer answer = lookup_function(lookup->host, lookup->port);
  std::lock_guard lock(state->mu);
  lookup->answer = std::move(answer);
  lookup->done = true;
  const auto it = state->in_flight.find({lookup->host, lookup->port});
  if (it != state->in_flight.end() && it->second == lookup) state->in_flight.erase(it);
  --state->running;
  state->changed.notify_all();
}

}  // namespace

LookupAnswer SystemLookup(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  LookupAnswer answer;
  answer.rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result);
  if (answer.rc != 0) return answer;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    sockaddr_storage a{};
    std::memcpy(&a, ai->ai_addr, ai->ai_addrlen);
    answer.addresses.push_back(a);
  }
  freeaddrinfo(result);
  return answer;
}

Resolver::Resolver(ResolverOptions options) : options_(std::move(options)), state_(std::make_shared<State>()) {}

Resolver::~Resolver() {
  std::unique_lock lock(state_->mu);
  state_->changed.wait_for(lock, options_.exit_grace, [this] { return state_->running == 0; });
  state_->JoinEnded();
  // Those left are inside a lookup that hangs: waiting on would hold up the
  // owner (and the process's exit) for as long as it hangs.
  for (Worker& w : state_->workers) w.thread.detach();
  state_->workers.clear();
}

std::pair<std::vector<sockaddr_storage>, Error> Resolver::Resolve(const std::string& host, int port,
                                                                  const ExchangeWaits& waits) {
  std::vector<sockaddr_storage> out;
  if (sockaddr_storage addr; ParseAddress(host, port, addr)) {
    out.push_back(addr);
    return {out, Error()};
  }

  std::unique_lock lock(state_->mu);
  state_->JoinEnded();
  const auto key = std::pair(host, port);
  const auto slot_until = Clock::now() + options_.slot_wait;
  std::shared_ptr<Lookup> lookup;
  while (lookup == nullptr) {
    if (auto it = state_->in_flight.find(key); it != state_->in_flight.end()) {
      lookup = it->second;
    } else if (state_->running < options_.max_lookups) {
      lookup = std::make_shared<Lookup>(host, port);
      state_->workers.reserve(state_->workers.size() + 1);
      try {
        state_->workers.push_back(Worker{std::thread(Work, state_, lookup, options_.lookup), lookup});
      } catch (const std::system_error& e) {  // no thread to be had
        return {out, LookupError(host, e.what())};
      }
      state_->in_flight.emplace(key, lookup);
      ++state_->running;
    } else {
      if (Error err = waits.Check()) return {out, err};
      if (Clock::now() >= slot_until) {
        return {out, LookupError(host, "too many lookups in progress (" + std::to_string(options_.max_lookups) +
                                           " at a time)")};
      }
      state_->changed.wait_for(lock, kPollSlice);
    }
  }
  while (!lookup->done) {
    if (Error err = waits.Check()) return {out, err};
    state_->changed.wait_for(lock, kPollSlice);
  }
  const LookupAnswer& answer = lookup->answer;
  if (answer.rc != 0) return {out, LookupError(host, ::gai_strerror(answer.rc))};
  if (answer.addresses.empty()) return {out, LookupError(host, "no address")};
  return {answer.addresses, Error()};
}

}  // namespace zoderavi::internal
