// Attribute paths: "name", "a.b", "a[0]".
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tfplugin {

// The steps that lead from an object to one value inside it. The extending methods are const and
// return longer copies, so a path can be shared as a prefix.
class Path {
 public:
  struct Attr {
    std::string name;
    bool operator==(const Attr&) const = default;
  };
  struct Index {
    std::int64_t index;
    bool operator==(const Index&) const = default;
  };
  // Kept apart from Index: the variant compares the kind first, so the key "0" and the index 0 are
  // different steps.
  struct Key {
    std::string key;
    bool operator==(const Key&) const = default;
  };
  using Step = std::variant<Attr, Index, Key>;

  Path() = default;
  static Path Root(std::string attribute) { return Path().Attribute(std::move(attribute)); }
  Path Attribute(std::string name) const;
  Path ElementAt(std::int64_t index) const;
  Path ElementKey(std::string key) const;

  const std::vector<Step>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }
  std::string String() const;
  bool operator==(const Path&) const = default;

 private:
  // Outermost step first.
  std::vector<Step> steps_;
};

}  // namespace tfplugin
