// The host runs up to ten RPCs at once; every one of them must come back right.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/protocol_driver.h"
#include "tests/support/status_matchers.h"
#include "tests/tfplugin/fixture_provider/fixture_values.h"

namespace {

using testsupport::CallContextWithDeadline;
using testsupport::FromDynamic;
using testsupport::IsOk;
using testsupport::ToDynamic;
using testsupport::fixture::DiagnosticsText;
using testsupport::fixture::Thing;
using testsupport::fixture::ThingType;
using tfplugin::Value;

// Drives a fixture provider process through its RPC stub from several threads at once and checks
// that each call gets the answer that belongs to it. Each test starts its own driver and shares
// that one stub among std::async tasks. The tasks report through returned text, where empty means
// success, so the assertions run on the test thread. CreateAndRead chains plan, apply and read,
// and feeds each answer into the next request. The first test configures the provider before it
// creates anything; the second never does, so its final create expects "unconfigured".
constexpr int kConcurrentCalls = 10;

// One plan and apply of a create, then a read; a description of what went
// wrong, or the empty text.
std::string CreateAndRead(tfplugin6::Provider::Stub& stub, const std::string& name,
                          const std::string& configured = "c") {
  // The id and the configured value stay null here because the provider supplies them; the final
  // state check expects both filled in.
  const Value config = Thing(std::nullopt, name, "slow", std::nullopt);
  tfplugin6::PlanResourceChange::Request plan_req;
  plan_req.set_type_name("fixture_thing");
  *plan_req.mutable_prior_state() = ToDynamic(Value::Null(ThingType()));
  *plan_req.mutable_proposed_new_state() = ToDynamic(config);
  *plan_req.mutable_config() = ToDynamic(config);
  tfplugin6::PlanResourceChange::Response plan;
  // Each RPC takes a fresh context, since a gRPC client context serves one call only.
  auto pctx = CallContextWithDeadline();
  if (!stub.PlanResourceChange(pctx.get(), plan_req, &plan).ok()) return name + ": plan call failed";
  if (plan.diagnostics_size() != 0) return name + ": " + DiagnosticsText(plan.diagnostics());

  // The planned state goes back just as the plan answered it, so the apply works on the provider's
  // own plan and not on a copy rebuilt here.
  tfplugin6::ApplyResourceChange::Request apply_req;
  apply_req.set_type_name("fixture_thing");
  *apply_req.mutable_prior_state() = ToDynamic(Value::Null(ThingType()));
  *apply_req.mutable_planned_state() = plan.planned_state();
  *apply_req.mutable_config() = ToDynamic(config);
  tfplugin6::ApplyResourceChange::Response apply;
  auto actx = CallContextWithDeadline();
  if (!stub.ApplyResourceChange(actx.get(), apply_req, &apply).ok()) return name + ": apply call failed";
  if (apply.diagnostics_size() != 0) return name + ": " + DiagnosticsText(apply.diagnostics());
  auto [state, err] = FromDynamic(apply.new_state(), ThingType());
  if (!err.empty()) return name + ": " + err;
  // The expected state derives from the name: "t0-3" must give id "id-t0-3", name "t0-3", mode
  // "slow" and the configured text. An answer swapped with that of another call therefore fails
  // here.
  if (!(state == Thing("id-" + name, name, "slow", configured))) return name + ": wrong state " + state.DebugString();

  tfplugin6::ReadResource::Request read_req;
  read_req.set_type_name("fixture_thing");
  *read_req.mutable_current_state() = apply.new_state();
  tfplugin6::ReadResource::Response read;
  auto rctx = CallContextWithDeadline();
  if (!stub.ReadResource(rctx.get(), read_req, &read).ok()) return name + ": read call failed";
  // Compares encoded bytes, so the read must also encode the state the same way, not just hold
  // equal values.
  if (read.new_state().msgpack() != apply.new_state().msgpack()) return name + ": read changed the state";
  return "";
}

TEST(ProtocolConcurrency, TenConcurrentCallsEachGetTheirOwnAnswer) {
  std::string error;
  auto driver = testsupport::ProtocolDriver::Start(testsupport::fixture::kBinary, {}, &error);
  ASSERT_NE(driver, nullptr) << error;
  tfplugin6::ConfigureProvider::Request configure;
  *configure.mutable_config() =
      ToDynamic(Value::Object(testsupport::fixture::ProviderType(), {{"endpoint", Value::String("c")}}));
  tfplugin6::ConfigureProvider::Response configured;
  auto ctx = CallContextWithDeadline();
  ASSERT_THAT(driver->provider().ConfigureProvider(ctx.get(), configure, &configured), IsOk());
  ASSERT_EQ(configured.diagnostics_size(), 0) << DiagnosticsText(configured.diagnostics());

  // The rounds share one process, so anything a round leaves behind can upset the next. Names run
  // from "t0-0" to "t2-9", 30 in all, without repeats.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < kConcurrentCalls; ++i) {
      std::string name = std::string("t").append(std::to_string(round)).append("-").append(std::to_string(i));
      // launch::async forces a thread per call; a deferred task would never become ready in
      // wait_for. The name is copied because the loop variable ends with its iteration, while the
      // driver outlives the futures, whose destructors wait for their tasks.
      calls.push_back(
          std::async(std::launch::async, [&driver, name] { return CreateAndRead(driver->provider(), name); }));
    }
    for (auto& call : calls) {
      // The 20 seconds apply to each future in turn, not to the round as a whole.
      ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      EXPECT_EQ(call.get(), "");
    }
  }
}

TEST(ProtocolConcurrency, StopProviderDuringConcurrentCallsCancelsOnlyThoseInFlight) {
  std::string error;
  auto driver = testsupport::ProtocolDriver::Start(testsupport::fixture::kBinary, {}, &error);
  ASSERT_NE(driver, nullptr) << error;
  auto hang = [&driver] {
    tfplugin6::ApplyResourceChange::Request req;
    req.set_type_name("fixture_thing");
    *req.mutable_prior_state() = ToDynamic(Value::Null(ThingType()));
    *req.mutable_planned_state() = ToDynamic(Thing("<unknown>", "hang", std::nullopt, "<unknown>"));
    *req.mutable_config() = ToDynamic(Thing(std::nullopt, "hang", std::nullopt, std::nullopt));
    tfplugin6::ApplyResourceChange::Response resp;
    auto ctx = CallContextWithDeadline(std::chrono::milliseconds(20000));
    driver->provider().ApplyResourceChange(ctx.get(), req, &resp);
    // The detail is returned only for a lone diagnostic; several of them come back as joined text,
    // which fails the exact comparison below.
    return resp.diagnostics_size() == 1 ? resp.diagnostics(0).detail() : DiagnosticsText(resp.diagnostics());
  };
  std::vector<std::future<std::string>> hanging;
  // Half of ten gives five hanging creates; the five stops below bring the host's calls in flight
  // up to ten.
  for (int i = 0; i < kConcurrentCalls / 2; ++i) hanging.push_back(std::async(std::launch::async, hang));
  // Stop only once every call has reached the provider.
  ASSERT_TRUE(driver->process().WaitForStderr("create of hang started", std::chrono::milliseconds(20000),
                                              kConcurrentCalls / 2));
  std::vector<std::future<std::string>> stops;
  for (int i = 0; i < kConcurrentCalls / 2; ++i) {
    stops.push_back(std::async(std::launch::async, [&driver] {
      tfplugin6::StopProvider::Response resp;
      auto ctx = CallContextWithDeadline();
      // Folds both kinds of failure into one text: a failed RPC gives a fixed message, an answered
      // one gives the provider's own error, empty on success.
      return driver->provider().StopProvider(ctx.get(), {}, &resp).ok() ? resp.error() : "stop call failed";
    }));
  }
  for (auto& s : stops) {
    ASSERT_EQ(s.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(s.get(), "");
  }
  // The creates must end soon after the stops; the text tells a cancelled create from one that
  // ended some other way.
  for (auto& h : hanging) {
    ASSERT_EQ(h.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(h.get(), "the call was cancelled");
  }
  // Calls after the stop run to the end.
  EXPECT_EQ(CreateAndRead(driver->provider(), "after", "unconfigured"), "");
}

}  // namespace
