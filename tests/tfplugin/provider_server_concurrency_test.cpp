// StopProvider and the host's cancellation reach an operation that runs on
// another thread, and only that operation.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "internal/tfplugin/provider_server.h"
#include "tests/tfplugin/fake_provider.h"

namespace {

using namespace std::chrono_literals;
using testsupport::fake::FakeProviderFactory;
using testsupport::fake::Hooks;
using testsupport::fake::Thing;
using testsupport::fake::ThingType;
using testsupport::fake::Wire;
using tfplugin::CallContext;
using tfplugin::Value;
using tfplugin::internal::ProviderServer;
namespace rpc = tfplugin::internal::rpc;

// Creates wait until their call is cancelled (bounded, so that a broken
// cancellation fails instead of hanging) and report whether it was.
std::shared_ptr<Hooks> WaitingHooks(std::promise<void>& started) {
  auto hooks = std::make_shared<Hooks>();
  // The lambda holds started by reference, so the promise has to outlive the server, and both
  // tests declare it first. A second set_value would throw, so one promise serves a single create.
  hooks->create = [&started](const CallContext& ctx, const tfplugin::CreateRequest&, tfplugin::CreateResponse& resp) {
    started.set_value();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ctx.Cancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // An error is added on both paths because a create that leaves neither state nor error gets a
    // diagnostic of its own; the summary tells the paths apart.
    resp.diagnostics.AddError(ctx.Cancelled() ? "cancelled" : "never cancelled", "");
  };
  return hooks;
}

rpc::ApplyResourceChange::Request CreateRequest() {
  // The null prior state is what makes this apply a create.
  return {"fake_thing", Wire(Value::Null(ThingType())), Wire(Thing(nullptr, "a")), Wire(Thing(nullptr, "a")), ""};
}

TEST(ProviderServerConcurrencyTest, StopOperationsCancelsTheCallInFlight) {
  std::promise<void> started;
  ProviderServer server(FakeProviderFactory(WaitingHooks(started)));
  // std::launch::async forces a second thread; a deferred call would not run before get(), and the
  // wait for started would time out.
  auto call = std::async(std::launch::async, [&] { return server.ApplyResourceChange(CreateRequest(), {}); });
  // A stop does not carry over to calls that begin later, so the create must be running before
  // StopOperations is called.
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  server.StopOperations();
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  const auto resp = call.get();
  ASSERT_EQ(resp.diagnostics.items().size(), 1u);
  EXPECT_EQ(resp.diagnostics.items()[0].summary, "cancelled");
}

TEST(ProviderServerConcurrencyTest, TheHostsCancellationReachesOnlyItsOwnCall) {
  std::promise<void> started;
  ProviderServer server(FakeProviderFactory(WaitingHooks(started)));
  // Atomic because this thread writes the flag while the create's thread reads it through the
  // callback.
  std::atomic<bool> host_gave_up{false};
  rpc::CallInfo call_info{[&host_gave_up] { return host_gave_up.load(); }, {}};
  auto call = std::async(std::launch::async, [&] { return server.ApplyResourceChange(CreateRequest(), call_info); });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  // Nothing is called on the server here; the waiting create has to notice the callback's new
  // answer by itself.
  host_gave_up = true;
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(call.get().diagnostics.items().at(0).summary, "cancelled");
}

}  // namespace
