// The client library on a long list: the JSON answer decoded into models, as
// every list operation does, and each model written back as the compact JSON
// the data sources keep in "raw".
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fixtures/servers_answer.h"
#include "zoderavi/model/model_dto_server_response.h"
#include "zoderavi/runtime/decode.h"

namespace {

using zoderavi::DtoServerResponse;

// A decode error marks the benchmark as failed through `state`, and the function still returns its
// vector, so callers need no error path.
std::vector<DtoServerResponse> Decoded(const std::string& body, benchmark::State& state) {
  std::vector<DtoServerResponse> servers;
  zoderavi::Error err = zoderavi::internal::decode(servers, body, "application/json");
  if (err) state.SkipWithError(err.message().c_str());
  return servers;
}

void BM_DecodeServers(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // Built before the loop, so making the answer is not timed.
  const std::string body = bench::ServersAnswer(n);
  for (auto _ : state) {
    std::vector<DtoServerResponse> servers = Decoded(body, state);
    // Guards against a fast figure from a decode that dropped entries.
    if (servers.size() != n) state.SkipWithError("wrong number of servers");
    benchmark::DoNotOptimize(servers.data());
  }
  // The rate counts JSON input: each iteration reads the whole body once.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_DecodeServers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MarshalServers(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // Decoding happens once, outside the timed loop, which leaves only the writing to measure.
  const std::vector<DtoServerResponse> servers = Decoded(bench::ServersAnswer(n), state);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const DtoServerResponse& s : servers) {
      auto [text, err] = s.MarshalJSON();
      if (err) state.SkipWithError(err.message().c_str());
      // Output sizes are summed as they occur, because the compact text need not be as long as the
      // answer it came from.
      bytes += text.size();
      // Keeps the optimiser from discarding text that nothing else reads.
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MarshalServers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
