// One service record as Terraform attributes, told once: a table of rows, one
// per attribute, each giving the attribute's name, the model field that holds
// it, the record's getter it comes from, its descriptions and its flags. From
// the table come the managed resource's schema attributes, the all-computed
// attributes of a data source's items, the model's Fields() (the binding of
// its fields to the object type) and the mapping of an answer's record.
//
//   struct FooRecord {
//     using M = fooResModel;
//     using R = DtoFooResponse;
//     static constexpr std::array kRows = {
//         RecordRow<M, R>("id", &M::ID, &R::GetIdOk).Computed().KeepState().Describe("Foo ID (UUID)."),
//         RecordRow<M, R>("name", &M::Name, &R::GetNameOk).Required().Describe("Name.").Validate(NameRule),
//         RecordRow<M, R>("raw", &M::Raw).Computed().Describe("Full JSON for the item."),
//     };
//   };
//   constexpr auto fooResModel::Fields() { return internal::FieldsOf<internal::FooRecord::kRows>(); }
//
// server_record.h, key_value_record.h and taint_record.h are the tables of
// records whose one model serves the resource, the data source's items and the
// list resource's results. The SSH key (ssh_key_record.h) has attributes its
// items lack: its rows name a field of the items' own model (the third type,
// Item) where the items have the attribute, and the items' model binds with
// ItemFieldsOf and maps with MapRecordToItem. A list resource's results are
// always the resource's state, so they have the resource's attributes.
//
// A row is a string unless made with an Int64 field; an Int64 row is the
// resource's alone and does not come from the record.
//
// The attributes come in the table's order, in the schema and in the items.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/provider/record_values.h"
#include "internal/tfplugin/equivalence.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "internal/tfplugin/validators.h"

namespace zoderavi::provider::internal {

// What a record's GetXOk() returns.
template <class Record>
using RecordGetter = std::pair<const std::string*, bool> (Record::*)() const;

template <class Model, class Record, class Item = Model>
struct RecordRow {
  std::string_view name;
  tfplugin::String Model::*field = nullptr;       // the resource's; null for an Int64 row
  tfplugin::Int64 Model::*int64_field = nullptr;  // the resource's, for an Int64 row
  tfplugin::String Item::*item_field = nullptr;   // the items'; null: not in the items
  // The record's field; none for what the caller fills ("raw").
  RecordGetter<Record> get = nullptr;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  bool keep_state = false;            // while planning, an unknown value takes the prior state's
  bool force_new = false;             // a change replaces the object
  std::string_view description;       // in the resource's schema; empty: none
  std::string_view item_description;  // in a data source's items; empty: none
  // A configured value that says what the prior one holds, in other words.
  bool (*same)(std::string_view configured, std::string_view prior) = nullptr;
  tfplugin::ValidatorPtr (*validator)() = nullptr;  // makes the one validator
  // Makes one more plan modifier (a replacement with a condition, say), after
  // those of KeepState and ForceNew.
  tfplugin::PlanModifierPtr (*modifier)() = nullptr;

  // With one model, the items have every string row, in the same field.
  constexpr RecordRow(std::string_view n, tfplugin::String Model::*f, RecordGetter<Record> g = nullptr)
      : name(n), field(f), get(g) {
    if constexpr (std::is_same_v<Model, Item>) item_field = f;
  }
  // With a model of the items' own: the attribute is in the items too, in this field.
  constexpr RecordRow(std::string_view n, tfplugin::String Model::*f, tfplugin::String Item::*item_f,
                      RecordGetter<Record> g)
      : name(n), field(f), item_field(item_f), get(g) {}
  // An Int64 row: the resource's alone, filled by the caller.
  constexpr RecordRow(std::string_view n, tfplugin::Int64 Model::*f) : name(n), int64_field(f) {}
  constexpr RecordRow Required() const { return With(&RecordRow::required); }
  constexpr RecordRow Optional() const { return With(&RecordRow::optional); }
  constexpr RecordRow Computed() const { return With(&RecordRow::computed); }
  constexpr RecordRow Sensitive() const { return With(&RecordRow::sensitive); }
  constexpr RecordRow KeepState() const { return With(&RecordRow::keep_state); }
  constexpr RecordRow ForceNew() const { return With(&RecordRow::force_new); }
  constexpr RecordRow Describe(std::string_view text) const {
    RecordRow row = *this;
    row.description = text;
    return row;
  }
  constexpr RecordRow ItemDescribe(std::string_view text) const {
    RecordRow row = *this;
    row.item_description = text;
    return row;
  }
  constexpr RecordRow Equivalent(bool (*s)(std::string_view, std::string_view)) const {
    RecordRow row = *this;
    row.same = s;
    return row;
  }
  constexpr RecordRow Validate(tfplugin::ValidatorPtr (*v)()) const {
    RecordRow row = *this;
    row.validator = v;
    return row;
  }
  constexpr RecordRow Modify(tfplugin::PlanModifierPtr (*m)()) const {
    RecordRow row = *this;
    row.modifier = m;
    return row;
  }

 private:
  constexpr RecordRow With(bool RecordRow::*flag) const {
    RecordRow row = *this;
    row.*flag = true;
    return row;
  }
};

// The resource's attribute of one row.
template <class Model, class Record, class Item>
tfplugin::Attribute ResourceAttribute(const RecordRow<Model, Record, Item>& row) {
  tfplugin::AttributeBuilder a = row.int64_field != nullptr ? tfplugin::Int64Attribute(std::string(row.name))
                                                            : tfplugin::StringAttribute(std::string(row.name));
  if (row.required) a.Required();
  if (row.optional) a.Optional();
  if (row.computed) a.Computed();
  if (row.sensitive) a.Sensitive();
  if (!row.description.empty()) a.Describe(std::string(row.description));
  if (row.validator != nullptr) a.Validate(row.validator());
  if (row.keep_state) a.Modify(tfplugin::planmodifiers::UseStateForUnknown());
  if (row.force_new) a.Modify(tfplugin::planmodifiers::RequiresReplace());
  if (row.modifier != nullptr) a.Modify(row.modifier());
  if (row.same != nullptr) a.Equivalent(tfplugin::equivalence::Strings(row.same));
  return a;
}

// The managed resource's attributes, in the table's order.
template <class Row, std::size_t N>
std::vector<tfplugin::Attribute> ResourceAttributes(const std::array<Row, N>& table) {
  std::vector<tfplugin::Attribute> attributes;
  attributes.reserve(N);
  for (const Row& row : table) attributes.push_back(ResourceAttribute(row));
  return attributes;
}

// The attributes of a data source's item: every row in the items, computed,
// with the item's description.
template <class Row, std::size_t N>
std::vector<tfplugin::Attribute> ItemAttributes(const std::array<Row, N>& table) {
  std::vector<tfplugin::Attribute> attributes;
  attributes.reserve(N);
  for (const Row& row : table) {
    if (row.item_field == nullptr) continue;
    tfplugin::AttributeBuilder a = tfplugin::StringAttribute(std::string(row.name));
    a.Computed();
    if (!row.item_description.empty()) a.Describe(std::string(row.item_description));
    attributes.push_back(a);
  }
  return attributes;
}

// The model's Fields(): one tfplugin::Field per row.
template <const auto& Table, std::size_t I>
constexpr auto FieldOfRow() {
  if constexpr (Table[I].int64_field != nullptr) {
    return tfplugin::Field(Table[I].name, Table[I].int64_field);
  } else {
    return tfplugin::Field(Table[I].name, Table[I].field);
  }
}
template <const auto& Table, std::size_t... I>
constexpr auto FieldsOf(std::index_sequence<I...>) {
  return std::make_tuple(FieldOfRow<Table, I>()...);
}
template <const auto& Table>
constexpr auto FieldsOf() {
  return FieldsOf<Table>(std::make_index_sequence<std::size(Table)>());
}

// The Fields() of the items' own model: one tfplugin::Field per row in the items.
template <const auto& Table, std::size_t I>
constexpr auto ItemFieldOfRow() {
  if constexpr (Table[I].item_field != nullptr) {
    return std::make_tuple(tfplugin::Field(Table[I].name, Table[I].item_field));
  } else {
    return std::tuple<>();
  }
}
template <const auto& Table, std::size_t... I>
constexpr auto ItemFieldsOf(std::index_sequence<I...>) {
  return std::tuple_cat(ItemFieldOfRow<Table, I>()...);
}
template <const auto& Table>
constexpr auto ItemFieldsOf() {
  return ItemFieldsOf<Table>(std::make_index_sequence<std::size(Table)>());
}

// Every attribute that comes from the record, overwritten: a present field
// becomes a known string with exactly the text received, an absent one null.
// What has no getter ("raw") is the caller's.
template <class Row, std::size_t N, class Record, class Model>
void MapRecord(const std::array<Row, N>& table, const Record& record, Model& model) {
  for (const Row& row : table) {
    if (row.get != nullptr) model.*(row.field) = StringFromOk((record.*(row.get))());
  }
}
// The same for an item of the items' own model.
template <class Row, std::size_t N, class Record, class Item>
void MapRecordToItem(const std::array<Row, N>& table, const Record& record, Item& item) {
  for (const Row& row : table) {
    if (row.get != nullptr && row.item_field != nullptr) item.*(row.item_field) = StringFromOk((record.*(row.get))());
  }
}

}  // namespace zoderavi::provider::internal
