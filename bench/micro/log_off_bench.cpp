// What logging costs while it is off (no TF_LOG): an HTTP exchange through the
// provider's log transport against the same exchange without it (over a
// transport that answers at once, and over loopback HTTP), and an RPC's log
// scope against none. Compare the pairs as ratios.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "internal/provider/client.h"
#include "internal/provider/http_log.h"
#include "internal/tfplugin/log.h"
#include "internal/tfplugin/rpc_log.h"

namespace {

using namespace zoderavi;

// Answers at once, so that only the layers above it are measured.
class ImmediateTransport : public HttpTransport {
 public:
  // The response is built once here, so an exchange does not pay for making it.
  ImmediateTransport() {
    auto resp = std::make_shared<HttpResponse>();
    resp->status_code = 200;
    resp->status = "200 OK";
    resp->body = "[{\"id\":\"s1\",\"hostname\":\"web\"}]";
    result_.response = std::move(resp);
  }
  RoundTripResult RoundTrip(HttpRequest request) const override {
    // Keeps the compiler from dropping the work the layers above put into a request that is
    // otherwise unused here.
    benchmark::DoNotOptimize(request);
    return result_;
  }

 private:
  RoundTripResult result_;
};

HttpRequest Request() {
  HttpRequest req;
  req.method = "GET";
  req.url = Url::Parse("http://127.0.0.1:8080/api/v1/servers?role=agent").first;
  req.headers.Set("Accept", "application/json");
  req.ctx = Context::Background();
  return req;
}

// Both sides of each pair get this same outer layer, so the difference between them is the log
// transport alone.
std::shared_ptr<const HttpTransport> WithHeaders(std::shared_ptr<const HttpTransport> under) {
  return std::make_shared<provider::headerRoundTripper>(std::move(under), "token", "key", "org-key", "org-secret",
                                                        "5c0ffee0-1d2e-4f3a-8b4c-5d6e7f8a9b0c");
}

void BM_ExchangeWithoutLogTransport(benchmark::State& state) {
  // Set explicitly, so that neither the environment nor a benchmark that ran earlier decides the
  // level.
  tfplugin::log::SetLevel(tfplugin::log::Level::kOff);
  const auto rt = WithHeaders(std::make_shared<ImmediateTransport>());
  // RoundTrip takes its request by value, so this one is copied for each exchange. Both sides of
  // the pair pay for that copy.
  const HttpRequest req = Request();
  for (auto _ : state) benchmark::DoNotOptimize(rt->RoundTrip(req));
}
BENCHMARK(BM_ExchangeWithoutLogTransport);

void BM_ExchangeThroughLogTransportOff(benchmark::State& state) {
  tfplugin::log::SetLevel(tfplugin::log::Level::kOff);
  // The order is headers, then log, then the answering transport: the log layer sits beneath the
  // headers, where it receives the request they were added to.
  const auto rt = WithHeaders(std::make_shared<provider::logRoundTripper>(
      std::make_shared<ImmediateTransport>(), std::vector<std::string>{"token", "key", "org-key", "org-secret"}));
  const HttpRequest req = Request();
  for (auto _ : state) benchmark::DoNotOptimize(rt->RoundTrip(req));
}
BENCHMARK(BM_ExchangeThroughLogTransportOff);

// A loopback service answering every GET with the same small list.
class LoopbackService {
 public:
  LoopbackService() {
    server_.Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("[{\"id\":\"s1\",\"hostname\":\"web\"}]", "application/json");
    });
    server_.set_tcp_nodelay(true);  // answers go out in two writes: no delayed-ACK wait
    // The system picks a free port, so runs do not collide over a fixed one. Binding comes before
    // the thread starts because Request() needs the number.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, hence a thread of its own. The wait
    // that follows keeps the constructor from returning before the server runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackService() {
    // Stopping comes first: it makes the listening call return, without which join would wait
    // forever. Destroying the thread unjoined would terminate the program.
    server_.stop();
    thread_.join();
  }
  HttpRequest Request() const {
    // The leading :: selects the free function above. Without it the name would mean this method,
    // which would call itself without end.
    HttpRequest req = ::Request();
    req.url = Url::Parse("http://127.0.0.1:" + std::to_string(port_) + "/api/v1/servers?role=agent").first;
    return req;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

void LoopbackExchanges(benchmark::State& state, const std::shared_ptr<const HttpTransport>& rt) {
  // One server, started on the first call and kept until the program exits. The library may call a
  // benchmark function several times to settle its iteration count, and both loopback benchmarks
  // then meet the same server.
  static LoopbackService service;
  const HttpRequest req = service.Request();
  for (auto _ : state) {
    RoundTripResult r = rt->RoundTrip(req);
    if (r.error) state.SkipWithError(r.error.message().c_str());
    benchmark::DoNotOptimize(r);
  }
}

void BM_LoopbackWithoutLogTransport(benchmark::State& state) {
  tfplugin::log::SetLevel(tfplugin::log::Level::kOff);
  LoopbackExchanges(state, WithHeaders(DefaultTransport()));
}
BENCHMARK(BM_LoopbackWithoutLogTransport)->Unit(benchmark::kMicrosecond);

void BM_LoopbackThroughLogTransportOff(benchmark::State& state) {
  tfplugin::log::SetLevel(tfplugin::log::Level::kOff);
  LoopbackExchanges(state, WithHeaders(std::make_shared<provider::logRoundTripper>(
                               DefaultTransport(), std::vector<std::string>{"token", "key", "org-key", "org-secret"})));
}
BENCHMARK(BM_LoopbackThroughLogTransportOff)->Unit(benchmark::kMicrosecond);

void BM_RpcWithoutLogScope(benchmark::State& state) {
  tfplugin::Diagnostics diags;
  for (auto _ : state) {
    // The scope benchmark below builds the same string, so its cost cancels out when the two are
    // compared.
    std::string type_name = "zoderavi_server";
    benchmark::DoNotOptimize(type_name);
    benchmark::DoNotOptimize(diags);
  }
}
BENCHMARK(BM_RpcWithoutLogScope);

void BM_RpcWithLogScopeOff(benchmark::State& state) {
  tfplugin::log::SetLevel(tfplugin::log::Level::kOff);
  tfplugin::Diagnostics diags;
  for (auto _ : state) {
    std::string type_name = "zoderavi_server";
    benchmark::DoNotOptimize(type_name);
    // Constructed and destroyed within the iteration, so the time covers opening the scope,
    // reporting the outcome and closing it.
    const tfplugin::internal::RpcLog log("ReadResource", type_name);
    log.Served(diags);
    benchmark::DoNotOptimize(diags);
  }
}
BENCHMARK(BM_RpcWithLogScopeOff);

}  // namespace
