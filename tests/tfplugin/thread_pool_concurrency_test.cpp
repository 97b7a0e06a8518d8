// The plugin serves calls on a pool of threads that it makes once: however
// many calls come, in whatever bursts, no thread is created for a call once
// the pool has grown to the host's parallelism. The threads are counted as
// they are created (a preloaded pthread_create), not sampled.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/protocol_driver.h"
#include "tests/support/status_matchers.h"
#include "tests/tfplugin/fixture_provider/fixture_values.h"

namespace {

using std::chrono::milliseconds;
using testsupport::CallContextWithDeadline;
using testsupport::IsOk;
using testsupport::ToDynamic;
using testsupport::fixture::Thing;
using testsupport::fixture::ThingType;
using tfplugin::Value;

// Calls in flight at once in each burst, as a host run with -parallelism=8;
// the first burst, which makes the pool, has a few more.
constexpr int kParallel = 8;
constexpr int kFirstParallel = kParallel + 4;

int CountLines(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ThreadPool : public testing::Test {
 protected:
  void SetUp() override {
    log_ = testing::TempDir() + "thread_pool_" + std::to_string(::getpid()) + ".log";
    std::remove(log_.c_str());
    testsupport::DriverOptions options;
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    options.env = {{"LD_PRELOAD", TFPLUGIN_THREAD_COUNTER},
                   {"ZODERAVI_THREAD_LOG", log_},
                   // The counter comes before the sanitizer's runtime in the list of libraries.
                   {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
    std::string error;
    driver_ = testsupport::ProtocolDriver::Start(testsupport::fixture::kBinary, options, &error);
    ASSERT_NE(driver_, nullptr) << error;
  }
  void TearDown() override { std::remove(log_.c_str()); }

  // `parallel` creates that wait until cancelled, all in flight at once, then
  // released together by StopProvider; then a stream of quick calls from
  // kParallel clients.
  void Burst(int parallel) {
    std::vector<std::future<int>> hanging;
    for (int i = 0; i < parallel; ++i) {
      hanging.push_back(std::async(std::launch::async, [this] {
        tfplugin6::ApplyResourceChange::Request req;
        req.set_type_name("fixture_thing");
        *req.mutable_prior_state() = ToDynamic(Value::Null(ThingType()));
        *req.mutable_planned_state() = ToDynamic(Thing("<unknown>", "hang", std::nullopt, "<unknown>"));
        *req.mutable_config() = ToDynamic(Thing(std::nullopt, "hang", std::nullopt, std::nullopt));
        tfplugin6::ApplyResourceChange::Response resp;
        auto ctx = CallContextWithDeadline(milliseconds(20000));
        return driver_->provider().ApplyResourceChange(ctx.get(), req, &resp).ok() ? resp.diagnostics_size() : -1;
      }));
    }
    hangs_ += parallel;
    ASSERT_TRUE(driver_->process().WaitForStderr("create of hang started", milliseconds(10000), hangs_))
        << driver_->process().Stderr();
    tfplugin6::StopProvider::Response stop;
    auto stop_ctx = CallContextWithDeadline();
    ASSERT_THAT(driver_->provider().StopProvider(stop_ctx.get(), {}, &stop), IsOk());
    for (auto& h : hanging) EXPECT_EQ(h.get(), 1);  // "Create cancelled"

    std::vector<std::future<bool>> quick;
    for (int i = 0; i < kParallel; ++i) {
      quick.push_back(std::async(std::launch::async, [this] {
        bool ok = true;
        for (int j = 0; j < 25; ++j) {
          tfplugin6::GetProviderSchema::Response schema;
          auto ctx = CallContextWithDeadline();
          ok = driver_->provider().GetProviderSchema(ctx.get(), {}, &schema).ok() && ok;
        }
        return ok;
      }));
    }
    for (auto& q : quick) EXPECT_TRUE(q.get());
  }

  int hangs_ = 0;
  std::string log_;
  std::unique_ptr<testsupport::ProtocolDriver> driver_;
};

TEST_F(ThreadPool, NoThreadIsCreatedForACallOnceThePoolServesTheHostsParallelism) {
  Burst(kFirstParallel);
  // gRPC's timer manager starts a second thread the first time it runs a
  // timer, once, whatever the calls.
  std::this_thread::sleep_for(milliseconds(1500));
  const int after_first = CountLines(log_);
  ASSERT_GT(after_first, 0) << "the thread counter was not loaded";
  for (int round = 1; round < 4; ++round) {
    Burst(kParallel);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(CountLines(log_), after_first) << "threads created in burst " << round + 1 << ", by start routine:\n"
                                             << ReadAll(log_);
  }
  // Connections do not bring threads either: the host may open more than one.
  for (int i = 0; i < 3; ++i) {
    auto channel = driver_->Connect(&driver_->client_certificate());
    auto stub = tfplugin6::Provider::NewStub(channel);
    tfplugin6::ProviderMetadata::Response metadata;
    auto ctx = CallContextWithDeadline();
    ASSERT_THAT(stub->GetMetadata(ctx.get(), {}, &metadata), IsOk());
  }
  EXPECT_EQ(CountLines(log_), after_first) << "threads created for new connections:\n" << ReadAll(log_);
  // The pool holds the calls in flight and little else: gRPC's own threads
  // (its executor grows when its threads are held up, as on two loaded
  // cores, where 37 were seen in all).
  EXPECT_LE(after_first, kFirstParallel + 32) << ReadAll(log_);
}

}  // namespace
