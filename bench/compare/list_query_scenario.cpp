// A long list as `terraform query` reads it: the list resource of the servers
// (ListResource with include_resource, limit = the list's size), each result
// streamed as it is decoded, against the servers data source reading the same
// list (ReadDataSource), each on a fresh process, with the peak resident
// memory of each and the answer's own size. The listing must hold the answer
// and one result at a time, never the whole list: its peak memory stays near
// the answer's size however long the list, where the data source's grows with
// the decoded list and its state.
//
// Settings: servers=10000,100000 (list sizes). Both sides must offer the
// list resource zoderavi_server.
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/compare/process_sample.h"
#include "bench/compare/scenario.h"
#include "bench/fixtures/answer_server.h"
#include "bench/fixtures/servers_answer.h"
#include "tests/support/protocol_driver.h"

namespace bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;
using tfplugin::Type;
using tfplugin::Value;

// Turns body_size() into MiB, the unit the resident-set figures are in, so that the growth ratio
// in Round divides like by like.
constexpr double kMiB = 1024.0 * 1024.0;

// An object value has to carry every attribute of its type, so unset ones are written out as
// nulls. StartConfigured then replaces only `addr`; Query and Read send the object as it is.
Value NullObject(const Type& type) {
  std::map<std::string, Value> attrs;
  for (const auto& [name, at] : type.attributes()) attrs.emplace(name, Value::Null(at));
  return Value::Object(type, std::move(attrs));
}

// A started and configured plugin, with the schemas it answered.
struct Plugin {
  // Owned here, so the driver goes away with the Plugin on each return of Query or Read, the error
  // returns included.
  std::unique_ptr<testsupport::ProtocolDriver> driver;
  tfplugin6::GetProviderSchema::Response schema;
};

// Returns an empty string on success and an error text otherwise. `out.schema` is filled on the
// way, and the callers take the types of their own request configs from it.
std::string StartConfigured(const Side& side, const std::string& url, const tfplugin::internal::Certificate& cert,
                            Plugin& out) {
  testsupport::DriverOptions options;
  // Only a pointer is handed over, so the certificate must outlive the start; the callers pass the
  // scenario's member.
  options.client_certificate = &cert;
  std::string error;
  out.driver = testsupport::ProtocolDriver::Start(side.binary, options, &error);
  if (!out.driver) return error;
  auto sctx = testsupport::CallContextWithDeadline();
  // The schema comes before the configuration because the type of the provider's config object is
  // derived from it.
  if (!out.driver->provider().GetProviderSchema(sctx.get(), {}, &out.schema).ok()) return "GetProviderSchema failed";
  auto [provider_type, err] = testsupport::TypeOfSchema(out.schema.provider());
  if (!err.empty()) return err;
  tfplugin6::ConfigureProvider::Request request;
  request.set_terraform_version("1.14.0");
  *request.mutable_config() = testsupport::ToDynamic(NullObject(provider_type).WithAttr("addr", Value::String(url)));
  tfplugin6::ConfigureProvider::Response response;
  // A gRPC client context serves one call only, hence a second one here.
  auto cctx = testsupport::CallContextWithDeadline();
  // Any diagnostic counts as a failure, a warning too, so no measurement starts on a plugin that
  // complained.
  if (!out.driver->provider().ConfigureProvider(cctx.get(), request, &response).ok() ||
      response.diagnostics_size() != 0) {
    return "ConfigureProvider failed";
  }
  return "";
}

// Prepare fills the sizes, the services and the certificate, and Round only reads them. metrics()
// is built from the sizes as well, so it has nothing to list until Prepare has run.
class ListQuery final : public Scenario {
 public:
  std::string name() const override { return "list_query"; }
  std::string description() const override {
    return "ListResource of zoderavi_server with include_resource (results streamed as decoded) against "
           "ReadDataSource of zoderavi_servers on the same answer, per list size, each on a fresh process: time, "
           "peak RSS, and peak RSS over the answer's size";
  }
  std::vector<MetricSpec> metrics() const override {
    std::vector<MetricSpec> out;
    // The names must match the keys Round writes, for example "query@10000" and
    // "query_peak_rss@10000".
    for (std::size_t n : sizes_) {
      const std::string at = "@" + std::to_string(n);
      // "Largest" means last in the setting's order, as the sizes are not sorted. With the default
      // list the 2.2 goes to 100000 only.
      const bool largest = n == sizes_.back();
      out.push_back({"query" + at, "ms", 0});
      out.push_back({"read" + at, "ms", 0});
      out.push_back({"query_peak_rss" + at, "MiB", 0});
      out.push_back({"read_peak_rss" + at, "MiB", 0});
      out.push_back({"answer" + at, "MiB", 0});
      // What the listing adds to the configured process, per byte of the answer
      // it must hold (twice while the answer's bytes arrive and its buffer grows).
      out.push_back({"query_growth/answer" + at, "", 0, largest ? 2.2 : 0});
      // The read holds the decoded list and its state besides the answer.
      out.push_back({"query_rss/read_rss" + at, "", 0, 0});
    }
    // Compares the last two sizes, so it needs at least two. The default gives
    // "query_peak_rss@100000/query_peak_rss@10000".
    if (sizes_.size() >= 2) {
      const std::string big = std::to_string(sizes_.back()), small = std::to_string(sizes_[sizes_.size() - 2]);
      out.push_back({"query_peak_rss@" + big + "/query_peak_rss@" + small, "", 0, 0});
    }
    return out;
  }

  std::string Prepare(const Side&, const Options& options) override {
    // A later call returns here, which keeps the sizes from being appended twice and lets every
    // side read the same answers.
    if (!services_.empty()) return "";
    std::stringstream in(options.Setting("servers", "10000,100000"));
    std::string part;
    while (std::getline(in, part, ',')) {
      if (!part.empty()) sizes_.push_back(static_cast<std::size_t>(std::stoull(part)));
    }
    if (sizes_.empty()) return "no list sizes in servers=";
    // One service per size, kept for all rounds. A size given twice still has a single entry.
    for (std::size_t n : sizes_) services_.emplace(n, std::make_unique<AnswerServer>(ServersAnswer(n)));
    return tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP521, client_cert_);
  }

  std::string Round(const Side& side, const Options&, Samples& out) override {
    // Keeps the peak of each size for the ratio taken after the loop.
    std::map<std::size_t, double> query_rss;
    for (std::size_t n : sizes_) {
      const std::string at = "@" + std::to_string(n);
      const AnswerServer& service = *services_.at(n);
      double ms = 0, rss = 0, base = 0;
      // Query and Read each start a plugin of their own. A peak never falls again, so in a shared
      // process the first call's peak would hide the second's.
      if (std::string err = Query(side, service.base_url(), n, ms, rss, base); !err.empty()) return err;
      out["query" + at] = ms;
      out["query_peak_rss" + at] = rss;
      query_rss[n] = rss;
      double read_ms = 0, read_rss = 0;
      if (std::string err = Read(side, service.base_url(), read_ms, read_rss); !err.empty()) return err;
      out["read" + at] = read_ms;
      out["read_peak_rss" + at] = read_rss;
      const double answer = static_cast<double>(service.body_size()) / kMiB;
      out["answer" + at] = answer;
      // With 30 MiB before the call, a peak of 70 MiB and an answer of 20 MiB this is (70 - 30) /
      // 20 = 2.0.
      out["query_growth/answer" + at] = (rss - base) / answer;
      out["query_rss/read_rss" + at] = read_rss > 0 ? rss / read_rss : 0;
    }
    if (sizes_.size() >= 2) {
      const std::size_t big = sizes_.back(), small = sizes_[sizes_.size() - 2];
      out["query_peak_rss@" + std::to_string(big) + "/query_peak_rss@" + std::to_string(small)] =
          query_rss[big] / query_rss[small];
    }
    return "";
  }

 private:
  // Reads the whole listing as the host does, counting its results.
  std::string Query(const Side& side, const std::string& url, std::size_t n, double& ms, double& peak_rss,
                    double& base_rss) {
    Plugin p;
    if (std::string err = StartConfigured(side, url, client_cert_, p); !err.empty()) return err;
    // Sampled after configuration and before the listing, so the start-up memory can be taken off
    // the peak.
    const ProcessSample before = SampleProcess(p.driver->process().pid());
    base_rss = before.rss_mib;
    // Checked before at() below, which needs the key to be there; a plugin without the list
    // resource gets a readable error.
    if (p.schema.list_resource_schemas().count("zoderavi_server") == 0) {
      return side.name + " has no list resource zoderavi_server";
    }
    auto [config_type, err] = testsupport::TypeOfSchema(p.schema.list_resource_schemas().at("zoderavi_server"));
    if (!err.empty()) return err;
    tfplugin6::ListResource::Request request;
    request.set_type_name("zoderavi_server");
    *request.mutable_config() = testsupport::ToDynamic(NullObject(config_type));
    request.set_include_resource_object(true);
    // The limit equals the number of servers in the answer, so it must not cut the listing short.
    request.set_limit(static_cast<std::int64_t>(n));
    // The five minutes cover the whole stream, not one message.
    auto ctx = testsupport::CallContextWithDeadline(std::chrono::minutes(5));
    const auto began = std::chrono::steady_clock::now();
    auto reader = p.driver->provider().ListResource(ctx.get(), request);
    // One event is reused for all reads, so this process does not pile up the results either.
    tfplugin6::ListResource::Event event;
    std::size_t results = 0;
    while (reader->Read(&event)) {
      // Returning in mid-stream is possible because locals die in reverse order: the reader goes
      // before its context and the plugin.
      if (event.diagnostic_size() != 0) return "ListResource failed: " + event.diagnostic(0).detail();
      // An event lacking the identity or the resource object is not counted, so the comparison
      // with `n` below fails.
      if (event.has_identity() && event.has_resource_object()) ++results;
    }
    // Read returning false only says that the stream ended; whether it ended well is known from
    // Finish. The clock stops after it, so the time covers every result.
    const grpc::Status status = reader->Finish();
    ms = Ms(std::chrono::steady_clock::now() - began).count();
    if (!status.ok()) return "ListResource failed: " + status.error_message();
    if (results != n) return "ListResource listed " + std::to_string(results) + " of " + std::to_string(n);
    return Finish(p, peak_rss);
  }

  // Gets the same list in one response. The time covers the call alone, as the returned state is
  // not decoded here.
  std::string Read(const Side& side, const std::string& url, double& ms, double& peak_rss) {
    Plugin p;
    if (std::string err = StartConfigured(side, url, client_cert_, p); !err.empty()) return err;
    auto [data_type, err] = testsupport::TypeOfSchema(p.schema.data_source_schemas().at("zoderavi_servers"));
    if (!err.empty()) return err;
    tfplugin6::ReadDataSource::Request request;
    request.set_type_name("zoderavi_servers");
    *request.mutable_config() = testsupport::ToDynamic(NullObject(data_type));
    tfplugin6::ReadDataSource::Response response;
    auto ctx = testsupport::CallContextWithDeadline(std::chrono::minutes(5));
    const auto began = std::chrono::steady_clock::now();
    const grpc::Status status = p.driver->provider().ReadDataSource(ctx.get(), request, &response);
    ms = Ms(std::chrono::steady_clock::now() - began).count();
    if (!status.ok() || response.diagnostics_size() != 0) return "ReadDataSource failed";
    return Finish(p, peak_rss);
  }

  // The sample must come before Shutdown, since /proc has no figures for a process that is gone.
  // Waiting for the exit keeps this plugin from running on into the next measurement.
  static std::string Finish(Plugin& p, double& peak_rss) {
    const ProcessSample sample = SampleProcess(p.driver->process().pid());
    if (!sample.ok) return "could not read /proc for the plugin";
    peak_rss = sample.hwm_mib;
    p.driver->Shutdown();
    if (!p.driver->process().WaitExit(std::chrono::seconds(10))) return "the plugin did not exit after Shutdown";
    return "";
  }

  // In the order of the setting; the last two entries feed the ratio.
  std::vector<std::size_t> sizes_;
  std::map<std::size_t, std::unique_ptr<AnswerServer>> services_;
  tfplugin::internal::Certificate client_cert_;
};

// The variable exists so that its initializer registers the scenario at program start.
const bool registered = RegisterScenario("list_query", [] { return std::make_unique<ListQuery>(); });

}  // namespace
}  // namespace bench
