/*
 * Builds the text to paste into a shell: a JSON object with a single entry, keyed by the
 * provider's address.
 */
#include "internal/tfplugin/debug_mode.h"

#include <nlohmann/json.hpp>

#include "internal/tfplugin/handshake.h"

namespace tfplugin::internal {

std::string ReattachInstructions(const std::string& provider_address, const ListenAddress& listen, long pid) {
  // This JSON type keeps its keys sorted, so the output begins with Addr and Pid whatever the
  // order here.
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

}  // namespace tfplugin::internal
