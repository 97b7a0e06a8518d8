#pragma once

// Drives the provider binary through the steps a host takes for managed
// resources and data sources: schema, configure, validate, plan, apply, read,
// import. Values go in and come out as tfplugin::Value.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/tfplugin/value.h"
#include "tests/support/protocol_driver.h"
#include "tests/support/recording_server.h"

namespace testsupport {

struct Diag {
  bool error = true;     // of severity ERROR
  bool warning = false;  // of severity WARNING; a diagnostic that is neither counts as an error
  std::string summary;
  std::string detail;
  std::string attribute;  // "a.b", "a[0]"; empty when not tied to an attribute
};
// The diagnostics of an answer, in order.
std::vector<Diag> DiagsOf(const google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>& in);

struct Outcome {
  tfplugin::Value value;  // the new, planned, imported or read state
  // The identity that came with it; absent when the answer has none.
  std::optional<tfplugin::Value> identity;
  std::vector<Diag> diags;
  std::vector<std::string> requires_replace;
  std::string failure;  // the call itself failed (RPC or decoding); empty otherwise

  bool HasError() const;
  // "summary: detail" of every diagnostic, for failure messages.
  std::string DiagText() const;
};

// What an ephemeral resource's open or renew answered besides the value.
struct EphemeralOutcome : Outcome {
  bool has_result = false;
  bool has_renew_at = false;
  std::optional<std::string> private_data;
};

// One event of a listing: an object found, or diagnostics alone.
struct ListEvent {
  std::optional<tfplugin::Value> identity;
  std::string display_name;
  std::optional<tfplugin::Value> resource;
  std::vector<Diag> diags;
};
struct ListOutcome {
  std::vector<ListEvent> events;
  std::string failure;  // the stream or a decoding failed; empty otherwise
};

struct AttributeFlags {
  bool computed = false;
  bool optional = false;
};
// The host's checks of a plan and of an applied state; the empty text when
// they pass, otherwise the host's complaint.
std::string CheckPlannedAttributes(const std::map<std::string, AttributeFlags>& flags, const tfplugin::Value& prior,
                                   const tfplugin::Value& config, const tfplugin::Value& planned);
std::string CheckAppliedState(const tfplugin::Value& planned, const tfplugin::Value& applied);

class ProviderHarness {
 public:
  // Starts the binary named by ZODERAVI_PROVIDER_BINARY and reads its schema.
  // With a non-empty `addr` it is then configured against that service address.
  static std::unique_ptr<ProviderHarness> Start(const std::string& addr, std::string* error);
  // Starts a fresh process of the same binary that is never asked for its
  // schema, as a host that cached it does: the types come from `known`.
  static std::unique_ptr<ProviderHarness> StartLike(const ProviderHarness& known, const std::string& addr,
                                                    std::string* error);

  const tfplugin::Type& ResourceType(const std::string& type) const;
  const tfplugin::Type& DataSourceType(const std::string& type) const;
  const tfplugin::Type& EphemeralType(const std::string& type) const;
  // The identity type from GetResourceIdentitySchemas (null Type when none),
  // and an identity of it with the given attributes, every other one null.
  const tfplugin::Type& IdentityType(const std::string& type) const;
  tfplugin::Value Identity(const std::string& type, std::map<std::string, tfplugin::Value> attrs) const;
  // A list block's config of the list type.
  tfplugin::Value ListConfig(const std::string& type, std::map<std::string, tfplugin::Value> attrs) const;
  // An object of the type with the given attributes; every other one null.
  tfplugin::Value Resource(const std::string& type, std::map<std::string, tfplugin::Value> attrs) const;
  tfplugin::Value Data(const std::string& type, std::map<std::string, tfplugin::Value> attrs) const;
  tfplugin::Value Ephemeral(const std::string& type, std::map<std::string, tfplugin::Value> attrs) const;
  tfplugin::Value ProviderConfig(std::map<std::string, tfplugin::Value> attrs) const;

  // Configures against `addr` with a bearer token and kHarnessOrgID.
  Outcome Configure(const std::string& addr);
  // With exactly these settings (ProviderConfig()), as the host of that version.
  Outcome Configure(const tfplugin::Value& config, const std::string& terraform_version = "1.9.1");
  Outcome ValidateProvider(const tfplugin::Value& config);
  Outcome ValidateResource(const std::string& type, const tfplugin::Value& config);
  Outcome ValidateData(const std::string& type, const tfplugin::Value& config);
  // Plan and Apply report what the host would refuse as `failure`. An
  // identity given goes with the call (the prior, planned or current one).
  Outcome Plan(const std::string& type, const tfplugin::Value& prior, const tfplugin::Value& proposed,
               const tfplugin::Value& config, const std::optional<tfplugin::Value>& prior_identity = std::nullopt);
  Outcome Apply(const std::string& type, const tfplugin::Value& prior, const tfplugin::Value& planned,
                const tfplugin::Value& config, const std::optional<tfplugin::Value>& planned_identity = std::nullopt);
  Outcome Read(const std::string& type, const tfplugin::Value& state,
               const std::optional<tfplugin::Value>& identity = std::nullopt);
  // A state the host saved with schema `version`, as JSON.
  Outcome Upgrade(const std::string& type, std::int64_t version, const std::string& json);
  Outcome Import(const std::string& type, const std::string& id);
  // An import block that names the object by its identity (the id is empty).
  Outcome ImportByIdentity(const std::string& type, const tfplugin::Value& identity);
  Outcome ReadData(const std::string& type, const tfplugin::Value& config);
  // Reads a listing's stream to its end, or cancels it after `stop_after`
  // events, as the host does at its limit.
  ListOutcome List(const std::string& type, const tfplugin::Value& config, bool include_resource, std::int64_t limit,
                   std::size_t stop_after = static_cast<std::size_t>(-1));
  Outcome ValidateEphemeral(const std::string& type, const tfplugin::Value& config);
  EphemeralOutcome OpenEphemeral(const std::string& type, const tfplugin::Value& config);
  EphemeralOutcome RenewEphemeral(const std::string& type, const std::optional<std::string>& private_data);
  Outcome CloseEphemeral(const std::string& type, const std::optional<std::string>& private_data);

  // The host's proposed new state: the configuration, with computed attributes
  // that it leaves null taking their prior value.
  tfplugin::Value Proposed(const std::string& type, const tfplugin::Value& prior, const tfplugin::Value& config) const;
  // Plan and apply, as the host does: a create from no prior state, an update
  // from `prior` (not applied when the plan keeps `prior`), and a destroy.
  Outcome Create(const std::string& type, const tfplugin::Value& config);
  Outcome Change(const std::string& type, const tfplugin::Value& prior, const tfplugin::Value& config,
                 const std::optional<tfplugin::Value>& prior_identity = std::nullopt);
  Outcome Destroy(const std::string& type, const tfplugin::Value& prior);

  ProtocolDriver& driver() { return *driver_; }

 private:
  ProviderHarness() = default;
  // The plugin process with the service settings under the test's control.
  static std::unique_ptr<ProviderHarness> Launch(std::string* error);
  bool ConfigureIfAsked(const std::string& addr, std::string* error);
  Outcome SendImport(const std::string& type, const tfplugin6::ImportResourceState::Request& req);

  std::unique_ptr<ProtocolDriver> driver_;
  tfplugin::Type provider_type_;
  std::map<std::string, tfplugin::Type> resource_types_;
  std::map<std::string, tfplugin::Type> data_types_;
  std::map<std::string, tfplugin::Type> ephemeral_types_;
  std::map<std::string, tfplugin::Type> identity_types_;
  std::map<std::string, tfplugin::Type> list_types_;
  std::map<std::string, std::set<std::string>> computed_;
  std::map<std::string, std::map<std::string, AttributeFlags>> flags_;
};

// A known string value.
tfplugin::Value Str(const std::string& s);

// The organisation the harness configures the provider with, with a bearer token.
inline constexpr char kHarnessOrgID[] = "0f0e0d0c-0b0a-4909-8807-060504030201";
// A failure's detail: httpErr's text, a blank line and the hint.
std::string WithHint(const std::string& detail, const std::string& hint);
// The hints that follow a 403 (for the organisation given, or none), a 401
// with a bearer token alone, and a list answered with 404 under `addr`.
std::string ForbiddenHint(const std::string& org_id = kHarnessOrgID);
std::string UnauthorizedHint();
std::string ListNotFoundHint(const std::string& addr);
// Answers as the service gives them.
ScriptedResponse JsonAnswer(int status, std::string body);
ScriptedResponse TextAnswer(int status, std::string body);

}  // namespace testsupport
