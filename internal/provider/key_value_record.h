// A label or an annotation (DtoLabelResponse, DtoAnnotationResponse) as
// Terraform attributes: the model of both resources, which is also the item of
// their data sources and what their list resources show, and the one table
// their schemas, items, field binding and mapping come from (record_table.h).
#pragma once

#include <array>

#include "internal/provider/record_table.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/model/model_dto_annotation_response.h"
#include "zoderavi/model/model_dto_label_response.h"

namespace zoderavi::provider::internal {

struct keyValueResModel {
  tfplugin::String ID;
  tfplugin::String OrganizationID;
  tfplugin::String CreatedAt;
  tfplugin::String UpdatedAt;
  tfplugin::String Key;
  tfplugin::String Value;
  tfplugin::String Raw;

  static constexpr auto Fields();
};
using keyValueItem = keyValueResModel;

// The same rows for both records; only the getters' class differs.
template <class Record>
struct KeyValueRecord {
  using M = keyValueResModel;
  using R = Record;
  using KeyValueRow = RecordRow<M, R>;
  static constexpr std::array kRows = {
      KeyValueRow("id", &M::ID, &R::GetIdOk).Computed().KeepState().Describe("ID (UUID).").ItemDescribe("ID (UUID)."),
      // An update changes neither: the plan shows them as they are.
      KeyValueRow("organization_id", &M::OrganizationID, &R::GetOrganizationIdOk).Computed().KeepState(),
      KeyValueRow("created_at", &M::CreatedAt, &R::GetCreatedAtOk).Computed().KeepState().ItemDescribe("RFC3339, UTC."),
      KeyValueRow("updated_at", &M::UpdatedAt, &R::GetUpdatedAtOk).Computed().ItemDescribe("RFC3339, UTC."),
      KeyValueRow("key", &M::Key, &R::GetKeyOk).Required().Describe("Key."),
      KeyValueRow("value", &M::Value, &R::GetValueOk).Required().Describe("Value."),
      KeyValueRow("raw", &M::Raw)
          .Computed()
          .Describe("Full JSON for the item.")
          .ItemDescribe("Full JSON for the item."),
  };
};

constexpr auto keyValueResModel::Fields() { return FieldsOf<KeyValueRecord<DtoLabelResponse>::kRows>(); }

}  // namespace zoderavi::provider::internal
