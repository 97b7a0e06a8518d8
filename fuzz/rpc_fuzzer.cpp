// The framework's RPC handlers with the provider's real object types, driven
// by arbitrary requests. An input is a sequence of calls on one fresh service
// (so that Configure can precede Plan and Apply): each call is one byte naming
// the RPC, two bytes of length (little endian) and the request's protobuf
// bytes. Every RPC must answer OK; failures travel as diagnostics.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <google/protobuf/stubs/logging.h>

#include "fuzz/support/rpc_calls.h"
#include "internal/provider/provider.h"
#include "internal/tfplugin/grpc_provider_service.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unparsable requests are skipped; their complaints would only slow the run.
  google::protobuf::SetLogHandler(nullptr);
  // Calls that reach the service go to a proxy that refuses at once, whatever
  // address a configuration names, so no input talks to a real host.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, "http://127.0.0.1:9", 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  ::setenv("ZODERAVI_ADDR", "http://127.0.0.1:9/api/v1", 1);
  // The provider repeats a read that never reached the service, after a pause;
  // here every call is refused, so each input would wait out the back-off.
  ::setenv("ZODERAVI_MAX_RETRIES", "0", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tfplugin::internal::GrpcProviderService service(zoderavi::provider::New);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int calls = 0; calls < fuzzsupport::kMaxCalls && input.size() >= 3; ++calls) {
    const auto rpc = static_cast<std::uint8_t>(input[0]);
    const std::size_t length =
        static_cast<std::uint8_t>(input[1]) | (static_cast<std::size_t>(static_cast<std::uint8_t>(input[2])) << 8);
    input.remove_prefix(3);
    const std::string_view request = input.substr(0, length);
    input.remove_prefix(request.size());
    if (!fuzzsupport::CallRpc(service, rpc, request).ok()) __builtin_trap();
  }
  return 0;
}
