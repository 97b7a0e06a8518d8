#include "internal/tfplugin/debug_mode.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "internal/tfplugin/handshake.h"

namespace tfplugin::internal {

std::string ReattachInstructions(const std::string& provider_address, const ListenAddress& listen, long pid) {
  nlohmann::json entry = {
      {"Protocol", "grpc"},
      {"ProtocolVersion", kProtocolVersion},
      {"Pid", pid},
      {"Test", true},
      {"Addr", {{"Network", listen.network}, {"String", listen.address}}},
  };
  nlohmann::json reattach = nlohmann::json::object();
  reattach[provider_address] = entry;
  return "Provider started. To attach Terraform CLI, set the TF_REATTACH_PROVIDERS environment variable with the "
         "following:\n\n\tTF_REATTACH_PROVIDERS='" +
         reattach.dump() + "'\n\n";
}

void BlockInterrupt() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForInterruptOnce(int timeout_ms) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  return sigtimedwait(&set, nullptr, &timeout) == SIGINT;
}

}  // namespace tfplugin::internal
