/*
 * Settles which spelling of an id and an organisation identifies an object, and words the error
 * for an identity that names a different organisation. No state is kept here: IdentityOf returns a
 * new model, and OtherOrganization only answers yes or no, so reporting through
 * AddOtherOrganization is a separate step for the caller.
 */
#include "internal/provider/resource_identity.h"

#include "internal/provider/record_values.h"

namespace zoderavi::provider::internal {
namespace {

// An empty text counts as missing, just as an unknown value does.
bool Given(const tfplugin::String& v) { return v.IsKnown() && !v.ValueString().empty(); }

}  // namespace

tfplugin::Schema ResourceIdentitySchema(const std::string& noun) {
  using tfplugin::StringAttribute;
  tfplugin::Schema s;
  s.attributes = {
      StringAttribute("id").Required().Describe("ID (UUID) of the " + noun + "."),
      StringAttribute("organization_id")
          .Optional()
          .Describe("Organization (UUID) the " + noun +
                    " belongs to. An import may leave it out; it must be the provider's organization."),
  };
  return s;
}

resourceIdentityModel IdentityOf(const tfplugin::String& id, const tfplugin::String& org,
                                 const resourceIdentityModel& prior, const std::string& configured_org) {
  resourceIdentityModel out;
  // Without a match the answered id is taken as it is, even when it is empty or unknown.
  out.ID = Given(prior.ID) && Given(id) && SameID(prior.ID.ValueString(), id.ValueString()) ? prior.ID : id;
  // A record that names no organisation does not clear the one held; one that names a different
  // organisation replaces it in the next branch.
  if (Given(prior.OrganizationID) && (!Given(org) || SameID(prior.OrganizationID.ValueString(), org.ValueString()))) {
    out.OrganizationID = prior.OrganizationID;
  } else if (Given(org)) {
    out.OrganizationID = org;
  } else if (!configured_org.empty()) {
    out.OrganizationID = tfplugin::String::Known(configured_org);
  } else {
    out.OrganizationID = tfplugin::String::Null();
  }
  return out;
}

bool OtherOrganization(const tfplugin::String& named, const std::string& actual) {
  // A missing side gives false, so an import that leaves the organisation out is no mismatch.
  return Given(named) && !actual.empty() && !SameID(named.ValueString(), actual);
}

void AddOtherOrganization(tfplugin::Diagnostics& diags, const std::string& named, const std::string& where,
                          const std::string& actual) {
  diags.AddError("Identity of another organization",
                 "The identity names organization \"" + named + "\", but " + where + " organization \"" + actual +
                     "\". Import the object with a provider configured for its organization.");
}

}  // namespace zoderavi::provider::internal
