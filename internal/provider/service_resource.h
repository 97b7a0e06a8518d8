// The one way to write a managed resource of this provider: derive from
// ServiceResource, which names the type (the provider's name and a suffix),
// receives the client, imports by id and lets every update start from the
// prior state; write Schema and the four operations with its steps, which
// every operation that talks to the service shares:
//
//   guard and read the inputs  Begin (or Guard and ReadInput for several)
//   call the service           sdk().ServersAPI....Execute()
//   a read's 404               Gone: the object leaves the state
//   failure or no record       Answered: the error diagnostic naming the operation
//   store                      Store (a read), StoreApplied (a create or update)
//   a delete's end             Deleted
//
// Every object has an identity, its id and organisation (resource_identity.h):
// each operation that stores a record also gives it (Identify).
//
// A plain keyed object (every attribute sent on each update) needs even less:
// a Kind for KeyedResource (keyed_resource.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/provider/frame.h"
#include "internal/provider/record_values.h"
#include "internal/provider/resource_identity.h"
#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/object.h"
#include "internal/tfplugin/provider.h"
#include "zoderavi/runtime/operation.h"

namespace zoderavi::provider::internal {

class ServiceResource : public tfplugin::Resource,
                        public tfplugin::ResourceWithConfigure,
                        public tfplugin::ResourceWithImportState,
                        public tfplugin::ResourceWithIdentity,
                        protected ObjectFrame {
 public:
  // The provider's type name followed by the suffix.
  void Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) override;
  void Configure(const tfplugin::CallContext& ctx, const tfplugin::ConfigureRequest& req,
                 tfplugin::ConfigureResponse& resp) override;
  // Writes the identifier, or the id of the identity, to "id"; the host's
  // following read fills the rest. An identity of another organisation than
  // the provider's is refused.
  void ImportState(const tfplugin::CallContext& ctx, const tfplugin::ImportStateRequest& req,
                   tfplugin::ImportStateResponse& resp) override;
  void IdentitySchema(const tfplugin::CallContext& ctx, tfplugin::SchemaResponse& resp) override;
  // An update that fails, or sends nothing, leaves the prior state.
  tfplugin::UpdateStart UpdateStartsFrom() const override { return tfplugin::UpdateStart::kPriorState; }

 protected:
  // "_server", and "server" as the failure summaries name the object.
  ServiceResource(std::string suffix, std::string noun) : suffix_(std::move(suffix)), noun_(std::move(noun)) {}

  // "Create server failed".
  std::string Summary(std::string_view verb) const { return std::string(verb) + " " + noun_ + " failed"; }

  // Adds the diagnostics of reading `input` into `model`.
  template <class M>
  static void ReadInput(const tfplugin::TfObject& input, M& model, tfplugin::Diagnostics& diags) {
    diags.Append(input.Get(model));
  }
  // The guard, then the operation's one input; false when the operation ends here.
  template <class M>
  bool Begin(const tfplugin::TfObject& input, M& model, tfplugin::Diagnostics& diags) const {
    if (!Guard(diags)) return false;
    ReadInput(input, model, diags);
    return !diags.HasError();
  }

  // A read (or an update of a type whose objects go missing) answered with
  // 404: the object is gone, so it leaves the state without a diagnostic.
  template <class Result>
  static bool Gone(const Result& r, tfplugin::TfObject& state) {
    if (!IsNotFound(r.error)) return false;
    state.RemoveResource();
    return true;
  }

  // A failed call gets the httpErr detail; a success answer that is not the
  // object's record (with an id, and on a read or update the one `asked`) gets
  // its own. True when there is a record to store.
  template <class Record>
  bool Answered(const ApiResult<std::optional<Record>>& r, const std::optional<std::string>& asked,
                std::string_view verb, tfplugin::Diagnostics& diags) const {
    if (r.error) {
      diags.AddError(Summary(verb), FailureDetail(r.error, r.response));
      return false;
    }
    return IsTheRecord(r.result, asked, Summary(verb), noun_, diags);
  }

  // Sets the identity of the object `record` is (the response's identity
  // starts as the one the host holds). False, with an error, when the record
  // belongs to another organisation than that identity names.
  template <class Record>
  bool Identify(const Record& record, tfplugin::TfObject& identity, tfplugin::Diagnostics& diags) const {
    return SetIdentity(StringFromOk(record.GetIdOk()), StringFromOk(record.GetOrganizationIdOk()), identity, diags);
  }

  // A delete ends without a diagnostic on success and on 404.
  template <class Result>
  void Deleted(const Result& r, tfplugin::Diagnostics& diags) const {
    if (r.error && !IsNotFound(r.error)) diags.AddError(Summary("Delete"), FailureDetail(r.error, r.response));
  }

  // A read stores the answer's model.
  template <class M>
  static void Store(const M& model, tfplugin::TfObject& state, tfplugin::Diagnostics& diags) {
    diags.Append(state.Set(model));
  }
  // A create or update stores the answer's model with every value the plan
  // knew kept as planned: the host refuses anything else. Where the service
  // answered another value (not merely another spelling), a warning on that
  // attribute says so. The model is let go once it is written, before the
  // comparison reads the state back: moved out and destroyed, since
  // assigning an empty model would keep its long texts' storage.
  template <class M>
  static void StoreApplied(M model, const tfplugin::TfObject& plan, tfplugin::TfObject& state,
                           tfplugin::Diagnostics& diags) {
    diags.Append(state.Set(model));
    { const M written = std::move(model); }
    WarnAnsweredOtherwise(state.KeepPlannedValues(plan), diags);
  }
  static void WarnAnsweredOtherwise(const std::vector<tfplugin::PlannedDifference>& differences,
                                    tfplugin::Diagnostics& diags);

 private:
  bool SetIdentity(const tfplugin::String& id, const tfplugin::String& org, tfplugin::TfObject& identity,
                   tfplugin::Diagnostics& diags) const;
  // The provider's organisation; empty before Configure or when the credential implies it.
  std::string ConfiguredOrg() const { return client_ ? client_->OrgID : std::string(); }

  std::string suffix_;
  std::string noun_;
};

}  // namespace zoderavi::provider::internal
