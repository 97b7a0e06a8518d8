// Name lookups of the socket transport, with a lookup function the test
// controls: lookups that hang, that are slow, that come back with an error.
#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sdk/src/runtime/socket_transport.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using internal::LookupAnswer;
using internal::ResolverOptions;
using testsupport::IsOk;
using testsupport::StatusIs;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Room for a loaded two-core machine; a call that waited for the lookup would
// take as long as the lookup is held.
constexpr auto kPromptly = 2s;
// How long a test waits for something that should happen at once.
constexpr auto kBound = 10s;

const char kOkAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The threads of this process, as the kernel lists them.
int ThreadCount() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

// True once the process has `want` threads, within kBound.
bool ThreadsSettleAt(int want) {
  const auto until = Clock::now() + kBound;
  while (ThreadCount() != want) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Lookups that answer 127.0.0.1 once the test lets their name go; names let
// go before they are asked for answer at once. The state is shared with the
// lookup function, so that a lookup the transport let go of outlives nothing.
class HeldLookups {
 public:
  internal::LookupFunction Function() const {
    return [shared = shared_](const std::string& host, int port) {
      std::unique_lock lock(shared->mu);
      ++shared->started[host];
      shared->changed.notify_all();
      shared->changed.wait(lock, [&] { return shared->released.count(host) > 0; });
      LookupAnswer answer;
      sockaddr_storage addr{};
      auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<uint16_t>(port));
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      answer.addresses.push_back(addr);
      return answer;
    };
  }
  void Release(const std::string& host) {
    std::lock_guard lock(shared_->mu);
    shared_->released.insert(host);
    shared_->changed.notify_all();
  }
  int Started(const std::string& host) const {
    std::lock_guard lock(shared_->mu);
    const auto it = shared_->started.find(host);
    return it == shared_->started.end() ? 0 : it->second;
  }
  // True once `n` lookups of `host` have begun, within kBound.
  bool WaitStarted(const std::string& host, int n = 1) const {
    std::unique_lock lock(shared_->mu);
    return shared_->changed.wait_for(lock, kBound, [&] { return shared_->started[host] >= n; });
  }

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable changed;
    std::map<std::string, int> started;
    std::set<std::string> released;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

ResolverOptions Options(const HeldLookups& held) {
  ResolverOptions options;
  options.lookup = held.Function();
  return options;
}

HttpRequest Get(const std::string& url, Context ctx) {
  HttpRequest request;
  request.method = "GET";
  request.url = Url::Parse(url).first;
  request.ctx = std::move(ctx);
  return request;
}

std::string UrlOf(const std::string& host, const testsupport::RawHttpServer& server) {
  return "http://" + host + ":" + std::to_string(server.port()) + "/x";
}

TEST(ResolverTest, ACallWhoseContextEndsDuringTheLookupReturnsPromptly) {
  testsupport::RawHttpServer server(kOkAnswer);
  HeldLookups held;
  const auto transport = internal::NewSocketTransport(Options(held));
  struct Case {
    const char* name;
    bool cancel;  // else a deadline
    Error::Kind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"cancelled", true, Error::Kind::kCanceled, "context canceled"},
      {"deadline", false, Error::Kind::kDeadlineExceeded, "context deadline exceeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string host = std::string(c.name) + ".test";
    auto [cancellable, cancel] = Context::Background().WithCancel();
    const Context ctx = c.cancel ? cancellable : Context::Background().WithTimeout(300ms);
    std::thread canceller([&, cancel = cancel] {
      if (held.WaitStarted(host) && c.cancel) cancel();
    });
    const RoundTripResult result = transport->RoundTrip(Get(UrlOf(host, server), ctx));
    const auto ended = Clock::now();
    canceller.join();
    EXPECT_THAT(result.error, StatusIs(c.kind, "Get \"" + UrlOf(host, server) + "\": " + c.text));
    // The lookup is still held: the call did not wait for it.
    EXPECT_EQ(held.Started(host), 1);
    EXPECT_LT(Clock::now() - ended, kPromptly);

    // Once the name answers, calls to it go through.
    held.Release(host);
    EXPECT_THAT(transport->RoundTrip(Get(UrlOf(host, server), Context::Background())), IsOk());
  }
}

TEST(ResolverTest, LookupErrorsNameTheHost) {
  struct Case {
    const char* name;
    LookupAnswer answer;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unknown name", {EAI_NONAME, {}}, std::string("dial tcp: lookup h.test: ") + gai_strerror(EAI_NONAME)},
      {"temporary failure", {EAI_AGAIN, {}}, std::string("dial tcp: lookup h.test: ") + gai_strerror(EAI_AGAIN)},
      {"no address", {0, {}}, "dial tcp: lookup h.test: no address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResolverOptions options;
    options.lookup = [answer = c.answer](const std::string&, int) { return answer; };
    const auto transport = internal::NewSocketTransport(options);
    const RoundTripResult result = transport->RoundTrip(Get("http://h.test:1/x", Context::Background()));
    EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport, "Get \"http://h.test:1/x\": " + c.want));
  }
}

TEST(ResolverTest, DestroyingTheTransportJoinsALookupThatEndsWithinTheGrace) {
  testsupport::RawHttpServer server(kOkAnswer);
  const int before = ThreadCount();
  ResolverOptions options;
  options.exit_grace = kBound;
  // A slow lookup, that nobody waits for once the call has been cancelled.
  options.lookup = [](const std::string&, int) {
    std::this_thread::sleep_for(300ms);
    return LookupAnswer{EAI_NONAME, {}};
  };
  auto transport = internal::NewSocketTransport(options);
  const Context soon = Context::Background().WithTimeout(50ms);
  EXPECT_THAT(transport->RoundTrip(Get(UrlOf("slow.test", server), soon)).error,
              StatusIs(Error::Kind::kDeadlineExceeded));
  EXPECT_EQ(ThreadCount(), before + 1);  // the lookup runs on
  const auto destroying = Clock::now();
  transport.reset();
  EXPECT_EQ(ThreadCount(), before);
  EXPECT_LT(Clock::now() - destroying, kBound);
}

TEST(ResolverTest, DestroyingTheTransportLetsAHungLookupGoAfterTheGrace) {
  testsupport::RawHttpServer server(kOkAnswer);
  HeldLookups held;
  const int before = ThreadCount();
  ResolverOptions options = Options(held);
  options.exit_grace = 200ms;
  auto transport = internal::NewSocketTransport(options);
  EXPECT_THAT(transport->RoundTrip(Get(UrlOf("hung.test", server), Context::Background().WithTimeout(50ms))).error,
              StatusIs(Error::Kind::kDeadlineExceeded));
  ASSERT_TRUE(held.WaitStarted("hung.test"));
  const auto destroying = Clock::now();
  transport.reset();
  const auto took = Clock::now() - destroying;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 200ms + kPromptly);
  EXPECT_EQ(ThreadCount(), before + 1);  // still inside the lookup
  // It ends by itself once the lookup returns, touching only what it holds.
  held.Release("hung.test");
  EXPECT_TRUE(ThreadsSettleAt(before));
}

TEST(ResolverTest, LookupsBeyondTheBoundWaitForOneToEnd) {
  testsupport::RawHttpServer server(kOkAnswer);
  HeldLookups held;
  const int before = ThreadCount();
  ResolverOptions options = Options(held);
  options.max_lookups = 2;
  const auto transport = internal::NewSocketTransport(options);
  auto call = [&](const std::string& host, RoundTripResult& result) {
    return std::thread([&, host] { result = transport->RoundTrip(Get(UrlOf(host, server), Context::Background())); });
  };
  RoundTripResult a1, a2, b, c;
  std::thread first = call("a.test", a1);
  std::thread second = call("b.test", b);
  ASSERT_TRUE(held.WaitStarted("a.test"));
  ASSERT_TRUE(held.WaitStarted("b.test"));
  // Another call to a name being looked up shares that lookup.
  std::thread same = call("a.test", a2);
  // A third name waits: no third lookup, no third thread.
  std::thread third = call("c.test", c);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(held.Started("a.test"), 1);
  EXPECT_EQ(held.Started("c.test"), 0);
  EXPECT_EQ(ThreadCount(), before + 4 + 2);  // four callers, two lookups

  held.Release("a.test");
  first.join();
  same.join();
  EXPECT_THAT(a1, IsOk());
  EXPECT_THAT(a2, IsOk());
  ASSERT_TRUE(held.WaitStarted("c.test"));
  held.Release("c.test");
  held.Release("b.test");
  second.join();
  third.join();
  EXPECT_THAT(b, IsOk());
  EXPECT_THAT(c, IsOk());
  EXPECT_EQ(held.Started("a.test"), 1);
}

TEST(ResolverTest, ALookupBeyondTheBoundFailsOnceItHasWaitedTooLong) {
  testsupport::RawHttpServer server(kOkAnswer);
  HeldLookups held;
  ResolverOptions options = Options(held);
  options.max_lookups = 1;
  options.slot_wait = 200ms;
  const auto transport = internal::NewSocketTransport(options);
  auto [ctx, cancel] = Context::Background().WithCancel();
  std::thread first([&, ctx = ctx] { (void)transport->RoundTrip(Get(UrlOf("a.test", server), ctx)); });
  ASSERT_TRUE(held.WaitStarted("a.test"));
  const auto started = Clock::now();
  const RoundTripResult result =
      transport->RoundTrip(Get(UrlOf("b.test", server), Context::Background().WithTimeout(kBound)));
  EXPECT_GE(Clock::now() - started, 200ms);
  EXPECT_THAT(result.error, StatusIs(Error::Kind::kTransport,
                                     "Get \"" + UrlOf("b.test", server) +
                                         "\": dial tcp: lookup b.test: too many lookups in progress (1 at a time)"));
  EXPECT_EQ(held.Started("b.test"), 0);
  cancel();
  first.join();
  held.Release("a.test");
}

}  // namespace
}  // namespace zoderavi
