// A taint (DtoTaintResponse) as Terraform attributes: the model of the
// zoderavi_taint resource, which is also the item of zoderavi_taints and what
// the list resource zoderavi_taint shows, and the one table its schema, items,
// field binding and mapping come from (record_table.h).
#pragma once

#include <array>

#include "internal/provider/record_table.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/model/model_dto_taint_response.h"

namespace zoderavi::provider {

struct taintResModel {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Effect;
  tfplugin::String Raw;

  static constexpr auto Fields();
};
using taintItem = taintResModel;

namespace internal {

tfplugin::ValidatorPtr EffectIsOneOfThree();

// The effect is stored as received: the three-value rule is for what the user configures.
struct TaintRecord {
  using M = taintResModel;
  using R = DtoTaintResponse;
  using TaintRow = RecordRow<M, R>;
  static constexpr std::array kRows = {
      TaintRow("id", &M::ID, &R::GetIdOk)
          .Computed()
          .KeepState()
          .Describe("Taint ID (UUID).")
          .ItemDescribe("Taint ID (UUID)."),
      // An update changes neither: the plan shows them as they are.
      TaintRow("organization_id", &M::OrganizationID, &R::GetOrganizationIdOk).Computed().KeepState(),
      TaintRow("created_at", &M::CreatedAt, &R::GetCreatedAtOk).Computed().KeepState().ItemDescribe("RFC3339, UTC."),
      TaintRow("updated_at", &M::UpdatedAt, &R::GetUpdatedAtOk).Computed().ItemDescribe("RFC3339, UTC."),
      TaintRow("key", &M::Key, &R::GetKeyOk).Required().Describe("Key."),
      TaintRow("value", &M::Value, &R::GetValueOk).Required().Describe("Value."),
      TaintRow("effect", &M::Effect, &R::GetEffectOk).Required().Describe("Effect.").Validate(EffectIsOneOfThree),
      TaintRow("raw", &M::Raw).Computed().Describe("Full JSON for the item.").ItemDescribe("Full JSON for the item."),
  };
};

}  // namespace internal

constexpr auto taintResModel::Fields() { return internal::FieldsOf<internal::TaintRecord::kRows>(); }

}  // namespace zoderavi::provider
