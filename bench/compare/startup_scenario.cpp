// Start-up as the host pays it: exec to handshake line, the CPU time and the
// resident memory at that moment, then GetProviderSchema on the started plugin.
// Exec to the first GetProviderSchema answer is the whole start as the host
// sees it: work moved after the handshake line shows there.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/compare/process_sample.h"
#include "bench/compare/scenario.h"
#include "bench/compare/stats.h"
#include "tests/support/protocol_driver.h"

namespace bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;

class Startup final : public Scenario {
 public:
  std::string name() const override { return "startup"; }
  std::string description() const override {
    return "exec to handshake line, CPU and RSS at the handshake, GetProviderSchema (median of `schema_calls`)";
  }
  std::vector<MetricSpec> metrics() const override {
    // The third value is the largest accepted ratio of A to B: at 1/5, a handshake of 30 ms
    // against 150 ms just passes. Entries with 0 are reported but not judged.
    return {
        {"start_to_handshake", "ms", 1.0 / 5}, {"cpu_at_handshake", "ms", 1.0 / 5},
        {"rss_at_handshake", "MiB", 1.0 / 4},  {"get_provider_schema", "ms", 1.0 / 3},
        {"cpu_ticks_at_handshake", "ms", 0},   {"threads_at_handshake", "", 0},
        {"start_to_first_schema", "ms", 0},    {"get_metadata", "ms", 0},
        {"rss_after_schema", "MiB", 0},
    };
  }

  std::string Prepare(const Side&, const Options&) override {
    // The driver prepares both sides on this one object, so the second call returns here and both
    // sides share the certificate.
    if (!client_cert_.cert_pem.empty()) return "";
    // One host certificate for every start, as one host run uses one.
    return tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP521, client_cert_);
  }

  std::string Round(const Side& side, const Options& options, Samples& out) override {
    const int schema_calls = std::max(1, std::stoi(options.Setting("schema_calls", "20")));
    ProcessSample at_handshake;
    testsupport::DriverOptions driver_options;
    driver_options.client_certificate = &client_cert_;
    // Held still while it is sampled; that time is taken off the start as the host sees it.
    double stopped_ms = 0;
    driver_options.on_first_line = [&](pid_t pid) { at_handshake = SampleStopped(pid, stopped_ms); };
    std::string error;
    auto driver = testsupport::ProtocolDriver::Start(side.binary, driver_options, &error);
    if (!driver) return error;
    if (!at_handshake.ok) return "could not read /proc for the plugin at its handshake";

    out["start_to_handshake"] = Ms(driver->process().first_line_at() - driver->process().started_at()).count();
    out["cpu_at_handshake"] = at_handshake.cpu_ms;
    out["cpu_ticks_at_handshake"] = at_handshake.cpu_ticks_ms;
    out["rss_at_handshake"] = at_handshake.rss_mib;
    out["threads_at_handshake"] = at_handshake.threads;

    std::vector<double> calls;
    std::chrono::steady_clock::time_point first_answer;
    for (int i = 0; i < schema_calls; ++i) {
      tfplugin6::GetProviderSchema::Request request;
      tfplugin6::GetProviderSchema::Response response;
      auto ctx = testsupport::CallContextWithDeadline();
      const auto began = std::chrono::steady_clock::now();
      const grpc::Status status = driver->provider().GetProviderSchema(ctx.get(), request, &response);
      const auto ended = std::chrono::steady_clock::now();
      if (!status.ok()) return "GetProviderSchema failed: " + status.error_message();
      if (response.resource_schemas().empty()) return "GetProviderSchema answered no resource schemas";
      calls.push_back(Ms(ended - began).count());
      if (i == 0) first_answer = ended;
    }
    out["get_provider_schema"] = Median(calls);
    {
      std::vector<double> m;
      for (int i = 0; i < schema_calls; ++i) {
        tfplugin6::ProviderMetadata::Request request;
        tfplugin6::ProviderMetadata::Response response;
        auto ctx = testsupport::CallContextWithDeadline();
        const auto began = std::chrono::steady_clock::now();
        driver->provider().GetMetadata(ctx.get(), request, &response);
        m.push_back(Ms(std::chrono::steady_clock::now() - began).count());
      }
      out["get_metadata"] = Median(m);
    }
    out["start_to_first_schema"] = Ms(first_answer - driver->process().started_at()).count() - stopped_ms;
    const ProcessSample after = SampleProcess(driver->process().pid());
    if (!after.ok) return "could not read /proc for the plugin after its schema calls";
    out["rss_after_schema"] = after.rss_mib;

    driver->Shutdown();
    if (!driver->process().WaitExit(std::chrono::seconds(5))) return "the plugin did not exit after Shutdown";
    return "";
  }

 private:
  tfplugin::internal::Certificate client_cert_;
};

const bool registered = RegisterScenario("startup", [] { return std::make_unique<Startup>(); });

}  // namespace
}  // namespace bench
