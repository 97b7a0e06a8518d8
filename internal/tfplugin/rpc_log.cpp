/*
 * Writes one trace entry when an RpcLog is constructed and another when Served is called, both
 * through Write, which shares the identifier and start time kept in the object. The level is read
 * only in the constructor, so one call's two entries are either both written or both left out.
 */
#include "internal/tfplugin/rpc_log.h"

#include <vector>

#include "internal/tfplugin/log.h"

namespace tfplugin::internal {
namespace {

constexpr std::string_view kModule = "sdk.framework";

}  // namespace

std::string_view TypeFieldFor(std::string_view rpc_name) {
  // Order matters only where a name could match twice; a name that matches nothing, provider-wide
  // ones included, falls through to the resource field.
  if (rpc_name.find("Ephemeral") != std::string_view::npos) return "tf_ephemeral_resource_type";
  if (rpc_name.find("ListResource") != std::string_view::npos) return "tf_list_resource_type";
  if (rpc_name.find("DataResource") != std::string_view::npos ||
      rpc_name.find("DataSource") != std::string_view::npos) {
    return "tf_data_source_type";
  }
  return "tf_resource_type";
}

RpcLog::RpcLog(std::string_view rpc_name, std::string_view type_name) {
  // The identifier also goes to the operation's own entries (HTTP at debug).
  if (log::CurrentLevel() == log::Level::kOff) return;
  request_id_ = log::NewRequestID();
  // Between off and trace the identifier exists but on_ stays false, so Served returns at once.
  if (!log::Enabled(log::Level::kTrace)) return;
  on_ = true;
  // Both names are kept as views: the caller's text must outlive this object.
  rpc_name_ = rpc_name;
  type_name_ = type_name;
  type_key_ = TypeFieldFor(rpc_name);
  start_ = std::chrono::steady_clock::now();
  Write(false, -1, -1, {});
}

void RpcLog::Served(const Diagnostics& diagnostics) const {
  if (!on_) return;
  int errors = 0, warnings = 0;
  for (const Diagnostic& d : diagnostics.items()) {
    (d.severity == Diagnostic::Severity::kError ? errors : warnings)++;
  }
  Write(true, errors, warnings, {});
}

void RpcLog::Served(std::string_view error) const {
  if (!on_) return;
  // The -1 counts leave out the diagnostic fields, whereas 0 would be written as a real count.
  Write(true, -1, -1, error);
}

void RpcLog::Write(bool served, int errors, int warnings, std::string_view error) const {
  std::vector<log::Field> fields{{"tf_rpc", rpc_name_}, {"tf_req_id", std::string_view(request_id_)}};
  if (!type_name_.empty()) fields.push_back({type_key_, type_name_});
  if (served) {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    fields.push_back({"tf_req_duration_ms", std::chrono::duration<double, std::milli>(elapsed).count()});
    if (errors >= 0) {
      fields.push_back({"diagnostic_error_count", static_cast<std::int64_t>(errors)});
      fields.push_back({"diagnostic_warning_count", static_cast<std::int64_t>(warnings)});
    }
    if (!error.empty()) fields.push_back({"error", error});
  }
  log::Write(log::Level::kTrace, kModule, served ? "Served request" : "Received request", fields);
}

}  // namespace tfplugin::internal
