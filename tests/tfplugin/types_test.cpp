/*
 * Checks how model structs, typed values and their msgpack form convert into one another, and how
 * an object holding such a state behaves. A model lists its fields by attribute name. FromValue
 * and ToValue match those names against an object type, while EncodeModel writes the model
 * straight to bytes. TfObject sits on top: it is set from a model or one attribute at a time,
 * gives back a value or bytes, and merges a plan into an answer. Failures come back as
 * Diagnostics, so the tests look at summary, path and detail text.
 */
#include <atomic>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "internal/tfplugin/call_context.h"
#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/equivalence.h"
#include "internal/tfplugin/object.h"
#include "internal/tfplugin/schema.h"
#include "internal/tfplugin/types.h"
#include "tests/support/tfplugin_printers.h"

namespace tfplugin {
namespace {

// Element model for the "items" list. Fields() pairs each attribute name with a member, and those
// names have to agree with the nested attributes in ListSchema(), because a name found on one side
// alone is a conversion error.
struct itemModel {
  String ID;
  Int64 Size;
  static constexpr auto Fields() {
    return std::make_tuple(Field("id", &itemModel::ID), Field("size", &itemModel::Size));
  }
};

// Model for ListSchema(). Its fields are listed as name, bits, items, while the object type orders
// its attributes as bits, items, name, so the conversions in these tests work only if fields are
// paired by name and not by position.
struct listModel {
  String Name;
  Int64 Bits;
  List<itemModel> Items;
  static constexpr auto Fields() {
    return std::make_tuple(Field("name", &listModel::Name), Field("bits", &listModel::Bits),
                           Field("items", &listModel::Items));
  }
};

// The same attributes with one field left out.
struct partialModel {
  String Name;
  Int64 Bits;
  static constexpr auto Fields() {
    return std::make_tuple(Field("name", &partialModel::Name), Field("bits", &partialModel::Bits));
  }
};

// Builds a fresh schema on every call. Tests that combine a schema from one call with a type from
// another therefore rely on types comparing by structure, not by identity.
std::shared_ptr<const Schema> ListSchema() {
  auto s = std::make_shared<Schema>();
  s->attributes = {
      StringAttribute("name").Required(),
      Int64Attribute("bits").Optional(),
      ListNestedAttribute("items", {StringAttribute("id").Computed(), Int64Attribute("size").Computed()}).Computed(),
  };
  return s;
}

// The element type of "items" written out by hand. It has to stay equal to the nested object in
// ListSchema(), or the comparisons and the nested conversion case below stop matching.
Type ItemType() { return Type::Object({{"id", Type::String()}, {"size", Type::Number()}}); }

TEST(SchemaTypeTest, AttributeKindsMapToTypes) {
  EXPECT_EQ(StringAttribute("a").Build().type(), Type::String());
  EXPECT_EQ(Int64Attribute("a").Build().type(), Type::Number());
  // The schema declares name first, but the expected JSON has the attributes sorted by name at
  // both levels.
  EXPECT_EQ(
      ListSchema()->type().JsonType(),
      R"(["object",{"bits":"number","items":["list",["object",{"id":"string","size":"number"}]],"name":"string"}])");
  // Stops the test on a null result, since the next line dereferences what Find returns. The
  // schema is a temporary of each expression, so the pointer is used at once and not kept.
  ASSERT_NE(ListSchema()->Find("bits"), nullptr);
  EXPECT_TRUE(ListSchema()->Find("bits")->optional);
  EXPECT_EQ(ListSchema()->Find("nope"), nullptr);
}

// Sends one model through ToValue and back through FromValue, with known, null and unknown members
// mixed, so that a state lost in either direction shows up.
TEST(ModelBindingTest, RoundTripsANestedList) {
  auto schema = ListSchema();
  listModel in;
  in.Name = String::Known("n");
  in.Bits = Int64::Null();
  itemModel a;
  a.ID = String::Known("a");
  a.Size = Int64::Known(-5);
  itemModel b;
  b.ID = String::Unknown();
  // The largest 64-bit integer has no exact double, so it comes back unchanged only if the number
  // is carried without passing through floating point.
  b.Size = Int64::Known(std::numeric_limits<std::int64_t>::max());
  in.Items = List<itemModel>::Known({a, b});

  Value v;
  Diagnostics d = ToValue(in, schema->type(), v);
  ASSERT_FALSE(d.HasError());
  EXPECT_EQ(v.GetAttr("name"), Value::String("n"));
  EXPECT_EQ(v.GetAttr("bits"), Value::Null(Type::Number()));
  // Ends the test on a wrong size before the next line indexes element 1.
  ASSERT_EQ(v.GetAttr("items").AsList().size(), 2u);
  EXPECT_EQ(v.GetAttr("items").AsList()[1].GetAttr("id"), Value::Unknown(Type::String()));

  listModel out;
  d = FromValue(v, out);
  ASSERT_FALSE(d.HasError());
  EXPECT_EQ(out.Name, in.Name);
  EXPECT_TRUE(out.Bits.IsNull());
  ASSERT_TRUE(out.Items.IsKnown());
  ASSERT_EQ(out.Items.Elements().size(), 2u);
  EXPECT_EQ(out.Items.Elements()[0].ID, a.ID);
  EXPECT_EQ(out.Items.Elements()[0].Size, a.Size);
  EXPECT_TRUE(out.Items.Elements()[1].ID.IsUnknown());
  EXPECT_EQ(out.Items.Elements()[1].Size, b.Size);

  // Null and unknown are states of the list itself, distinct from a list with no elements. The
  // same out is reused, so the first pass must also replace the two elements left from the read
  // above.
  for (const List<itemModel>& list : {List<itemModel>::Null(), List<itemModel>::Unknown()}) {
    in.Items = list;
    ASSERT_FALSE(ToValue(in, schema->type(), v).HasError());
    ASSERT_FALSE(FromValue(v, out).HasError());
    EXPECT_EQ(out.Items.IsNull(), list.IsNull());
    EXPECT_EQ(out.Items.IsUnknown(), list.IsUnknown());
  }
}

// Reading a long text into a model must not duplicate it. The model's string and the value point
// at the same characters, and equality still goes by content.
TEST(ModelBindingTest, ALongTextIsSharedWithTheValueItIsReadFrom) {
  const std::string text(8192, 'n');
  const Type partial = Type::Object({{"bits", Type::Number()}, {"name", Type::String()}});
  const Value v = Value::Object(partial, {{"name", Value::String(text)}});
  partialModel out;
  ASSERT_FALSE(FromValue(v, out).HasError());
  EXPECT_EQ(out.Name.ValueString(), text);
  EXPECT_EQ(out.Name.ValueString().data(), v.GetAttr("name").AsString().data());  // no copy
  // This operand is built separately from the same text, so equality has to hold on content and
  // cannot depend on shared storage.
  EXPECT_EQ(out.Name, String::Known(text));
  EXPECT_NE(out.Name, String::Known(text + "x"));
  EXPECT_NE(out.Name, String::Unknown());
  Value back;
  ASSERT_FALSE(ToValue(out, partial, back).HasError());
  EXPECT_EQ(back.GetAttr("name").AsString(), text);
}

// Each case breaks exactly one attribute and expects one diagnostic whose path leads to it, down
// to items[0].size for a fault inside a list element.
TEST(ModelBindingTest, ConversionErrorsNameTheAttribute) {
  const Type full = ListSchema()->type();
  // Leaves "items" out, which makes it null and readable, so bits is the one attribute that can
  // fail.
  auto with_bits = [&](Value bits) {
    return Value::Object(full, {{"name", Value::String("n")}, {"bits", std::move(bits)}});
  };
  struct Case {
    const char* name;
    Value value;
    Path path;
    std::string detail_part;
  };
  // 9223372036854775808 is one more than the int64 maximum, so it is whole but does not fit. The
  // nested case leaves out name, bits and id; they read as null without an error, and 0.5 in size
  // is the single failure.
  const std::vector<Case> cases = {
      {"fraction", with_bits(Value::NumberValue(*Number::FromDecimal("1.5"))), Path::Root("bits"),
       "the number 1.5 is not a whole number that fits 64 bits"},
      {"beyond 64 bits", with_bits(Value::NumberValue(*Number::FromDecimal("9223372036854775808"))), Path::Root("bits"),
       "the number 9223372036854775808 is not a whole number"},
      {"wrong type", with_bits(Value::String("x")), Path::Root("bits"), "the value is of type string"},
      {"nested element",
       Value::Object(
           full,
           {{"items",
             Value::List(ItemType(),
                         {Value::Object(ItemType(), {{"size", Value::NumberValue(*Number::FromDecimal("0.5"))}})})}}),
       Path::Root("items").ElementAt(0).Attribute("size"), "the number 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listModel out;
    Diagnostics d = FromValue(c.value, out);
    // An assertion rather than an expectation, because the lines below index the first diagnostic.
    ASSERT_EQ(d.items().size(), 1u);
    EXPECT_EQ(d.items()[0].summary, "Value Conversion Error");
    EXPECT_EQ(d.items()[0].attribute, c.path);
    EXPECT_NE(d.items()[0].detail.find(c.detail_part), std::string::npos) << d.items()[0].detail;
  }
}

// Model and type must cover the same names in both directions, for reading as well as writing. A
// mismatch is an error even where the value in question would be null.
TEST(ModelBindingTest, FieldsAndAttributesMustMatch) {
  const Type full = ListSchema()->type();
  // An attribute with no field.
  partialModel partial;
  // An object built from no attributes has them all null, so the error here comes from the missing
  // field and not from any content.
  Diagnostics d = FromValue(Value::Object(full, {}), partial);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_EQ(d.items()[0].summary, "Value Conversion Error");
  EXPECT_EQ(d.items()[0].attribute, Path::Root("items"));
  EXPECT_NE(d.items()[0].detail.find("\"items\" has no field"), std::string::npos);

  Value v;
  d = ToValue(partial, full, v);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_NE(d.items()[0].detail.find("\"items\" has no field"), std::string::npos);
  EXPECT_TRUE(v.IsNull());  // nothing is built on error

  // A field with no attribute.
  const Type small = Type::Object({{"name", Type::String()}, {"bits", Type::Number()}});
  listModel model;
  d = FromValue(Value::Object(small, {}), model);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_EQ(d.items()[0].attribute, Path::Root("items"));
  EXPECT_NE(d.items()[0].detail.find("field \"items\" has no attribute"), std::string::npos);
  // Writing applies the same check as reading: a field the type does not know is reported, not
  // silently left out.
  d = ToValue(model, small, v);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_NE(d.items()[0].detail.find("field \"items\" has no attribute"), std::string::npos);

  // A null object cannot be read into a model.
  d = FromValue(Value::Null(full), model);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_EQ(d.items()[0].summary, "Value Conversion Error");
  // The failure concerns the object as a whole, so there is no attribute path to report.
  EXPECT_FALSE(d.items()[0].attribute.has_value());
}

// Setting one attribute on a null object turns it into a known object whose other attributes are
// typed nulls. Failed calls must leave the state as it was.
TEST(TfObjectTest, SetAttributeOnANullObject) {
  TfObject state(ListSchema(), Value::Null(ListSchema()->type()));
  Diagnostics d = state.SetAttribute(Path::Root("name"), Value::String("abc"));
  ASSERT_TRUE(d.empty());
  EXPECT_EQ(state.raw().GetAttr("name"), Value::String("abc"));
  EXPECT_EQ(state.raw().GetAttr("bits"), Value::Null(Type::Number()));
  EXPECT_EQ(state.raw().GetAttr("items"), Value::Null(Type::List(ItemType())));

  ASSERT_TRUE(state.SetAttribute(Path::Root("bits"), Value()).empty());  // an untyped null takes the type
  EXPECT_EQ(state.raw().GetAttr("bits"), Value::Null(Type::Number()));
  EXPECT_EQ(state.raw().GetAttr("name"), Value::String("abc"));

  struct Case {
    const char* name;
    Path path;
    Value value;
    const char* summary;
  };
  // The three ways to be refused: a name the schema lacks, a path that goes deeper than a
  // top-level attribute, and a value of another type. The first two are path errors, the last a
  // conversion error.
  const std::vector<Case> bad = {
      {"unknown attribute", Path::Root("nope"), Value::String("x"), "Invalid Attribute Path"},
      {"nested path", Path::Root("items").ElementAt(0), Value::String("x"), "Invalid Attribute Path"},
      {"wrong type", Path::Root("bits"), Value::String("x"), "Value Conversion Error"},
  };
  // The same state object serves all cases, so a refused call that changed the name would be
  // caught here.
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    Diagnostics e = state.SetAttribute(c.path, c.value);
    ASSERT_EQ(e.items().size(), 1u);
    EXPECT_EQ(e.items()[0].summary, c.summary);
    EXPECT_EQ(e.items()[0].attribute, c.path);
    EXPECT_EQ(state.raw().GetAttr("name"), Value::String("abc"));  // unchanged
  }

  // Removal leaves a null that still carries the schema's type, so the state can be compared and
  // encoded like any other.
  state.RemoveResource();
  EXPECT_TRUE(state.IsNull());
  EXPECT_EQ(state.raw().type(), ListSchema()->type());
  // A default TfObject was given no schema to look the path up in, and the call answers with an
  // error.
  EXPECT_TRUE(TfObject().SetAttribute(Path::Root("id"), Value::String("x")).HasError());
}

// Set replaces the whole object from a model and Get reads it back. Items is not assigned in m,
// and the list that comes back is null.
TEST(TfObjectTest, GetAndSetModels) {
  TfObject obj(ListSchema(), Value::Null(ListSchema()->type()));
  listModel m;
  m.Name = String::Known("n");
  m.Bits = Int64::Known(2048);
  ASSERT_TRUE(obj.Set(m).empty());
  listModel back;
  ASSERT_TRUE(obj.Get(back).empty());
  EXPECT_EQ(back.Bits, Int64::Known(2048));
  EXPECT_TRUE(back.Items.IsNull());
  EXPECT_TRUE(TfObject().Set(m).HasError());
}

// A generated list knows its size up front but calls its function for each element only when the
// model is encoded. The function captures made by reference, so made must outlive every use of the
// list.
TEST(ModelBindingTest, GeneratedListsAreMadeWhileWritten) {
  listModel in;
  in.Name = String::Known("n");
  std::vector<std::size_t> made;
  in.Items = List<itemModel>::Generated(3, [&made](std::size_t i, itemModel& item) {
    made.push_back(i);
    item.ID = String::Known("id" + std::to_string(i));
    // Element 1 gets an unknown size, while 0 and 2 get their index. That single unknown is enough
    // to make the encoded model not wholly known, and it must survive decoding below.
    item.Size = i == 1 ? Int64::Unknown() : Int64::Known(static_cast<std::int64_t>(i));
  });
  EXPECT_TRUE(made.empty());  // nothing before it is written
  EXPECT_EQ(in.Items.size(), 3u);

  EncodedModel encoded;
  ASSERT_TRUE(EncodeModel(in, ListSchema()->type(), encoded).empty());
  EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_FALSE(encoded.wholly_known);

  // The same bytes as the list made up front.
  listModel known = in;
  // Elements() turns the generated list into ordinary elements, giving a second model with equal
  // content. Both ways of encoding have to agree byte for byte.
  known.Items = List<itemModel>::Known(in.Items.Elements());
  EncodedModel expected;
  ASSERT_TRUE(EncodeModel(known, ListSchema()->type(), expected).empty());
  EXPECT_EQ(encoded.msgpack, expected.msgpack);
  ASSERT_EQ(known.Items.Elements().size(), 3u);
  EXPECT_EQ(known.Items.Elements()[2].ID, String::Known("id2"));

  // An empty error text means that decoding succeeded. The type must be passed in, and it is what
  // gives the unknown size its number type in the result.
  auto [v, err] = DecodeMsgpack(encoded.msgpack, ListSchema()->type());
  ASSERT_EQ(err, "");
  EXPECT_EQ(v.GetAttr("items").AsList()[1].GetAttr("size"), Value::Unknown(Type::Number()));
  EXPECT_EQ(v.GetAttr("items").AsList()[2].GetAttr("id"), Value::String("id2"));
}

// EncodeModel checks field types against the target type while writing. A mismatch yields a
// diagnostic with the element's path and no bytes.
TEST(ModelBindingTest, EncodingReportsAModelThatDoesNotFitItsType) {
  // Attributes and fields that do not line up, for the whole object and for
  // the elements of a list (reported once, at the first element).
  const Type wrong_item = Type::Object({{"id", Type::Number()}, {"size", Type::Number()}});
  const Type full =
      Type::Object({{"bits", Type::Number()}, {"items", Type::List(wrong_item)}, {"name", Type::String()}});
  listModel m;
  // Both elements are default-built and both mismatch on id, which the model holds as a string and
  // the type calls a number. One diagnostic is expected, at items[0].id.
  m.Items = List<itemModel>::Known({itemModel{}, itemModel{}});
  EncodedModel out;
  Diagnostics d = EncodeModel(m, full, out);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_EQ(d.items()[0].attribute, Path::Root("items").ElementAt(0).Attribute("id"));
  EXPECT_NE(d.items()[0].detail.find("the model holds a string, but the attribute is of type number"),
            std::string::npos);
  EXPECT_TRUE(out.msgpack.empty());

  m.Items = List<itemModel>::Known({});
  EXPECT_TRUE(EncodeModel(m, full, out).empty());  // no element, nothing to mismatch

  // The target must be an object type; a plain string type is refused before any field can be
  // matched.
  d = EncodeModel(m, Type::String(), out);
  ASSERT_EQ(d.items().size(), 1u);
  EXPECT_NE(d.items()[0].detail.find("an object type is required, got string"), std::string::npos);
}

// After Set, the object answers IsNull, IsWhollyKnown and Msgpack, and raw() yields the matching
// value on request. The questions come before the first raw() here, so they are answered without
// the test having asked for the value.
TEST(TfObjectTest, AModelIsHeldInItsWireFormUntilItsValueIsWanted) {
  TfObject obj(ListSchema(), Value::Null(ListSchema()->type()));
  EXPECT_TRUE(obj.IsNull());
  listModel m;
  m.Name = String::Known("n");
  m.Items = List<itemModel>::Generated(1, [](std::size_t, itemModel& item) { item.ID = String::Unknown(); });
  ASSERT_TRUE(obj.Set(m).empty());
  EXPECT_FALSE(obj.IsNull());
  EXPECT_FALSE(obj.IsWhollyKnown());
  // Copied, because the same bytes are compared again after the object has been changed and set
  // anew.
  const std::string bytes = obj.Msgpack();
  EXPECT_EQ(bytes, EncodeMsgpack(obj.raw()));
  EXPECT_EQ(obj.raw().GetAttr("name"), Value::String("n"));
  EXPECT_EQ(obj.raw().GetAttr("items").AsList()[0].GetAttr("id"), Value::Unknown(Type::String()));

  // A change to one attribute leaves the encoded form behind.
  ASSERT_TRUE(obj.SetAttribute(Path::Root("name"), Value::String("m")).empty());
  // Msgpack() must now describe the new name. Bytes kept from the earlier Set would still say "n".
  EXPECT_EQ(obj.Msgpack(), EncodeMsgpack(obj.raw()));
  EXPECT_EQ(obj.raw().GetAttr("name"), Value::String("m"));

  ASSERT_TRUE(obj.Set(m).empty());
  // Taking the bytes empties the object: it is null afterwards, and a null counts as wholly known.
  EXPECT_EQ(obj.TakeMsgpack(), bytes);
  EXPECT_TRUE(obj.IsNull());
  EXPECT_TRUE(obj.IsWhollyKnown());
}

// When the answer agrees with the plan, merging the plan must report nothing and leave the encoded
// bytes identical, even for long texts.
TEST(TfObjectTest, AnAnswerAsPlannedStaysInTheFormItWasWrittenIn) {
  auto schema = std::make_shared<Schema>();
  schema->attributes = {StringAttribute("name").Required(), StringAttribute("raw").Computed()};
  const Type t = schema->type();
  const std::string text(8192, 'n');
  struct answerModel {
    String Name;
    String Raw;
    static constexpr auto Fields() {
      return std::make_tuple(Field("name", &answerModel::Name), Field("raw", &answerModel::Raw));
    }
  };
  TfObject applied(schema, Value::Null(t));
  ASSERT_TRUE(applied.Set(answerModel{String::Known(text), String::Known(std::string(8192, 'r'))}).empty());
  const std::string bytes = applied.Msgpack();
  // The name matches the answer and raw is unknown in the plan, so the answer's own 8192
  // characters of raw stand and nothing differs.
  const Value planned = Value::Object(t, {{"name", Value::String(text)}, {"raw", Value::Unknown(Type::String())}});
  EXPECT_TRUE(applied.KeepPlannedValues(TfObject(schema, planned)).empty());
  // Reading the value first must not disturb the bytes that TakeMsgpack hands out on the next
  // line.
  EXPECT_EQ(applied.raw().GetAttr("name").AsString(), text);
  EXPECT_EQ(applied.TakeMsgpack(), bytes);
}

// The merge rule, attribute by attribute: what the plan knows wins, null included, and what it
// left unknown is taken from the answer. So name becomes "planned" and note goes from "extra" back
// to null, while id and raw keep "i" and "{}".
TEST(TfObjectTest, KeepPlannedValuesKeepsWhatThePlanKnew) {
  auto schema = std::make_shared<Schema>();
  schema->attributes = {StringAttribute("id").Computed(), StringAttribute("name").Required(),
                        StringAttribute("note").Optional(), StringAttribute("raw").Computed()};
  const Type t = schema->type();
  const Value unknown = Value::Unknown(Type::String());
  const Value planned = Value::Object(
      t,
      {{"id", unknown}, {"name", Value::String("planned")}, {"note", Value::Null(Type::String())}, {"raw", unknown}});
  TfObject answered(schema, Value::Object(t, {{"id", Value::String("i")},
                                              {"name", Value::String("answered")},
                                              {"note", Value::String("extra")},
                                              {"raw", Value::String("{}")}}));
  answered.KeepPlannedValues(TfObject(schema, planned));
  EXPECT_EQ(answered.raw(), Value::Object(t, {{"id", Value::String("i")},
                                              {"name", Value::String("planned")},
                                              {"note", Value::Null(Type::String())},
                                              {"raw", Value::String("{}")}}));

  // Nothing to keep into a removed object, nor from a destroy.
  TfObject removed(schema, Value::Null(t));
  removed.KeepPlannedValues(TfObject(schema, planned));
  EXPECT_TRUE(removed.IsNull());
  // The reverse of the case above: a null plan has no attributes to impose, so the object keeps
  // its own.
  TfObject kept(schema, Value::Object(t, {{"name", Value::String("n")}}));
  kept.KeepPlannedValues(TfObject(schema, Value::Null(t)));
  EXPECT_EQ(kept.raw().GetAttr("name"), Value::String("n"));
}

// KeepPlannedValues also returns the attributes whose answer differed from the plan, with both
// values and the sensitive mark, so a caller can report them.
TEST(TfObjectTest, KeepPlannedValuesNamesWhatTheAnswerHeldOtherwise) {
  auto schema = std::make_shared<Schema>();
  // The equivalence on role treats texts of equal length as the same, which makes it easy to tell
  // apart from plain equality.
  schema->attributes = {
      StringAttribute("role").Required().Equivalent(
          equivalence::Strings([](std::string_view a, std::string_view b) { return a.size() == b.size(); })),
      StringAttribute("note").Optional(),
      StringAttribute("secret").Optional().Sensitive(),
      StringAttribute("id").Computed(),
  };
  const Type t = schema->type();
  const Value s = Value::String("x");
  const Value null = Value::Null(Type::String());
  struct Case {
    const char* name;
    std::map<std::string, Value> planned, held;
    std::vector<std::string> differing;
  };
  // Attributes not named in a case are null on both sides and cannot differ. For role, "ab" and
  // "cd" both have length 2 and pass, while "abc" has length 3 and is reported. A planned empty
  // string and a null answer count as equal.
  const std::vector<Case> cases = {
      {"the same", {{"note", s}}, {{"note", s}}, {}},
      {"another value", {{"note", s}}, {{"note", Value::String("y")}}, {"note"}},
      {"left out of the answer", {{"note", s}}, {{"note", null}}, {"note"}},
      {"empty and absent", {{"note", Value::String("")}}, {{"note", null}}, {}},
      {"the attribute's own equivalence", {{"role", Value::String("ab")}}, {{"role", Value::String("cd")}}, {}},
      {"beyond it", {{"role", Value::String("ab")}}, {{"role", Value::String("abc")}}, {"role"}},
      {"unknown in the plan: the answer's stays", {{"id", Value::Unknown(Type::String())}}, {{"id", s}}, {}},
      {"sensitive", {{"secret", s}}, {{"secret", Value::String("z")}}, {"secret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfObject answered(schema, Value::Object(t, c.held));
    const Value planned = Value::Object(t, c.planned);
    std::vector<PlannedDifference> diffs = answered.KeepPlannedValues(TfObject(schema, planned));
    std::vector<std::string> names;
    for (const PlannedDifference& d : diffs) {
      names.push_back(d.attribute);
      EXPECT_EQ(d.planned, planned.GetAttr(d.attribute));
      // Compared with a value rebuilt from the case, since answered already holds the planned
      // value by this point.
      EXPECT_EQ(d.held, Value::Object(t, c.held).GetAttr(d.attribute));
      EXPECT_EQ(d.sensitive, d.attribute == "secret");
    }
    EXPECT_EQ(names, c.differing);
    // Known planned values are in place even when no difference was reported: an equivalent "cd"
    // for role still ends up as the planned "ab". Unknown ones are skipped, as the answer's value
    // stays there.
    for (const auto& [k, v] : c.planned) {
      if (v.IsKnown()) {
        EXPECT_EQ(answered.raw().GetAttr(k), v) << k;
      }
    }
  }
}

// A call is cancelled when a stop flag is set or the poll function says so. A null entry among the
// flags is passed over.
TEST(CallContextTest, CancelledBySignalsOrPoll) {
  EXPECT_FALSE(CallContext().Cancelled());
  auto stop = std::make_shared<std::atomic<bool>>(false);
  bool polled = false;
  CallContext ctx({stop, nullptr}, [&polled] { return polled; });
  EXPECT_FALSE(ctx.Cancelled());
  polled = true;
  EXPECT_TRUE(ctx.Cancelled());
  // The poll goes back to false before the flag is set, so the poll's own answer cannot account
  // for the next result.
  polled = false;
  stop->store(true);
  EXPECT_TRUE(ctx.Cancelled());
  // An exception from the poll must not escape Cancelled(); it counts as not cancelled.
  CallContext throwing({}, []() -> bool { throw 1; });
  EXPECT_FALSE(throwing.Cancelled());
}

}  // namespace
}  // namespace tfplugin
