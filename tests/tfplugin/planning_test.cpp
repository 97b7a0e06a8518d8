/*
 * Checks how the framework plans a change, reconciles a refresh with the state and validates a
 * configuration. PlanChange gets the schema with the prior state, the proposed state and the
 * configuration, and answers with the planned state, the paths that force replacement and
 * diagnostics; ModifyPlanWith then lets a resource refine that same result in place. A null prior
 * state stands for a create and a null proposed state for a destroy. KeepPriorForms and
 * ValidateConfig are tested on their own, each against a schema built in its test.
 */
#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "internal/tfplugin/planning.h"
#include "internal/tfplugin/validators.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

// Both are computed only, so a configuration cannot set the lists built from them. ItemType below
// repeats their names and types by hand and has to change with them.
std::vector<Attribute> ItemAttributes() {
  return {StringAttribute("id").Computed(), StringAttribute("status").Computed()};
}

Schema ResourceSchema() {
  // Holds the mixes that plan differently: id is computed but keeps its prior value, name forces
  // replacement, status is computed only when not configured, and raw and items have no modifier
  // to hold them when something changes.
  Schema s;
  s.attributes = {
      StringAttribute("id").Computed().Modify(planmodifiers::UseStateForUnknown()),
      StringAttribute("name").Required().Modify(planmodifiers::RequiresReplace()),
      StringAttribute("status").Optional().Computed(),
      StringAttribute("raw").Computed(),
      ListNestedAttribute("items", ItemAttributes()).Computed(),
  };
  return s;
}

Type ItemType() { return Type::Object({{"id", Type::String()}, {"status", Type::String()}}); }
Type ItemsType() { return Type::List(ItemType()); }
Value S(const char* s) { return Value::String(s); }
Value NullS() { return Value::Null(Type::String()); }
Value UnknownS() { return Value::Unknown(Type::String()); }

// An object of the resource schema; unset attributes are null.
Value Obj(std::map<std::string, Value> attrs) { return Value::Object(ResourceSchema().type(), std::move(attrs)); }

// Computed-only attributes stay null here, as a configuration has no say in them; a status not
// given is null too, which leaves it to the provider.
Value Config(Value name, Value status = NullS()) {
  return Obj({{"name", std::move(name)}, {"status", std::move(status)}});
}

Value Items() { return Value::List(ItemType(), {Value::Object(ItemType(), {{"id", S("i1")}, {"status", S("ok")}})}); }

// Every attribute is known here, so that an unknown in a plan can only come from the other inputs
// or the planning itself.
Value Prior() {
  return Obj({{"id", S("id-1")}, {"name", S("n")}, {"status", S("ready")}, {"raw", S("{}")}, {"items", Items()}});
}

// prior, proposed and config are the inputs of PlanChange in its order; want and want_replace are
// compared with its result, the paths in order as well.
struct Case {
  const char* name;
  Value prior;
  Value proposed;
  Value config;
  Value want;
  std::vector<Path> want_replace;
};

TEST(PlanChangeTest, PlansLikeFrameworkBasedProviders) {
  const Schema schema = ResourceSchema();
  const Value unknown_items = Value::Unknown(ItemsType());
  const Value null_prior = Value::Null(schema.type());
  // On a create id becomes unknown in spite of its modifier, as there is no prior value to keep,
  // and name asks for no replacement. In an update that changes nothing, raw and items keep their
  // values; one changed attribute makes them unknown. A status missing from the configuration then
  // becomes unknown too, even though the proposed state still holds "ready", while a configured
  // one stays. An unknown name counts as different from "n" and so forces replacement.
  const std::vector<Case> cases = {
      {"create: computed attributes become unknown",
       null_prior,
       Config(S("n")),
       Config(S("n")),
       Obj({{"id", UnknownS()},
            {"name", S("n")},
            {"status", UnknownS()},
            {"raw", UnknownS()},
            {"items", unknown_items}}),
       {}},
      {"create: a configured optional computed value stays",
       null_prior,
       Config(S("n"), S("ready")),
       Config(S("n"), S("ready")),
       Obj({{"id", UnknownS()},
            {"name", S("n")},
            {"status", S("ready")},
            {"raw", UnknownS()},
            {"items", unknown_items}}),
       {}},
      {"create: an unknown configured value stays unknown and replaces nothing",
       null_prior,
       Config(UnknownS()),
       Config(UnknownS()),
       Obj({{"id", UnknownS()},
            {"name", UnknownS()},
            {"status", UnknownS()},
            {"raw", UnknownS()},
            {"items", unknown_items}}),
       {}},
      {"update without change: a no-op keeping computed values", Prior(), Prior(), Config(S("n")), Prior(), {}},
      {"update without change, status configured", Prior(), Prior(), Config(S("n"), S("ready")), Prior(), {}},
      {"changed update: computed become unknown, id keeps its prior value",
       Prior(),
       Prior().WithAttr("status", S("failed")),
       Config(S("n"), S("failed")),
       Obj({{"id", S("id-1")},
            {"name", S("n")},
            {"status", S("failed")},
            {"raw", UnknownS()},
            {"items", unknown_items}}),
       {}},
      {"changed name: replacement",
       Prior(),
       Prior().WithAttr("name", S("m")),
       Config(S("m")),
       Obj({{"id", S("id-1")},
            {"name", S("m")},
            {"status", UnknownS()},
            {"raw", UnknownS()},
            {"items", unknown_items}}),
       {Path::Root("name")}},
      {"name unknown in the configuration: replacement",
       Prior(),
       Prior().WithAttr("name", UnknownS()),
       Config(UnknownS(), S("ready")),
       Obj({{"id", S("id-1")},
            {"name", UnknownS()},
            {"status", S("ready")},
            {"raw", UnknownS()},
            {"items", unknown_items}}),
       {Path::Root("name")}},
      {"destroy: planned null, nothing else",
       Prior(),
       Value::Null(schema.type()),
       Value::Null(schema.type()),
       Value::Null(schema.type()),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanResult r = PlanChange(schema, c.prior, c.proposed, c.config);
    EXPECT_EQ(r.planned, c.want);
    EXPECT_EQ(r.requires_replace, c.want_replace);
    EXPECT_TRUE(r.diagnostics.empty());
  }
}

// Records what it saw, sets a value and asks for replacement.
class SetAndReplace final : public PlanModifier {
 public:
  // seen is borrowed and has to outlive the modifier's last run; two modifiers write to one list,
  // which shows the order they ran in.
  SetAndReplace(Value set, std::vector<PlanModifyRequest>* seen) : set_(std::move(set)), seen_(seen) {}
  void Modify(const PlanModifyRequest& req, PlanModifyResponse& resp) const override {
    seen_->push_back(req);
    resp.plan = set_;
    resp.requires_replace = true;
    // The detail is the plan as it came in, not set_, which lets the test read from the
    // diagnostics what this modifier was handed.
    resp.diagnostics.AddAttributeWarning(req.path, "seen", req.plan.DebugString());
  }

 private:
  Value set_;
  std::vector<PlanModifyRequest>* seen_;
};

TEST(PlanChangeTest, ModifiersRunInOrderAndReplacementNeedsARealChange) {
  std::vector<PlanModifyRequest> seen;
  Schema schema;
  schema.attributes = {
      StringAttribute("a")
          .Optional()
          .Computed()
          .Modify(std::make_shared<SetAndReplace>(S("first"), &seen))
          .Modify(std::make_shared<SetAndReplace>(S("same"), &seen)),
  };
  const Type t = schema.type();
  // The configured "x" differs from the prior "same", so there is a change to plan; the first
  // modifier turns it into "first" and the second back into "same".
  const Value prior = Value::Object(t, {{"a", S("same")}});
  const Value config = Value::Object(t, {{"a", S("x")}});
  const Value proposed = config;

  PlanResult r = PlanChange(schema, prior, proposed, config);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, Path::Root("a"));
  EXPECT_EQ(seen[0].plan, S("x"));
  EXPECT_EQ(seen[0].config, S("x"));
  EXPECT_EQ(seen[0].state, S("same"));
  EXPECT_FALSE(seen[0].prior_state_null);
  EXPECT_FALSE(seen[0].plan_null);
  EXPECT_EQ(seen[1].plan, S("first"));  // the second sees the first one's plan
  EXPECT_EQ(r.planned, Value::Object(t, {{"a", S("same")}}));
  // Both asked for replacement, but the final plan equals the prior value.
  EXPECT_TRUE(r.requires_replace.empty());
  ASSERT_EQ(r.diagnostics.items().size(), 2u);
  EXPECT_EQ(r.diagnostics.items()[1].detail, "\"first\"");
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char for bytes above 7f.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(PlanChangeTest, AnEquivalentConfiguredValueKeepsThePriorValue) {
  Schema schema;
  schema.attributes = {
      StringAttribute("id").Computed().Modify(planmodifiers::UseStateForUnknown()),
      StringAttribute("role").Required().Equivalent(
          equivalence::Strings([](std::string_view c, std::string_view p) { return Lower(c) == Lower(p); })),
      StringAttribute("note").Optional(),
      StringAttribute("raw").Computed(),
  };
  const Type t = schema.type();
  // id and raw are fixed, so prior states differ only in role and note, and a raw that stays "{}"
  // in the result shows that no change was planned.
  auto obj = [&](Value role, Value note = NullS()) {
    return Value::Object(t,
                         {{"id", S("id-1")}, {"role", std::move(role)}, {"note", std::move(note)}, {"raw", S("{}")}});
  };
  auto cfg = [&](Value role, Value note = NullS()) {
    return Value::Object(t, {{"role", std::move(role)}, {"note", std::move(note)}});
  };
  struct ECase {
    const char* name;
    Value prior, config, want;
  };
  // "AGENT" and "agent" are equal once lowered, so the plan takes the prior spelling; with nothing
  // else changed it equals the prior state and raw stays known. With a note added raw becomes
  // unknown, yet role still keeps "AGENT". For "manager", for an unknown role and for a null prior
  // state there is no equivalent value to fall back on, and the configured one is planned.
  const std::vector<ECase> cases = {
      {"another spelling: no change at all", obj(S("AGENT")), cfg(S("agent")), obj(S("AGENT"))},
      {"another value: planned, computed values unknown", obj(S("AGENT")), cfg(S("manager")),
       Value::Object(t, {{"id", S("id-1")}, {"role", S("manager")}, {"raw", UnknownS()}})},
      {"another spelling beside a real change keeps the prior spelling", obj(S("AGENT")), cfg(S("agent"), S("n")),
       Value::Object(t, {{"id", S("id-1")}, {"role", S("AGENT")}, {"note", S("n")}, {"raw", UnknownS()}})},
      {"unknown configured value: not judged", obj(S("AGENT")), cfg(UnknownS()),
       Value::Object(t, {{"id", S("id-1")}, {"role", UnknownS()}, {"raw", UnknownS()}})},
      {"create: nothing to keep", Value::Null(t), cfg(S("agent")),
       Value::Object(t, {{"id", UnknownS()}, {"role", S("agent")}, {"raw", UnknownS()}})},
  };
  for (const ECase& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the proposed state as the host would: the configuration with the computed values
    // carried over from the prior state. Without them id and raw would be null and differ from the
    // prior state in every update, hiding whether role alone made a change.
    const Value proposed = c.prior.IsNull() ? c.config : c.config.WithAttr("id", S("id-1")).WithAttr("raw", S("{}"));
    PlanResult r = PlanChange(schema, c.prior, proposed, c.config);
    EXPECT_EQ(r.planned, c.want);
    EXPECT_TRUE(r.diagnostics.empty());
  }
}

// The empty string and null are one value: neither a change between them nor
// a refresh that answers one for the other asks for anything.
TEST(PlanChangeTest, EmptyAndAbsentNeedNoReplacement) {
  Schema schema;
  schema.attributes = {
      StringAttribute("kind").Optional().Modify(planmodifiers::RequiresReplace()),
      // The size makes a new object unless the kind is "fixed" before and after.
      StringAttribute("size").Optional().Modify(planmodifiers::RequiresReplaceIf([](const PlanModifyRequest& req) {
        // The kind is looked up in the state, the plan and the configuration, and one that is not
        // "fixed" is enough to replace: from "fixed" to "flex" the state agrees but the plan does
        // not.
        return !(req.state_object->GetAttr("kind") == S("fixed") && req.plan_object->GetAttr("kind") == S("fixed") &&
                 req.config_object->GetAttr("kind") == S("fixed"));
      })),
  };
  const Type t = schema.type();
  struct RCase {
    const char* name;
    Value prior_kind, kind, prior_size, size;
    std::vector<Path> want_replace;
  };
  // From "" to null the kind needs no replacement, while "a" to null does, and so does "" to an
  // unknown. In the last case the condition itself would say yes for "flex"; no replacement
  // follows because null and "" are no change. Where both attributes ask, the paths come in schema
  // order.
  const std::vector<RCase> cases = {
      {"empty to null", S(""), NullS(), NullS(), NullS(), {}},
      {"null to empty", NullS(), S(""), NullS(), NullS(), {}},
      {"a value to null", S("a"), NullS(), NullS(), NullS(), {Path::Root("kind")}},
      {"empty to a value", S(""), S("b"), NullS(), NullS(), {Path::Root("kind")}},
      {"unknown", S(""), UnknownS(), NullS(), NullS(), {Path::Root("kind")}},
      {"the size of a fixed kind", S("fixed"), S("fixed"), S("1"), S("2"), {}},
      {"the size of another kind", S("flex"), S("flex"), S("1"), S("2"), {Path::Root("size")}},
      {"the size while the kind changes",
       S("fixed"),
       S("flex"),
       S("1"),
       S("2"),
       {Path::Root("kind"), Path::Root("size")}},
      {"an empty size for a null one", S("flex"), S("flex"), NullS(), S(""), {}},
  };
  for (const RCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Value prior = Value::Object(t, {{"kind", c.prior_kind}, {"size", c.prior_size}});
    const Value config = Value::Object(t, {{"kind", c.kind}, {"size", c.size}});
    PlanResult r = PlanChange(schema, prior, config, config);
    EXPECT_EQ(r.requires_replace, c.want_replace);
    // Only the replacement is left out: the plan still takes the configured form, so "" becomes
    // null where the configuration says null.
    EXPECT_EQ(r.planned, config);
  }
}

TEST(KeepPriorFormsTest, ARefreshKeepsTheStatesEmptyOrAbsentValue) {
  Schema schema;
  schema.attributes = {StringAttribute("value").Required(), StringAttribute("address").Optional().Computed(),
                       StringAttribute("raw").Computed()};
  const Type t = schema.type();
  struct KCase {
    const char* name;
    std::map<std::string, Value> prior, refreshed, want;
  };
  // The state's form wins in one direction only: "" in the state and null in the answer gives "",
  // whereas null in the state and "" in the answer gives the answer's "". From "x" to null is a
  // real change and goes through.
  const std::vector<KCase> cases = {
      {"empty, answered as absent", {{"value", S("")}}, {{"value", NullS()}}, {{"value", S("")}}},
      // After an import nothing is in the state yet: the answer's "" is what the configuration will say.
      {"absent, answered as empty", {{"address", NullS()}}, {{"address", S("")}}, {{"address", S("")}}},
      {"another value is a change", {{"value", S("")}}, {{"value", S("x")}}, {{"value", S("x")}}},
      {"a value gone is a change", {{"value", S("x")}}, {{"value", NullS()}}, {{"value", NullS()}}},
      // What the provider alone computes mirrors the service exactly.
      {"computed only", {{"raw", S("")}}, {{"raw", NullS()}}, {{"raw", NullS()}}},
  };
  for (const KCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeepPriorForms(schema, Value::Object(t, c.prior), Value::Object(t, c.refreshed)),
              Value::Object(t, c.want));
  }
  // Gone stays gone.
  EXPECT_TRUE(KeepPriorForms(schema, Value::Object(t, {{"value", S("")}}), Value::Null(t)).IsNull());
}

// Refines the plan: sets "note", asks to replace "role" and refuses "bad".
class Refiner final : public ResourceWithModifyPlan {
 public:
  void ModifyPlan(const CallContext&, const ModifyPlanRequest& req, ModifyPlanResponse& resp) override {
    ++calls;
    saw_prior_null = req.state.IsNull();
    // Returns before the plan and the replacement paths are touched, so a refusal adds nothing but
    // its error.
    if (req.config.raw().GetAttr("role") == S("bad")) {
      resp.diagnostics.AddAttributeError(Path::Root("role"), "Bad role", "no");
      return;
    }
    resp.diagnostics.Append(resp.plan.SetAttribute(Path::Root("note"), S("refined")));
    // The same path twice: ModifyPlanWith has to reduce it to one.
    resp.requires_replace = {Path::Root("role"), Path::Root("role")};
  }
  int calls = 0;
  bool saw_prior_null = false;
};

TEST(ModifyPlanWithTest, TheResourceRefinesOrRefusesThePlan) {
  auto schema = std::make_shared<Schema>();
  // role has no plan modifier, so a replacement in the result can only come from the Refiner.
  schema->attributes = {StringAttribute("role").Required(), StringAttribute("note").Optional().Computed()};
  const Type t = schema->type();
  const Value prior = Value::Object(t, {{"role", S("a")}, {"note", S("x")}});
  Refiner refiner;

  PlanResult plan =
      PlanChange(*schema, prior, Value::Object(t, {{"role", S("b")}}), Value::Object(t, {{"role", S("b")}}));
  // Edits the result of PlanChange in place, so PlanChange has to run first; note is computed and
  // not configured, and the refiner's "refined" takes the place of whatever was planned for it.
  ModifyPlanWith(refiner, CallContext(), schema, prior, Value::Object(t, {{"role", S("b")}}), plan);
  EXPECT_EQ(plan.planned, Value::Object(t, {{"role", S("b")}, {"note", S("refined")}}));
  EXPECT_EQ(plan.requires_replace, std::vector<Path>{Path::Root("role")});  // once
  EXPECT_FALSE(refiner.saw_prior_null);

  const Value bad = Value::Object(t, {{"role", S("bad")}});
  PlanResult refused = PlanChange(*schema, Value::Null(t), bad, bad);
  ModifyPlanWith(refiner, CallContext(), schema, Value::Null(t), bad, refused);
  EXPECT_TRUE(refiner.saw_prior_null);
  ASSERT_EQ(refused.diagnostics.items().size(), 1u);
  EXPECT_EQ(refused.diagnostics.items()[0].summary, "Bad role");
  EXPECT_TRUE(refused.requires_replace.empty());

  // Destroys are not refined.
  PlanResult destroy = PlanChange(*schema, prior, Value::Null(t), Value::Null(t));
  ModifyPlanWith(refiner, CallContext(), schema, prior, Value::Null(t), destroy);
  // Two calls, the update and the refused create: on a destroy the resource is not asked at all.
  EXPECT_EQ(refiner.calls, 2);
  EXPECT_TRUE(destroy.planned.IsNull());
}

TEST(ValidateConfigTest, RunsValidatorsAndRefusesReadOnlyValues) {
  Schema schema;
  schema.attributes = {
      StringAttribute("id").Computed(),
      StringAttribute("status").Optional().Computed().Validate(validators::OneOf({"ready", "failed"})),
      StringAttribute("name").Required().Validate(validators::LengthAtLeast(1)),
      ListNestedAttribute("items", ItemAttributes()).Computed(),
      ListNestedAttribute("rules", {StringAttribute("id").Computed(),
                                    StringAttribute("status").Optional().Validate(validators::OneOf({"on"}))})
          .Optional(),
  };
  const Type t = schema.type();
  const Type rule = *t.attribute("rules");
  const Type rule_obj = rule.element();
  auto rules = [&](std::vector<Value> v) { return Value::List(rule_obj, std::move(v)); };
  auto r = [&](Value id, Value status) {
    return Value::Object(rule_obj, {{"id", std::move(id)}, {"status", std::move(status)}});
  };
  const char* kReadOnly = "Invalid Configuration for Read-Only Attribute";
  const char* kReadOnlyDetail =
      "Cannot set value for this attribute as the provider has marked it as read-only. Remove the configuration line "
      "setting the value.";
  struct Want {
    Path path;
    std::string summary;
    std::string detail;
  };
  struct VCase {
    const char* name;
    Value config;
    std::vector<Want> want;
  };
  // Only null counts as unset: id is refused even as an unknown, and items even as an empty list.
  // Validators are skipped for null and unknown, so a null name gives the missing-value error
  // without a length error on top. Errors follow the schema, which puts status before name, and
  // then the elements of a list. In the nested case rules[0] has a bad status, rules[1] a
  // read-only id beside an unknown status, and the unknown third element adds nothing.
  const std::vector<VCase> cases = {
      {"valid", Value::Object(t, {{"name", S("n")}, {"status", S("ready")}}), {}},
      {"a required attribute set to null",
       Value::Object(t, {{"name", NullS()}, {"status", S("ready")}}),
       {{Path::Root("name"), "Missing Configuration for Required Attribute",
         "Must set a configuration value for the name attribute as the provider has marked it as required.\n\nRefer "
         "to the provider documentation or contact the provider developers for additional information about "
         "configurable attributes that are required."}}},
      {"null and unknown values are not validated",
       Value::Object(t, {{"name", UnknownS()}, {"status", NullS()}, {"rules", Value::Unknown(rule)}}),
       {}},
      {"top-level validator",
       Value::Object(t, {{"name", S("")}, {"status", S("Ready")}}),
       {{Path::Root("status"), "Invalid Attribute Value Match",
         R"(Attribute status value must be one of: ["ready" "failed"], got: "Ready")"},
        {Path::Root("name"), "Invalid Attribute Value Length",
         "Attribute name string length must be at least 1, got: 0"}}},
      {"read-only attribute set",
       Value::Object(t, {{"id", S("x")}, {"name", S("n")}}),
       {{Path::Root("id"), kReadOnly, kReadOnlyDetail}}},
      {"read-only attribute set to an unknown",
       Value::Object(t, {{"id", UnknownS()}, {"name", S("n")}}),
       {{Path::Root("id"), kReadOnly, kReadOnlyDetail}}},
      {"read-only list set",
       Value::Object(t, {{"items", Value::List(ItemType(), {})}, {"name", S("n")}}),
       {{Path::Root("items"), kReadOnly, kReadOnlyDetail}}},
      {"nested values",
       Value::Object(t, {{"name", S("n")},
                         {"rules", rules({r(NullS(), S("off")), r(S("i"), UnknownS()), Value::Unknown(rule_obj)})}}),
       {{Path::Root("rules").ElementAt(0).Attribute("status"), "Invalid Attribute Value Match",
         R"(Attribute rules[0].status value must be one of: ["on"], got: "off")"},
        {Path::Root("rules").ElementAt(1).Attribute("id"), kReadOnly, kReadOnlyDetail}}},
  };
  for (const VCase& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diags = ValidateConfig(schema, c.config);
    // The sizes have to agree before the loop indexes the diagnostics; an extra one fails here.
    ASSERT_EQ(diags.items().size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(diags.items()[i].attribute, c.want[i].path);
      EXPECT_EQ(diags.items()[i].summary, c.want[i].summary);
      EXPECT_EQ(diags.items()[i].detail, c.want[i].detail);
      EXPECT_EQ(diags.items()[i].severity, Diagnostic::Severity::kError);
    }
  }
  // Neither has attributes to look into, so the required name is not reported as missing.
  EXPECT_TRUE(ValidateConfig(schema, Value::Null(t)).empty());
  EXPECT_TRUE(ValidateConfig(schema, Value::Unknown(t)).empty());
}

}  // namespace
}  // namespace tfplugin
