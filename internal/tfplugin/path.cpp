// Attribute paths and their display form.
#include <nlohmann/json.hpp>

#include "internal/tfplugin/path.h"

namespace tfplugin {

// Extends a copy, so the path it is called on stays as it was and several children can be made
// from one parent.
Path Path::Attribute(std::string name) const {
  Path p = *this;
  p.steps_.emplace_back(Attr{std::move(name)});
  return p;
}

Path Path::ElementAt(std::int64_t index) const {
  Path p = *this;
  p.steps_.emplace_back(Index{index});
  return p;
}

Path Path::ElementKey(std::string key) const {
  Path p = *this;
  p.steps_.emplace_back(Key{std::move(key)});
  return p;
}

// A dot goes only before an attribute that follows something:
// Root("a").ElementAt(0).Attribute("b") gives a[0].b. An empty path gives an empty string.
std::string Path::String() const {
  std::string out;
  for (const Step& step : steps_) {
    if (const auto* a = std::get_if<Attr>(&step)) {
      if (!out.empty()) out += '.';
      out += a->name;
    } else if (const auto* i = std::get_if<Index>(&step)) {
      out += '[';
      out += std::to_string(i->index);
      out += ']';
    } else if (const auto* k = std::get_if<Key>(&step)) {
      out += '[';
      // Dumping the key as JSON adds quotes and escapes; the replace handler substitutes invalid
      // UTF-8, where the default one would throw.
      out += nlohmann::json(k->key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      out += ']';
    }
  }
  return out;
}

}  // namespace tfplugin
