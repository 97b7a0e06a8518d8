// Pieces of the plugin's start, one at a time: what the handshake waits for
// besides loading the program.
#include <benchmark/benchmark.h>

#include "internal/tfplugin/tls_certificate.h"

namespace {

using tfplugin::internal::Certificate;
using tfplugin::internal::Curve;
using tfplugin::internal::GenerateCertificate;

// The plugin makes a fresh certificate on every start.
void BM_GenerateCertificate(benchmark::State& state) {
  const Curve curve = state.range(0) == 256 ? Curve::kP256 : Curve::kP521;
  for (auto _ : state) {
    Certificate cert;
    if (!GenerateCertificate(curve, cert).empty()) state.SkipWithError("certificate generation failed");
    benchmark::DoNotOptimize(cert);
  }
}
BENCHMARK(BM_GenerateCertificate)->Arg(256)->Arg(521)->Unit(benchmark::kMicrosecond);

}  // namespace
