// A long list as the host reads it: the servers data source of each plugin
// configured against one fixed-answer service, ReadDataSource called `reads`
// times on a fresh process per list size, with the plugin's CPU time and peak
// resident memory, and the floor (a bare GET and JSON parse by `perf floor`)
// of the same answer in the same round.
//
// Settings: servers=1000,10000,100000 (list sizes), reads=5, perf=PATH (the
// fixed-answer service and the floor, built by bench/build-peer; "none", or a
// missing binary, serves a made-up answer from this process and takes no floor).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/compare/process_sample.h"
#include "bench/compare/scenario.h"
#include "bench/compare/stats.h"
#include "bench/fixtures/answer_server.h"
#include "bench/fixtures/servers_answer.h"
#include "tests/support/protocol_driver.h"

namespace bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;
using tfplugin::Type;
using tfplugin::Value;

// Keeps the order and any duplicates and skips empty parts: "1000,,10000" gives 1000 and 10000. An
// empty text gives an empty list, which Prepare turns into an error.
std::vector<std::size_t> Sizes(const std::string& text) {
  std::vector<std::size_t> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (!part.empty()) out.push_back(static_cast<std::size_t>(std::stoull(part)));
  }
  return out;
}

// An empty variable counts as unset. With ZODERAVI_BENCH_DIR=/data/bench the result is
// /data/bench/perf.
std::string DefaultPerf() {
  const char* dir = std::getenv("ZODERAVI_BENCH_DIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp/zoderavi-bench") + "/perf";
}

// A path that does not exist gives false, which in Prepare means no floor rather than an error.
bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// An object of `type` with every attribute null but those given.
Value ObjectOf(const Type& type, const std::map<std::string, Value>& attrs) {
  // Walks the attributes of the type, not those given, so the result has exactly the type's
  // attributes; a given name the type lacks is dropped.
  std::map<std::string, Value> full;
  for (const auto& [name, at] : type.attributes()) {
    const auto it = attrs.find(name);
    full.emplace(name, it == attrs.end() ? Value::Null(at) : it->second);
  }
  return Value::Object(type, std::move(full));
}

// The answers of one list size: `perf serve` in a child process, or the
// made-up answer from a thread of this process.
class Service {
 public:
  // The scenario deletes services through this base, and the virtual destructor is what lets
  // PerfService end its child process and remove its folder.
  virtual ~Service() = default;
  virtual std::string base_url() const = 0;  // ".../api/v1"
};

// Owns the child process and a temporary folder. The child chooses the port and reports it through
// a file in that folder.
class PerfService final : public Service {
 public:
  // Returns null with `*error` set on failure. The object exists from the first line on, so its
  // destructor clears up whatever an early return leaves.
  static std::unique_ptr<PerfService> Start(const std::string& perf, std::size_t n, std::string* error) {
    auto s = std::unique_ptr<PerfService>(new PerfService());
    char dir[] = "/tmp/zoderavi-list-read-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
      *error = "cannot make a temporary folder";
      return nullptr;
    }
    // Set as soon as the folder exists; the destructor removes a folder only when this is not
    // empty.
    s->dir_ = dir;
    const std::string portfile = s->dir_ + "/port";
    s->process_ =
        testsupport::PluginProcess::Start(perf, {"serve", "-n", std::to_string(n), "-portfile", portfile}, {}, error);
    if (!s->process_) return nullptr;
    // Polls for up to 200 * 25 ms = 5 s. While the file is missing or empty, getline leaves the
    // port empty and the loop goes on.
    for (int i = 0; i < 200 && s->port_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::ifstream in(portfile);
      std::getline(in, s->port_);
    }
    if (s->port_.empty()) {
      *error = "perf serve wrote no port: " + s->process_->Stderr();
      return nullptr;
    }
    return s;
  }
  // The order matters: the process ends first, then the port file goes, and rmdir last, as it only
  // removes an empty folder.
  ~PerfService() override {
    process_.reset();  // ends the process
    if (!dir_.empty()) {
      ::unlink((dir_ + "/port").c_str());
      ::rmdir(dir_.c_str());
    }
  }
  std::string base_url() const override { return "http://127.0.0.1:" + port_ + "/api/v1"; }

 private:
  // Private, so that Start is the only way to make one; this is also why Start uses `new` and not
  // make_unique.
  PerfService() = default;
  std::string dir_;
  std::string port_;
  std::unique_ptr<testsupport::PluginProcess> process_;
};

// Stands in when there is no perf binary, so the plugin can still be measured, though without a
// floor.
class OwnService final : public Service {
 public:
  explicit OwnService(std::size_t n) : server_(ServersAnswer(n)) {}
  std::string base_url() const override { return server_.base_url(); }

 private:
  AnswerServer server_;
};

// Prepare settles the sizes, the number of reads and whether there is a floor. metrics() and Round
// both depend on these, and must agree on the names they build from them.
class ListRead final : public Scenario {
 public:
  std::string name() const override { return "list_read"; }
  std::string description() const override {
    return "ReadDataSource of the servers data source per list size (median of `reads`), the plugin's CPU time per "
           "read and peak RSS, and the floor: a bare GET and JSON parse of the same answer";
  }
  std::vector<MetricSpec> metrics() const override {
    std::vector<MetricSpec> out;
    for (std::size_t n : sizes_) {
      const std::string at = std::string("@").append(std::to_string(n));
      // Only the size 10000 carries non-zero figures; a run without it lists its per-size metrics
      // with zeros.
      const bool target = n == 10000;
      out.push_back({"read" + at, "ms", 0});
      out.push_back({"cpu_per_read" + at, "ms", 0});
      out.push_back({"peak_rss" + at, "MiB", target ? 1.0 / 4 : 0});
      // Round fills these two under the same condition.
      if (floor_) {
        out.push_back({"floor" + at, "ms", 0});
        out.push_back({"read_over_floor" + at, "", 0, target ? 1.0 : 0});
      }
    }
    if (sizes_.size() >= 2) {
      // Linear cost: the largest list against the next smaller one.
      const std::string big = std::to_string(sizes_.back());
      const std::string small = std::to_string(sizes_[sizes_.size() - 2]);
      // The growth in size plus a tenth: from 10000 to 100000 servers it is 1.1 * 10 = 11.
      const double allowed = 1.1 * static_cast<double>(sizes_.back()) / static_cast<double>(sizes_[sizes_.size() - 2]);
      out.push_back({"read@" + big + "/read@" + small, "", 0, allowed});
      out.push_back({"peak_rss@" + big + "/peak_rss@" + small, "", 0, allowed});
    }
    return out;
  }

  std::string Prepare(const Side&, const Options& options) override {
    // Later calls return here, so the services are started once and shared by all sides and
    // rounds.
    if (!services_.empty()) return "";
    sizes_ = Sizes(options.Setting("servers", "1000,10000,100000"));
    if (sizes_.empty()) return "no list sizes in servers=";
    // At least one read, because the CPU time is divided by this number and the median needs a
    // value.
    reads_ = std::max(1, std::stoi(options.Setting("reads", "5")));
    perf_ = options.Setting("perf", DefaultPerf());
    // Decides two things at once: who serves the answers, and whether the floor is measured.
    floor_ = perf_ != "none" && Executable(perf_);
    for (std::size_t n : sizes_) {
      std::string error;
      std::unique_ptr<Service> s;
      if (floor_) {
        s = PerfService::Start(perf_, n, &error);
      } else {
        s = std::make_unique<OwnService>(n);
      }
      if (!s) return error;
      services_.emplace(n, std::move(s));
    }
    // One client certificate serves every plugin start of the scenario.
    return tfplugin::internal::GenerateCertificate(tfplugin::internal::Curve::kP521, client_cert_);
  }

  std::string Round(const Side& side, const Options&, Samples& out) override {
    std::map<std::size_t, double> read_ms, rss;
    for (std::size_t n : sizes_) {
      const std::string url = services_.at(n)->base_url();
      double cpu_per_read = 0;
      // The map entries are created by the lookup and filled through references, and are still
      // there for the ratios after the loop.
      if (std::string err = ReadOnce(side, url, n, read_ms[n], cpu_per_read, rss[n]); !err.empty()) return err;
      const std::string at = std::string("@").append(std::to_string(n));
      out["read" + at] = read_ms[n];
      out["cpu_per_read" + at] = cpu_per_read;
      out["peak_rss" + at] = rss[n];
      if (floor_) {
        double floor_ms = 0;
        // Runs right after the reads and against the same service, so both figures are for the
        // same answer.
        if (std::string err = Floor(url + "/servers", floor_ms); !err.empty()) return err;
        out["floor" + at] = floor_ms;
        out["read_over_floor" + at] = floor_ms > 0 ? read_ms[n] / floor_ms : 0;
      }
    }
    // Last size against the one before it, for example "read@100000/read@10000"; the names must
    // match those in metrics().
    if (sizes_.size() >= 2) {
      const std::size_t big = sizes_.back(), small = sizes_[sizes_.size() - 2];
      const std::string label = "@" + std::to_string(big) + "/";
      out["read" + label + "read@" + std::to_string(small)] = read_ms[big] / read_ms[small];
      out["peak_rss" + label + "peak_rss@" + std::to_string(small)] = rss[big] / rss[small];
    }
    return "";
  }

 private:
  // Starts the plugin, configures it against `url` and reads its servers
  // data source `reads_` times.
  std::string ReadOnce(const Side& side, const std::string& url, std::size_t n, double& median_ms, double& cpu_per_read,
                       double& peak_rss) {
    testsupport::DriverOptions driver_options;
    driver_options.client_certificate = &client_cert_;
    std::string error;
    auto driver = testsupport::ProtocolDriver::Start(side.binary, driver_options, &error);
    if (!driver) return error;

    tfplugin6::GetProviderSchema::Response schema;
    {
      tfplugin6::GetProviderSchema::Request request;
      auto ctx = testsupport::CallContextWithDeadline();
      const grpc::Status status = driver->provider().GetProviderSchema(ctx.get(), request, &schema);
      if (!status.ok()) return "GetProviderSchema failed: " + status.error_message();
    }
    std::string type_name;
    for (const auto& [name, s] : schema.data_source_schemas()) {
      // The type name differs between plugins, so it is found by its ending, which is 8 characters
      // long. "zoderavi_servers" matches, while a bare "_servers" is too short.
      if (name.size() > 8 && name.compare(name.size() - 8, 8, "_servers") == 0) type_name = name;
    }
    if (type_name.empty()) return "the plugin has no data source named *_servers";
    auto [provider_type, perr] = testsupport::TypeOfSchema(schema.provider());
    auto [data_type, derr] = testsupport::TypeOfSchema(schema.data_source_schemas().at(type_name));
    // At most one decision for both types: either error text is enough to stop, and the message
    // joins them.
    if (!perr.empty() || !derr.empty()) return "unreadable schema: " + perr + derr;

    {
      tfplugin6::ConfigureProvider::Request request;
      request.set_terraform_version("1.11.0");
      *request.mutable_config() = testsupport::ToDynamic(ObjectOf(provider_type, {{"addr", Value::String(url)}}));
      tfplugin6::ConfigureProvider::Response response;
      auto ctx = testsupport::CallContextWithDeadline();
      const grpc::Status status = driver->provider().ConfigureProvider(ctx.get(), request, &response);
      if (!status.ok() || response.diagnostics_size() != 0) return "ConfigureProvider failed";
    }

    // Taken after configuration, so the CPU time of start-up and handshake stays out of the
    // per-read figure.
    const ProcessSample before = SampleProcess(driver->process().pid());
    std::vector<double> calls;
    for (int i = 0; i < reads_; ++i) {
      tfplugin6::ReadDataSource::Request request;
      request.set_type_name(type_name);
      *request.mutable_config() = testsupport::ToDynamic(ObjectOf(data_type, {}));
      tfplugin6::ReadDataSource::Response response;
      auto ctx = testsupport::CallContextWithDeadline(std::chrono::minutes(5));
      // The clock encloses the call alone; building the request and decoding the state happen
      // outside it.
      const auto began = std::chrono::steady_clock::now();
      const grpc::Status status = driver->provider().ReadDataSource(ctx.get(), request, &response);
      const auto ended = std::chrono::steady_clock::now();
      // The status tells of a failed call, the diagnostics of an error the provider itself
      // reported; both have to be looked at.
      if (!status.ok()) return "ReadDataSource failed: " + status.error_message();
      if (response.diagnostics_size() != 0) return "ReadDataSource failed: " + response.diagnostics(0).detail();
      auto [state, err] = testsupport::FromDynamic(response.state(), data_type);
      // The first read proves that the plugin returned the full list. A decoding error is tested
      // first, so the state is not touched when there is none.
      if (i == 0 && (!err.empty() || state.GetAttr("items").AsList().size() != n)) {
        return "ReadDataSource did not return " + std::to_string(n) + " items" + (err.empty() ? "" : ": " + err);
      }
      calls.push_back(Ms(ended - began).count());
    }
    const ProcessSample after = SampleProcess(driver->process().pid());
    if (!before.ok || !after.ok) return "could not read /proc for the plugin";
    // The median keeps one slow call from setting the result: 12, 10, 50, 11 and 10 ms give 11 ms.
    median_ms = Median(calls);
    // An average over all reads: from 400 to 900 ms of CPU time in 5 reads is 100 ms each.
    cpu_per_read = (after.cpu_ms - before.cpu_ms) / reads_;
    // The peak covers the life of the process up to here, which is why each list size gets a fresh
    // one.
    peak_rss = after.hwm_mib;

    // Only after the last sample, as /proc has nothing on a process that has exited.
    driver->Shutdown();
    if (!driver->process().WaitExit(std::chrono::seconds(10))) return "the plugin did not exit after Shutdown";
    return "";
  }

  // Asks for as many requests as the plugin made reads, and takes the figure from the tool's
  // standard output.
  std::string Floor(const std::string& url, double& ms) {
    std::string error;
    auto floor =
        testsupport::PluginProcess::Start(perf_, {"floor", "-url", url, "-n", std::to_string(reads_)}, {}, &error);
    if (!floor) return error;
    // The output is read only once the process has exited, so the figure is complete.
    if (!floor->WaitExit(std::chrono::minutes(5))) return "perf floor did not finish";
    try {
      // stod throws when the output does not begin with a number; the handler then reports both
      // output streams.
      ms = std::stod(floor->Stdout());
    } catch (const std::exception&) {
      return "perf floor printed no figure: " + floor->Stdout() + floor->Stderr();
    }
    return "";
  }

  std::vector<std::size_t> sizes_;
  int reads_ = 5;
  std::string perf_;
  bool floor_ = false;
  // Destroying the entries also ends the perf processes and removes their folders.
  std::map<std::size_t, std::unique_ptr<Service>> services_;
  tfplugin::internal::Certificate client_cert_;
};

// Initializing this variable registers the scenario before main runs.
const bool registered = RegisterScenario("list_read", [] { return std::make_unique<ListRead>(); });

}  // namespace
}  // namespace bench
