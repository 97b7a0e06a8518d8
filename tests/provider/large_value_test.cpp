// One configured value of megabytes through validate, plan, apply and refresh
// of the real plugin binary, the way the host sends them: the plugin's peak
// memory grows by a fixed few copies of the value, not by one for every step
// it passes through. A memory bound, read from the kernel's count of the
// process's peak resident set (VmHWM), not a timing.
//
// The copies each call holds at its peak today:
// - validate, 2-3: the request as gRPC received it and as parsed.
// - plan, 4-5: the same, holding the value twice (proposed state and
//   configuration); the received buffers go once parsed.
// - apply, 6: the planned value (the configuration and the model share it),
//   then in the client library the request record, its JSON map and its text,
//   the copy of the request kept to send again should it never reach the
//   service, and the answer.
// - refresh, 6: the request as received and as parsed (the prior state holds
//   the value twice, in "value" and in "raw"), and protobuf's parser doubling
//   a text of more than 50 MB as it reads it.

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/provider_harness.h"
#include "tests/support/recording_server.h"

namespace {

using testsupport::Outcome;
using testsupport::ProviderHarness;
using testsupport::Str;

constexpr std::size_t kMiB = 1 << 20;
// Large beside everything else the plugin holds (about 20 MiB), small enough
// for a quick test; 100 MiB costs the same number of copies.
constexpr std::size_t kValueBytes = 32 * kMiB;
// What each call reaches, with room for what the heap happens to keep.
constexpr double kMostCopies = 7.5;
constexpr double kMostCopiesToValidate = 4;
constexpr double kMostCopiesToPlan = 6;

// A line of the process's status ("VmHWM", "VmRSS") in bytes; 0 when unknown.
std::size_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Lets the peak start again from what the process holds now; false when the
// kernel does not allow it.
bool RestartPeak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

double Copies(std::size_t peak, std::size_t start) {
  return peak > start ? static_cast<double>(peak - start) / kValueBytes : 0;
}

// gcc names a sanitized build with a macro, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZODERAVI_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZODERAVI_SANITIZED_BUILD 1
#endif
#endif

TEST(LargeValueTest, AConfiguredValueOfMegabytesCostsAFewCopiesAcrossValidatePlanApplyAndRefresh) {
#ifdef ZODERAVI_SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer's own bookkeeping is part of the resident set";
#endif
  testsupport::RecordingServer server;
  // The service answers a create with the record it was sent, and a read
  // with the record it holds.
  auto mu = std::make_shared<std::mutex>();
  auto stored = std::make_shared<std::string>();
  server.SetHandler([mu, stored](const testsupport::RecordedRequest& req) {
    std::lock_guard<std::mutex> lock(*mu);
    if (req.method == "GET") return testsupport::JsonAnswer(200, *stored);
    std::string record = req.body;
    record.insert(1, "\"id\":\"l1\",");
    *stored = record;
    return testsupport::JsonAnswer(201, std::move(record));
  });
  std::string error;
  auto h = ProviderHarness::Start(server.BaseUrl() + "/api/v1", &error);
  ASSERT_NE(h, nullptr) << error;
  const pid_t pid = h->driver().process().pid();
  const std::size_t before = StatusBytes(pid, "VmHWM");
  ASSERT_GT(before, 0u);
  // Each call's own peak, over what the process held when the first began.
  const bool per_call = RestartPeak(pid);
  const std::size_t start = StatusBytes(pid, "VmRSS");
  double worst = 0;
  const auto call_peak = [&](const char* name, double most) {
    if (!per_call) return;
    const double copies = Copies(StatusBytes(pid, "VmHWM"), start);
    std::printf("%s: peak resident set %.1f copies of the value over the start\n", name, copies);
    EXPECT_LE(copies, most) << name;
    worst = std::max(worst, copies);
    RestartPeak(pid);
  };

  std::string value(kValueBytes, 'v');
  for (std::size_t i = 0; i < value.size(); i += 4096) value[i] = static_cast<char>('a' + (i / 4096) % 26);
  const tfplugin::Value config = h->Resource("zoderavi_label", {{"key", Str("big")}, {"value", Str(value)}});
  const tfplugin::Value none = tfplugin::Value::Null(h->ResourceType("zoderavi_label"));

  Outcome validated = h->ValidateResource("zoderavi_label", config);
  ASSERT_FALSE(validated.HasError()) << validated.DiagText();
  call_peak("validate", kMostCopiesToValidate);
  Outcome planned = h->Plan("zoderavi_label", none, config, config);
  ASSERT_FALSE(planned.HasError()) << planned.DiagText() << planned.failure;
  call_peak("plan", kMostCopiesToPlan);
  Outcome created = h->Apply("zoderavi_label", none, planned.value, config, planned.identity);
  ASSERT_FALSE(created.HasError()) << created.DiagText() << created.failure;
  EXPECT_EQ(created.value.GetAttr("value").AsString(), value);
  call_peak("apply", kMostCopies);
  Outcome refreshed = h->Read("zoderavi_label", created.value, created.identity);
  ASSERT_FALSE(refreshed.HasError()) << refreshed.DiagText() << refreshed.failure;
  EXPECT_EQ(refreshed.value, created.value);
  call_peak("refresh", kMostCopies);

  if (per_call) {
    std::printf("across the calls: %.1f copies of a value of %zu MiB\n", worst, kValueBytes / kMiB);
    return;
  }
  // The kernel keeps one peak for the whole run.
  const double grown = Copies(StatusBytes(pid, "VmHWM"), before);
  std::printf("peak resident set grew by %.1f copies of a value of %zu MiB\n", grown, kValueBytes / kMiB);
  EXPECT_LE(grown, kMostCopies);
}

}  // namespace
