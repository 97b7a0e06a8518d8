/*
 * Carries what resources derived from ServiceResource have in common: naming, client setup,
 * import, identity and the warnings after an apply. An import settles on one id, hands it to
 * ImportStateByID and only then fills the identity. Organisations are compared at two points:
 * ImportState checks the named one against the provider's before writing anything, and SetIdentity
 * checks the held one against the record's. Problems go into the caller's diagnostics, and an
 * error there ends the identity steps early.
 */
#include "internal/provider/service_resource.h"

#include <string>

namespace zoderavi::provider::internal {
namespace {

// A value as the host shows it: strings quoted, numbers as written.
std::string Shown(const tfplugin::Value& v) {
  // Tested before the switch, which goes by type alone and would try to read a string, number or
  // bool out of a null.
  if (v.IsNull()) return "null";
  switch (v.type().kind()) {
    case tfplugin::Type::Kind::kString: {
      std::string out = "\"";
      for (char c : v.AsString()) {
        // The text a"b is shown as "a\"b"; other characters, line breaks included, pass unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case tfplugin::Type::Kind::kNumber:
      return v.AsNumber().String();
    case tfplugin::Type::Kind::kBool:
      return v.AsBool() ? "true" : "false";
    default:
      return v.DebugString();
  }
}

}  // namespace

void ServiceResource::WarnAnsweredOtherwise(const std::vector<tfplugin::PlannedDifference>& differences,
                                            tfplugin::Diagnostics& diags) {
  for (const tfplugin::PlannedDifference& d : differences) {
    // Null is tested before sensitive, so a sensitive value that was left out is reported as such.
    // Neither the held nor the planned text of a sensitive attribute goes through Shown.
    const std::string answered = d.held.IsNull() ? "the service's answer left it out"
                                 : d.sensitive   ? "the service answered another (sensitive) value"
                                                 : "the service answered " + Shown(d.held);
    diags.AddAttributeWarning(
        // One summary per attribute: the host folds warnings that share theirs.
        tfplugin::Path::Root(d.attribute), "Service holds another value for " + d.attribute,
        "The plan set " + d.attribute + " to " + (d.sensitive ? std::string("a sensitive value") : Shown(d.planned)) +
            ", but " + answered +
            ". The state keeps the planned value, so resources that depend on it get what was planned; the next "
            "refresh reads the service's value, and the next plan shows any difference from the configuration.");
  }
}

void ServiceResource::Metadata(const tfplugin::MetadataRequest& req, tfplugin::MetadataResponse& resp) {
  // A provider type name of "zoderavi" and the suffix "_server" give "zoderavi_server".
  resp.type_name = req.provider_type_name + suffix_;
}

void ServiceResource::Configure(const tfplugin::CallContext&, const tfplugin::ConfigureRequest& req,
                                tfplugin::ConfigureResponse& resp) {
  ConfigureFrom(req, resp.diagnostics);
}

void ServiceResource::IdentitySchema(const tfplugin::CallContext&, tfplugin::SchemaResponse& resp) {
  resp.schema = ResourceIdentitySchema(noun_);
}

void ServiceResource::ImportState(const tfplugin::CallContext&, const tfplugin::ImportStateRequest& req,
                                  tfplugin::ImportStateResponse& resp) {
  resourceIdentityModel named;
  if (req.identity.IsNull()) {
    // A plain id names no organisation, so the comparison in the other branch is skipped and
    // OrganizationID keeps its default.
    named.ID = tfplugin::String::Known(req.id);
  } else {
    resp.diagnostics.Append(req.identity.Get(named));
    if (resp.diagnostics.HasError()) return;
    if (!named.ID.IsKnown() || named.ID.ValueString().empty()) {
      resp.diagnostics.AddError("Invalid import identity", "The identity must give the id of the " + noun_ + ".");
      return;
    }
    // Its organisation is the provider's by every request: another one would
    // only be reported as missing.
    if (OtherOrganization(named.OrganizationID, ConfiguredOrg())) {
      AddOtherOrganization(resp.diagnostics, named.OrganizationID.ValueString(), "the provider is configured for",
                           ConfiguredOrg());
      return;
    }
  }
  // Both ways of importing continue here with a request that carries just the id.
  ImportStateByID(tfplugin::ImportStateRequest{named.ID.ValueString(), {}}, resp);
  // A host without identities gives no identity object to fill.
  if (resp.diagnostics.HasError() || resp.identity.schema() == nullptr) return;
  resp.diagnostics.Append(
      resp.identity.Set(IdentityOf(named.ID, named.OrganizationID, resourceIdentityModel{}, ConfiguredOrg())));
}

bool ServiceResource::SetIdentity(const tfplugin::String& id, const tfplugin::String& org, tfplugin::TfObject& identity,
                                  tfplugin::Diagnostics& diags) const {
  if (identity.schema() == nullptr) return true;  // a host without identities
  resourceIdentityModel held;
  if (!identity.IsNull()) diags.Append(identity.Get(held));
  // This looks at the whole list, so an error the caller had already collected also stops here and
  // leaves the identity unwritten.
  if (diags.HasError()) return false;
  // An identity that names another organisation than the record's was given
  // by an import: the object is not the one asked for.
  if (org.IsKnown() && OtherOrganization(held.OrganizationID, org.ValueString())) {
    AddOtherOrganization(diags, held.OrganizationID.ValueString(), "the service holds the " + noun_ + " in",
                         org.ValueString());
    return false;
  }
  // Written last, since this replaces the organisation that the check above compares.
  diags.Append(identity.Set(IdentityOf(id, org, held, ConfiguredOrg())));
  return !diags.HasError();
}

}  // namespace zoderavi::provider::internal
