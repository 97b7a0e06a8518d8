// One configured value of megabytes through validate, plan and apply of the
// real plugin binary, the way the host sends them: the plugin's peak memory
// grows by a fixed few copies of the value, not by one for every step it
// passes through. A memory bound, read from the kernel's count of the
// process's peak resident set (VmHWM), not a timing.
//
// The copies it takes today, about ten: the host's apply message and its
// parsed form (each holding the plan and the configuration), their decoded
// values (shared between the two), the request's model, its JSON map and its
// text, the answer, and the state with the record's JSON in "raw".

#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <memory>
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
constexpr std::size_t kMostCopies = 12;

// The peak resident set of `pid` so far, in bytes; 0 when unknown.
std::size_t PeakRss(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

TEST(LargeValueTest, AConfiguredValueOfMegabytesCostsAFewCopiesAcrossValidatePlanAndApply) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own bookkeeping is part of the resident set";
#endif
  testsupport::RecordingServer server;
  // The service answers a create with the record it was sent, as it does.
  server.SetHandler([](const testsupport::RecordedRequest& req) {
    std::string record = req.body;
    record.insert(1, "\"id\":\"l1\",");
    return testsupport::JsonAnswer(201, std::move(record));
  });
  std::string error;
  auto h = ProviderHarness::Start(server.BaseUrl() + "/api/v1", &error);
  ASSERT_NE(h, nullptr) << error;
  const pid_t pid = h->driver().process().pid();
  const std::size_t before = PeakRss(pid);
  ASSERT_GT(before, 0u);

  std::string value(kValueBytes, 'v');
  for (std::size_t i = 0; i < value.size(); i += 4096) value[i] = static_cast<char>('a' + (i / 4096) % 26);
  const tfplugin::Value config = h->Resource("zoderavi_label", {{"key", Str("big")}, {"value", Str(value)}});
  Outcome validated = h->ValidateResource("zoderavi_label", config);
  ASSERT_FALSE(validated.HasError()) << validated.DiagText();
  Outcome created = h->Create("zoderavi_label", config);
  ASSERT_FALSE(created.HasError()) << created.DiagText() << created.failure;
  EXPECT_EQ(created.value.GetAttr("value").AsString(), value);

  const std::size_t grown = PeakRss(pid) - before;
  std::printf("peak resident set grew by %.1f MiB for a value of %zu MiB: %.1f copies\n",
              static_cast<double>(grown) / kMiB, kValueBytes / kMiB, static_cast<double>(grown) / kValueBytes);
  EXPECT_LE(grown, kMostCopies * kValueBytes);
}

}  // namespace
