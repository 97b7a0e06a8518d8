// Schemas: attributes with flags, descriptions, validators and plan behaviours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/tfplugin/diagnostics.h"
#include "internal/tfplugin/path.h"
#include "internal/tfplugin/value.h"

namespace tfplugin {

// Checks one configured value. Validators are not called for null or unknown
// values.
class Validator {
 public:
  virtual ~Validator() = default;
  virtual void Validate(const Value& value, const Path& path, Diagnostics& diags) const = 0;
};
using ValidatorPtr = std::shared_ptr<const Validator>;

struct PlanModifyRequest {
  Path path;
  Value config;                  // the attribute's configured value
  Value state;                   // prior state value (null on create)
  Value plan;                    // planned value so far
  bool prior_state_null = true;  // create
  bool plan_null = false;        // destroy
  // The whole objects, for a modifier that looks at other attributes; valid
  // only during the call (the plan as the modifiers before have left it).
  const Value* config_object = nullptr;
  const Value* state_object = nullptr;
  const Value* plan_object = nullptr;
};
struct PlanModifyResponse {
  Value plan;
  bool requires_replace = false;
  Diagnostics diagnostics;
};
class PlanModifier {
 public:
  virtual ~PlanModifier() = default;
  virtual void Modify(const PlanModifyRequest& req, PlanModifyResponse& resp) const = 0;
};
using PlanModifierPtr = std::shared_ptr<const PlanModifier>;

// Decides whether a configured value says what the prior state already holds
// (the same text in another letter case, say). While planning, an equivalent
// configured value keeps the prior value, so nothing changes and nothing is
// sent. Called only with two known values.
class Equivalence {
 public:
  virtual ~Equivalence() = default;
  virtual bool Equivalent(const Value& configured, const Value& prior) const = 0;
};
using EquivalencePtr = std::shared_ptr<const Equivalence>;

struct Attribute {
  enum class Kind { kString, kInt64, kListNested };

  std::string name;
  Kind kind = Kind::kString;
  bool required = false;
  bool optional = false;
  bool computed = false;
  bool sensitive = false;
  std::string description;
  std::vector<Attribute> nested;  // kListNested: the attributes of each element
  std::vector<ValidatorPtr> validators;
  std::vector<PlanModifierPtr> plan_modifiers;
  EquivalencePtr equivalence;  // top-level attributes only; none by default

  Type type() const;
};

struct Schema {
  std::int64_t version = 0;
  std::string description;
  std::vector<Attribute> attributes;

  Type type() const;  // the object type of the whole schema
  const Attribute* Find(std::string_view name) const;
};

// Builders that read like the schema tables: String("id").Computed().Describe("...").
class AttributeBuilder {
 public:
  explicit AttributeBuilder(std::string name, Attribute::Kind kind);
  AttributeBuilder& Required();
  AttributeBuilder& Optional();
  AttributeBuilder& Computed();
  AttributeBuilder& Sensitive();
  AttributeBuilder& Describe(std::string description);
  AttributeBuilder& Validate(ValidatorPtr v);
  AttributeBuilder& Modify(PlanModifierPtr m);
  AttributeBuilder& Equivalent(EquivalencePtr e);
  AttributeBuilder& Nested(std::vector<Attribute> attributes);
  operator Attribute() const { return attr_; }  // NOLINT: builders convert implicitly
  Attribute Build() const { return attr_; }

 private:
  Attribute attr_;
};
AttributeBuilder StringAttribute(std::string name);
AttributeBuilder Int64Attribute(std::string name);
AttributeBuilder ListNestedAttribute(std::string name, std::vector<Attribute> nested);

}  // namespace tfplugin
