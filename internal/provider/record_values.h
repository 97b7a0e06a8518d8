// Moving values between the service's records and Terraform values, shared by
// the resources and data sources.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/types.h"
#include "zoderavi/runtime/error.h"

namespace zoderavi::provider::internal {

// A present field becomes a known string with exactly the text received; an
// absent one becomes null. Takes what a model's GetXOk() returns.
inline tfplugin::String StringFromOk(std::pair<const std::string*, bool> field) {
  if (!field.second || field.first == nullptr) return tfplugin::String::Null();
  return tfplugin::String::Known(*field.first);
}

// The text of a known value; absent when the value is null or unknown.
inline std::optional<std::string> KnownText(const tfplugin::String& value) {
  if (!value.IsKnown()) return std::nullopt;
  return value.ValueString();
}

// The record as compact JSON for "raw". Writing these records cannot fail; if
// it ever did, "raw" would hold what was written.
template <class M>
tfplugin::String RawJSON(const M& record) {
  std::string text;
  text.reserve(512);                          // most records fit: the text is not copied as it grows
  if (record.AppendJSON(text)) text.clear();  // as MarshalJSON answers on an error
  return tfplugin::String::Known(std::move(text));
}

// The first error met while the items of a list are made. Copies share it,
// so the list and the caller each hold it and neither must outlive the other.
class FirstError {
 public:
  void Keep(Error err) const {
    if (err && !*error_) *error_ = std::move(err);
  }
  explicit operator bool() const { return static_cast<bool>(*error_); }
  const Error& error() const { return *error_; }

 private:
  std::shared_ptr<Error> error_ = std::make_shared<Error>();
};

// The items of a list data source, one per record at `indexes`, in that
// order. They are made while the state is written, so that a long answer is
// not copied into a second list first: `map(record, item)` fills one item and
// returns an error, the first of which `failure` keeps. The list owns the
// records and shares `failure`: it holds nothing by reference, so it stays
// good whatever goes out of scope before it is written.
template <class Item, class Record, class Map>
tfplugin::List<Item> ItemsOf(std::vector<Record> records, std::vector<std::size_t> indexes, Map map,
                             const FirstError& failure) {
  const std::size_t count = indexes.size();
  auto owned = std::make_shared<const std::vector<Record>>(std::move(records));
  return tfplugin::List<Item>::Generated(
      count, [owned = std::move(owned), indexes = std::move(indexes), map = std::move(map), failure](
                 std::size_t i, Item& item) { failure.Keep(map((*owned)[indexes[i]], item)); });
}
// Every record, in the answer's order.
template <class Item, class Record, class Map>
tfplugin::List<Item> ItemsOf(std::vector<Record> records, Map map, const FirstError& failure) {
  std::vector<std::size_t> all(records.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return ItemsOf<Item>(std::move(records), std::move(all), std::move(map), failure);
}

// A success answer without a record must not become state: the object would
// be stored with every attribute null.
inline void AddNoRecord(tfplugin::Diagnostics& diags, const std::string& summary, const std::string& noun) {
  diags.AddError(summary, "the service returned no " + noun + " record");
}

// Identifiers are UUIDs, whose letters may come in either case.
bool SameID(std::string_view a, std::string_view b);

// Whether a success answer holds the object's record: one with an id and, when
// `asked` is given (read, update), the id asked for. Anything else, such as
// "{}" or another JSON shape, would store an object without an id, whose next
// update or read goes to the wrong place; it gets an error diagnostic instead.
template <class Record>
bool IsTheRecord(const std::optional<Record>& record, const std::optional<std::string>& asked,
                 const std::string& summary, const std::string& noun, tfplugin::Diagnostics& diags) {
  if (!record.has_value()) {
    AddNoRecord(diags, summary, noun);
    return false;
  }
  auto [id, has_id] = record->GetIdOk();
  if (!has_id || id == nullptr || id->empty()) {
    auto [text, err] = record->MarshalJSON();
    if (err || text == "{}") {
      AddNoRecord(diags, summary, noun);
    } else {
      diags.AddError(summary, "the service returned a " + noun + " record without an id");
    }
    return false;
  }
  if (asked.has_value() && !SameID(*id, *asked)) {
    diags.AddError(
        summary, "the service returned the " + noun + " record \"" + *id + "\" where \"" + *asked + "\" was asked for");
    return false;
  }
  return true;
}

}  // namespace zoderavi::provider::internal
