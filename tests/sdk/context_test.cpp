/*
 * Checks how contexts derived from one another pass on values, deadlines and cancellation, and how
 * TypeName spells the type held in a std::any. Deriving wraps a parent and leaves it unchanged:
 * lookups go from the innermost layer outwards, and the end of a parent reaches its children but
 * not the other way round. The first cause to end a context stays its Err. Tests that wait for
 * time to pass poll Done up to a limit, so a failure ends the test instead of hanging it.
 */
#include "zoderavi/runtime/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/status_matchers.h"
#include "zoderavi/runtime/configuration.h"

namespace zoderavi {
namespace {

using testsupport::StatusIs;
using namespace std::chrono_literals;

// A default-constructed context is not valid, yet each query still answers: not done, no error, a
// null value and no deadline.
TEST(ContextTest, NoContextIsNeverDoneAndHoldsNothing) {
  Context none;
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none.Done());
  EXPECT_TRUE(none.Err().ok());
  EXPECT_EQ(none.Value(ContextServerIndex), nullptr);
  EXPECT_FALSE(none.Deadline().has_value());
  // Deriving from no context works as deriving from the background.
  Context derived = none.WithValue(ContextServerIndex, 3);
  ASSERT_TRUE(derived.valid());
  // Value gives a pointer that is null when the key is absent, so it is checked before it is
  // dereferenced. The any_cast must name the exact stored type, or it throws.
  ASSERT_NE(derived.Value(ContextServerIndex), nullptr);
  EXPECT_EQ(std::any_cast<int>(*derived.Value(ContextServerIndex)), 3);
}

// The inner context has three layers: index 2, then the variables, then index 1 from base. A
// lookup of the index stops at 2, and one for the variables passes that layer and finds them in
// the next.
TEST(ContextTest, ValuesInnermostWinsAndParentsStayUnchanged) {
  const Context base = Context::Background().WithValue(ContextServerIndex, 1);
  const Context inner = base.WithValue(ContextServerVariables, std::map<std::string, std::string>{{"region", "eu"}})
                            .WithValue(ContextServerIndex, 2);
  EXPECT_EQ(std::any_cast<int>(*base.Value(ContextServerIndex)), 1);
  EXPECT_EQ(std::any_cast<int>(*inner.Value(ContextServerIndex)), 2);
  EXPECT_EQ(base.Value(ContextServerVariables), nullptr);
  const auto* vars = inner.Value(ContextServerVariables);
  ASSERT_NE(vars, nullptr);
  // The extra parentheses keep the comma between the map's template arguments from splitting the
  // macro's arguments.
  EXPECT_EQ((std::any_cast<std::map<std::string, std::string>>(*vars).at("region")), "eu");
}

TEST(ContextTest, KeysMatchByIdentityNotByName) {
  // A key of the same name is still another key, as a plain string would be.
  static constexpr contextKey kLookalike{"serverIndex"};
  const Context ctx = Context::Background().WithValue(kLookalike, 7);
  EXPECT_EQ(ctx.Value(ContextServerIndex), nullptr);
  ASSERT_NE(ctx.Value(kLookalike), nullptr);
  EXPECT_EQ(ContextServerIndex.String(), "auth serverIndex");
  EXPECT_EQ(ContextAPIKeys.String(), "auth apiKeys");
  EXPECT_EQ(ContextOperationServerVariables.String(), "auth serverOperationVariables");
}

// The chain is root, cancellable, child, grandchild, and the cancel comes at the second link. The
// value layer in between has no cancel of its own, so this also shows that cancellation passes
// through it.
TEST(ContextTest, CancelReachesChildrenButNotParents) {
  const Context root = Context::Background();
  auto [cancellable, cancel] = root.WithCancel();
  const Context child = cancellable.WithValue(ContextServerIndex, 1);
  auto [grandchild, cancel_grandchild] = child.WithCancel();
  EXPECT_FALSE(grandchild.Done());

  cancel();
  cancel();  // a second call changes nothing
  EXPECT_TRUE(cancellable.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_FALSE(root.Done());
  EXPECT_THAT(grandchild.Err(), StatusIs(Error::Kind::kCanceled, "context canceled"));

  // Cancelling a child leaves its parent running.
  auto [other, cancel_other] = root.WithCancel();
  auto [other_child, cancel_other_child] = other.WithCancel();
  cancel_other_child();
  EXPECT_TRUE(other_child.Done());
  EXPECT_FALSE(other.Done());
}

TEST(ContextTest, DeadlineIsTheEarliestOfTheChainAndExpires) {
  // One fixed reading of the clock serves both deadlines, so the result can be compared for exact
  // equality: the earlier of now + 1h and now + 2h is now + 1h.
  const auto now = Context::Clock::now();
  const Context outer = Context::Background().WithDeadline(now + 1h);
  const Context inner = outer.WithDeadline(now + 2h);  // a later deadline cannot extend the parent's
  ASSERT_TRUE(inner.Deadline().has_value());
  EXPECT_EQ(*inner.Deadline(), now + 1h);
  EXPECT_FALSE(inner.Done());

  const Context soon = inner.WithTimeout(20ms);
  EXPECT_LT(*soon.Deadline(), now + 1h);
  // The deadline has already passed when the context is made, so it is done at once, with no wait.
  const Context past = Context::Background().WithDeadline(now - 1ms).WithValue(ContextServerIndex, 0);
  EXPECT_TRUE(past.Done());
  EXPECT_THAT(past.Err(), StatusIs(Error::Kind::kDeadlineExceeded, "context deadline exceeded"));

  // Far longer than the 20ms timeout, so a slow machine does not fail the test, while a deadline
  // that never fires still ends the loop.
  const auto limit = Context::Clock::now() + 2s;
  while (!soon.Done() && Context::Clock::now() < limit) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(soon.Done());
  EXPECT_THAT(soon.Err(), StatusIs(Error::Kind::kDeadlineExceeded));
  EXPECT_FALSE(inner.Done());
}

TEST(ContextTest, CancelBeforeTheDeadlineStaysACancellation) {
  auto [ctx, cancel] = Context::Background().WithTimeout(10ms).WithCancel();
  cancel();
  // Sleeps past the 10ms deadline of the parent. Err must still name the cancellation, so the
  // cause has to be kept rather than worked out again from the clock.
  std::this_thread::sleep_for(20ms);
  EXPECT_THAT(ctx.Err(), StatusIs(Error::Kind::kCanceled));

  // And a cancellation after the deadline does not turn it into one.
  auto [late, cancel_late] = Context::Background().WithDeadline(Context::Clock::now() - 1ms).WithCancel();
  cancel_late();
  EXPECT_THAT(late.Err(), StatusIs(Error::Kind::kDeadlineExceeded));
}

// Nothing notifies the context when stop changes; the next call of Done runs the check and sees
// it. The check refers to stop, which is declared first and so outlives both contexts.
TEST(ContextTest, CancelCheckIsPolledAndReachesChildren) {
  std::atomic<bool> stop{false};
  const Context ctx = Context::Background().WithCancelCheck([&] { return stop.load(); });
  const Context child = ctx.WithValue(ContextServerIndex, 1);
  EXPECT_FALSE(child.Done());
  stop = true;
  EXPECT_TRUE(child.Done());
  EXPECT_THAT(child.Err(), StatusIs(Error::Kind::kCanceled, "context canceled"));
}

TEST(ContextTest, CancelFromAnotherThreadIsSeen) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  // The init-capture makes a copy under the same name, because C++17 does not let a lambda capture
  // a structured binding directly.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(10ms);
    cancel();
  });
  const auto limit = Context::Clock::now() + 2s;
  while (!ctx.Done() && Context::Clock::now() < limit) std::this_thread::sleep_for(1ms);
  // A std::thread must be joined before it is destroyed, or the program terminates. Once joined,
  // cancel has certainly run, so the last check does not depend on timing.
  canceller.join();
  EXPECT_TRUE(ctx.Done());
}

// Lives in the unnamed namespace, which is why the expected name has (anonymous namespace) in it.
struct Custom {};

TEST(TypeNameTest, GivesReadableNames) {
  struct Case {
    const char* name;
    std::any value;
    std::string want;
  };
  // A string literal is stored in the any as a const char pointer, a different type from
  // std::string, yet both must read string. An any that holds nothing reads <nil>.
  const std::vector<Case> cases = {
      {"int", 1, "int"},
      {"int64", std::int64_t{1}, "int64"},
      {"bool", true, "bool"},
      {"float64", 1.5, "float64"},
      {"float32", 1.5f, "float32"},
      {"string", std::string("1"), "string"},
      {"string literal", "1", "string"},
      {"uint8", std::uint8_t{1}, "uint8"},
      {"string list", std::vector<std::string>{}, "[]string"},
      {"map to int", std::map<std::string, int>{}, "map[string]int"},
      {"map to string", std::map<std::string, std::string>{}, "map[string]string"},
      {"nested map", std::map<std::string, std::map<std::string, std::string>>{}, "map[string]map[string]string"},
      {"api keys", std::map<std::string, APIKey>{}, "map[string]zoderavi.APIKey"},
      {"api key", APIKey{}, "zoderavi.APIKey"},
      {"nothing", std::any(), "<nil>"},
      {"other type", Custom{}, "zoderavi::(anonymous namespace)::Custom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TypeName(c.value), c.want);
  }
}

}  // namespace
}  // namespace zoderavi
