/*
 * Runs attribute validators and plan modifiers through tables of cases. A validator gets a value
 * and its path and appends to a Diagnostics list; the test compares severity, summary, full detail
 * text and path, so any change of wording shows up here. A modifier gets a request holding config,
 * prior state and plan, and writes into a response that RunModifierCases first fills with the
 * requested plan. Both kinds treat null and unknown as distinct states, and much of the tables is
 * about that difference.
 */
#include <gtest/gtest.h>

#include "internal/tfplugin/validators.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

// The anchors make the pattern cover the whole text, so surrounding braces are refused. The third
// group must start with 1 to 5 and the fourth with 8, 9, a or b; both letter cases are listed
// throughout.
const char* kUuidPattern = "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$";

struct Case {
  const char* name;
  // One validator serves several rows with different paths, which works because the path is passed
  // on each call and not fixed when the validator is made.
  ValidatorPtr validator;
  Path path;
  Value value;
  const char* summary;  // empty: no diagnostic
  const char* detail;
};

// Each of the four validators has a null and an unknown row without a diagnostic: a missing value
// is not theirs to refuse, and an unknown one cannot be judged yet.
TEST(ValidatorsTest, MessagesUsersKnow) {
  // The empty text is an ordinary allowed value here, so it passes and is also listed as "" in the
  // message.
  auto status = validators::OneOf({"", "pending", "provisioning", "ready", "failed"});
  auto length = validators::LengthAtLeast(1);
  // In the message the allowed numbers are quoted and the refused one is not: ["2048" "3072"
  // "4096"], got: 1024. The rows fix that uneven form.
  auto bits = validators::OneOfInt64({2048, 3072, 4096});
  auto uuid = validators::RegexMatches(std::make_shared<re2::RE2>(kUuidPattern), "must be a valid UUID");
  const Path status_path = Path::Root("status");
  const Path nested = Path::Root("items").ElementAt(0).Attribute("status");
  const Value null_str = Value::Null(Type::String());
  const Value unknown_str = Value::Unknown(Type::String());
  // "\xc3\xa9" is two bytes of UTF-8 but one character, so a minimum of 2 refuses it with "got:
  // 1"; counting bytes would let it pass. In the escaping row the value is c, a backslash and a
  // newline, and the raw string shows it as c\\\n. The version 6 row differs from the accepted
  // lower-case one in a single digit, 6c6e for 4c6e, which falls outside 1 to 5.
  const std::vector<Case> cases = {
      {"one of: allowed", status, status_path, Value::String("ready"), "", ""},
      {"one of: empty text allowed", status, status_path, Value::String(""), "", ""},
      {"one of: exact comparison", status, status_path, Value::String("Ready"), "Invalid Attribute Value Match",
       R"(Attribute status value must be one of: ["" "pending" "provisioning" "ready" "failed"], got: "Ready")"},
      {"one of: nested path", status, nested, Value::String("x"), "Invalid Attribute Value Match",
       R"(Attribute items[0].status value must be one of: ["" "pending" "provisioning" "ready" "failed"], got: "x")"},
      {"one of: quotes escaped", validators::OneOf({"a\"b"}), status_path, Value::String("c\\\n"),
       "Invalid Attribute Value Match", R"(Attribute status value must be one of: ["a\"b"], got: "c\\\n")"},
      {"one of: null", status, status_path, null_str, "", ""},
      {"one of: unknown", status, status_path, unknown_str, "", ""},
      {"length: long enough", length, Path::Root("org_id"), Value::String("x"), "", ""},
      {"length: counts characters", validators::LengthAtLeast(2), Path::Root("org_id"), Value::String("\xc3\xa9"),
       "Invalid Attribute Value Length", "Attribute org_id string length must be at least 2, got: 1"},
      {"length: empty", length, Path::Root("org_id"), Value::String(""), "Invalid Attribute Value Length",
       "Attribute org_id string length must be at least 1, got: 0"},
      {"length: null", length, Path::Root("org_id"), null_str, "", ""},
      {"length: unknown", length, Path::Root("org_id"), unknown_str, "", ""},
      {"one of number: allowed", bits, Path::Root("bits"), Value::Int64(3072), "", ""},
      {"one of number: refused", bits, Path::Root("bits"), Value::Int64(1024), "Invalid Attribute Value Match",
       R"(Attribute bits value must be one of: ["2048" "3072" "4096"], got: 1024)"},
      {"one of number: fraction", bits, Path::Root("bits"), Value::NumberValue(*Number::FromDecimal("2048.5")),
       "Invalid Attribute Value Match", R"(Attribute bits value must be one of: ["2048" "3072" "4096"], got: 2048.5)"},
      {"one of number: null", bits, Path::Root("bits"), Value::Null(Type::Number()), "", ""},
      {"one of number: unknown", bits, Path::Root("bits"), Value::Unknown(Type::Number()), "", ""},
      {"regex: lower-case uuid", uuid, Path::Root("ssh_key_id"), Value::String("3f2c1a9e-8b7d-4c6e-9f1a-2b3c4d5e6f70"),
       "", ""},
      {"regex: upper-case uuid", uuid, Path::Root("ssh_key_id"), Value::String("3F2C1A9E-8B7D-4C6E-9F1A-2B3C4D5E6F70"),
       "", ""},
      {"regex: refused", uuid, Path::Root("ssh_key_id"), Value::String("abc"), "Invalid Attribute Value Match",
       "Attribute ssh_key_id must be a valid UUID, got: abc"},
      {"regex: version 6", uuid, Path::Root("ssh_key_id"), Value::String("3f2c1a9e-8b7d-6c6e-9f1a-2b3c4d5e6f70"),
       "Invalid Attribute Value Match",
       "Attribute ssh_key_id must be a valid UUID, got: 3f2c1a9e-8b7d-6c6e-9f1a-2b3c4d5e6f70"},
      {"regex: braces", uuid, Path::Root("ssh_key_id"), Value::String("{3f2c1a9e-8b7d-4c6e-9f1a-2b3c4d5e6f70}"),
       "Invalid Attribute Value Match",
       "Attribute ssh_key_id must be a valid UUID, got: {3f2c1a9e-8b7d-4c6e-9f1a-2b3c4d5e6f70}"},
      {"regex: null", uuid, Path::Root("ssh_key_id"), null_str, "", ""},
      {"regex: unknown", uuid, Path::Root("ssh_key_id"), unknown_str, "", ""},
      {"regex: no pattern matches nothing", validators::RegexMatches(nullptr, "must match"), Path::Root("x"),
       Value::String("a"), "Invalid Attribute Value Match", "Attribute x must match, got: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diags;
    c.validator->Validate(c.value, c.path, diags);
    // Made a std::string first, because comparing two const char pointers would compare addresses
    // and not text.
    if (std::string(c.summary).empty()) {
      EXPECT_TRUE(diags.empty());
      continue;
    }
    // Stops the test on a wrong count, since the next line reads item 0. The rows after it then do
    // not run.
    ASSERT_EQ(diags.items().size(), 1u);
    const Diagnostic& d = diags.items()[0];
    EXPECT_EQ(d.severity, Diagnostic::Severity::kError);
    EXPECT_EQ(d.summary, c.summary);
    EXPECT_EQ(d.detail, c.detail);
    EXPECT_EQ(d.attribute, c.path);
  }
}

// One row for a plan modifier. The planned value and the replace flag are expected separately,
// because a modifier may change one and leave the other.
struct ModifierCase {
  const char* name;
  PlanModifyRequest req;
  Value want_plan;
  bool want_replace;
};

// The two flags describe the whole resource, not the attribute: prior_null stands for a create and
// plan_null for a destroy. An attribute can be null in a resource that exists, so the values alone
// cannot tell these cases apart.
PlanModifyRequest Req(Value config, Value state, Value plan, bool prior_null = false, bool plan_null = false) {
  PlanModifyRequest r;
  r.path = Path::Root("a");
  r.config = std::move(config);
  r.state = std::move(state);
  r.plan = std::move(plan);
  r.prior_state_null = prior_null;
  r.plan_null = plan_null;
  return r;
}

void RunModifierCases(const PlanModifierPtr& m, const std::vector<ModifierCase>& cases) {
  for (const ModifierCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModifyResponse resp;
    // The response has to start as the requested plan. A modifier that decides to do nothing
    // leaves it untouched, and without this line the "left alone" rows would compare against a
    // default value.
    resp.plan = c.req.plan;
    m->Modify(c.req, resp);
    EXPECT_EQ(resp.plan, c.want_plan);
    EXPECT_EQ(resp.requires_replace, c.want_replace);
    EXPECT_TRUE(resp.diagnostics.empty());
  }
}

// The prior value is taken when the plan is unknown, the configuration is not itself unknown, and
// the resource already exists. If any of these fails, the plan stays as it was.
TEST(PlanModifiersTest, UseStateForUnknown) {
  const Value null = Value::Null(Type::String());
  const Value unknown = Value::Unknown(Type::String());
  const Value prior = Value::String("id-1");
  // The second and third rows pass the same three values and differ in prior_null alone. On an
  // update the prior null is a real value and replaces the unknown; on a create there is nothing
  // to take over.
  RunModifierCases(
      planmodifiers::UseStateForUnknown(),
      {
          {"update: unknown takes the prior value", Req(null, prior, unknown), prior, false},
          {"update: prior null is kept too", Req(null, null, unknown), null, false},
          {"create: stays unknown", Req(null, null, unknown, true), unknown, false},
          {"configured unknown stays unknown", Req(unknown, prior, unknown), unknown, false},
          {"known plan is left alone", Req(Value::String("x"), prior, Value::String("x")), Value::String("x"), false},
          {"null plan is left alone", Req(null, prior, null), null, false},
      });
}

// Replacement is asked for when plan and state differ on a resource that exists both before and
// after. The plan itself is passed through unchanged in every row.
TEST(PlanModifiersTest, RequiresReplace) {
  const Value null = Value::Null(Type::String());
  const Value unknown = Value::Unknown(Type::String());
  const Value a = Value::String("a");
  const Value b = Value::String("b");
  // An unknown plan counts as a change, since it may turn out different from "a". "Set where the
  // state was null" and "create" carry equal values, as do "removed from the configuration" and
  // "destroy"; the flags alone turn the answer from true to false.
  RunModifierCases(planmodifiers::RequiresReplace(),
                   {
                       {"changed", Req(b, a, b), b, true},
                       {"unchanged", Req(a, a, a), a, false},
                       {"planned unknown", Req(unknown, a, unknown), unknown, true},
                       {"set where the state was null", Req(a, null, a), a, true},
                       {"removed from the configuration", Req(null, a, null), null, true},
                       {"both null", Req(null, null, null), null, false},
                       {"create", Req(a, null, a, true), a, false},
                       {"destroy", Req(null, a, null, false, true), null, false},
                   });
}

}  // namespace
}  // namespace tfplugin
