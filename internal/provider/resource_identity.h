// The identity of every managed object of this provider: its id and the
// organisation it belongs to, which never change for the life of the object.
// The host stores it beside the state, and an import block may name an object
// by it instead of an id string.
#pragma once

#include <string>
#include <tuple>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"

namespace zoderavi::provider::internal {

struct resourceIdentityModel {
  tfplugin::String ID;
  tfplugin::String OrganizationID;

  static constexpr auto Fields() {
    using M = resourceIdentityModel;
    return std::make_tuple(tfplugin::Field("id", &M::ID), tfplugin::Field("organization_id", &M::OrganizationID));
  }
};

// "id", required for an import, and "organization_id", optional (the
// provider's organisation when left out).
tfplugin::Schema ResourceIdentitySchema(const std::string& noun);

// The identity of the object whose record answered with `id` and `org`, given
// the identity held so far (`prior`, null attributes when none) and the
// provider's organisation (empty when its credential implies one). The
// organisation is the record's, else the one held, else the provider's; the
// spelling held of either value stays while it names the same object, so that
// the identity never changes.
resourceIdentityModel IdentityOf(const tfplugin::String& id, const tfplugin::String& org,
                                 const resourceIdentityModel& prior, const std::string& configured_org);

// Whether two organisations, each possibly unknown or unset, can be told apart.
bool OtherOrganization(const tfplugin::String& named, const std::string& actual);

// The error for an identity that names `named` where `actual` holds the object
// (`where`: "the provider is configured for", "the service holds the <noun> in").
void AddOtherOrganization(tfplugin::Diagnostics& diags, const std::string& named, const std::string& where,
                          const std::string& actual);

}  // namespace zoderavi::provider::internal
