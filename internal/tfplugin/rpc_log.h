// The trace entries of one RPC: "Received request" when it arrives and
// "Served request" with its duration and diagnostic counts when it answers.
// Costs one relaxed load when logging is off.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/tfplugin/diagnostics.h"

namespace tfplugin::internal {

class RpcLog {
 public:
  // `type_name` is the resource, data source or ephemeral resource type the
  // call is about (empty for provider-wide calls); which of them follows from
  // the RPC's name.
  RpcLog(std::string_view rpc_name, std::string_view type_name);

  // The call's identifier, to be handed to the operation; empty when logging is off.
  const std::string& request_id() const { return request_id_; }

  void Served(const Diagnostics& diagnostics) const;
  void Served(std::string_view error) const;

 private:
  // errors < 0: the response carries no diagnostics.
  void Write(bool served, int errors, int warnings, std::string_view error) const;

  bool on_ = false;
  std::string_view rpc_name_;
  std::string_view type_key_;
  std::string_view type_name_;
  std::string request_id_;
  std::chrono::steady_clock::time_point start_;
};

// The log field that names the call's type: "tf_resource_type",
// "tf_data_source_type", "tf_ephemeral_resource_type" or "tf_list_resource_type".
std::string_view TypeFieldFor(std::string_view rpc_name);

}  // namespace tfplugin::internal
