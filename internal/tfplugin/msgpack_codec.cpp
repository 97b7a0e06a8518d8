// DynamicValue msgpack: decoding against a type, and encoding.
#include <cstring>
#include <limits>
#include <optional>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/msgpack_writer.h"
#include "internal/tfplugin/path.h"

namespace tfplugin {
namespace internal {
// Turns msgpack bytes into a Value checked against a Type, and a Value back into bytes.
// DecodeMsgpack goes over its input twice: Reader::Skip first proves that it is one well-formed
// value, then a Decoder with its own Reader builds the Value, recursing through lists and objects.
// Errors travel back as strings in which empty means success. Encoding walks the Value recursively
// and appends to a MsgpackWriter, which uses NumberAsUint64 to keep whole numbers above the signed
// range in integer form.
std::optional<std::uint64_t> NumberAsUint64(const Number& n);
}  // namespace internal

namespace {

// Refined unknowns carry their refinements in an extension of this type.
constexpr std::int8_t kRefinedUnknownExt = 12;
// No value the schemas describe nests deeper than this.
constexpr std::size_t kMaxDepth = 256;

// One msgpack item as read from its header.
struct Item {
  enum class Kind { kNil, kBool, kUint, kInt, kFloat, kStr, kBin, kArray, kMap, kExt };
  Kind kind = Kind::kNil;
  bool boolean = false;
  // Holds non-negative integers whichever wire form they came in; i is set only for negative ones.
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // Points into the input, not at a copy, so an Item must not outlive the buffer given to its
  // Reader.
  const char* data = nullptr;  // kStr, kBin, kExt: the payload
  std::uint32_t size = 0;      // bytes of kStr, kBin, kExt; elements of kArray; pairs of kMap
  std::int8_t ext_type = 0;
};

const char* KindName(const Item& o) {
  switch (o.kind) {
    case Item::Kind::kNil:
      return "nil";
    case Item::Kind::kBool:
      return "bool";
    case Item::Kind::kUint:
    case Item::Kind::kInt:
      return "integer";
    case Item::Kind::kFloat:
      return "float";
    case Item::Kind::kStr:
      return "string";
    case Item::Kind::kBin:
      return "binary";
    case Item::Kind::kArray:
      return "array";
    case Item::Kind::kMap:
      return "map";
    case Item::Kind::kExt:
      return "extension";
  }
  return "unknown kind";
}

// Reads msgpack items one header at a time, never past the end of the input.
class Reader {
 public:
  // A Reader is just two pointers into the caller's buffer, so copying one gives an independent
  // cursor at the same position.
  explicit Reader(std::string_view data)
      : p_(reinterpret_cast<const unsigned char*>(data.data())), end_(p_ + data.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // Reads the next header (and the payload of strings, binaries and
  // extensions); an empty text on success.
  std::string Next(Item& out) {
    if (p_ == end_) return "insufficient bytes";
    const unsigned char b = *p_++;
    // Clears what an earlier item left behind, since each branch below sets only the fields of its
    // own kind.
    out = Item();
    if (b <= 0x7f) return Uint(b, out);
    // The byte is its own value in two's complement: 0xff reads as -1 and 0xe0 as -32.
    if (b >= 0xe0) return Int(static_cast<std::int8_t>(b), out);
    // Short forms pack the count into the low bits of the header: 0x82 is a map of 2 pairs, 0x93
    // an array of 3, 0xa5 a string of 5 bytes.
    if (b >= 0x80 && b <= 0x8f) return Container(Item::Kind::kMap, b & 0x0f, out);
    if (b >= 0x90 && b <= 0x9f) return Container(Item::Kind::kArray, b & 0x0f, out);
    if (b >= 0xa0 && b <= 0xbf) return Payload(Item::Kind::kStr, b & 0x1f, out);
    std::uint64_t n = 0;
    switch (b) {
      case 0xc0:
        out.kind = Item::Kind::kNil;
        return "";
      case 0xc2:
      case 0xc3:
        out.kind = Item::Kind::kBool;
        out.boolean = b == 0xc3;
        return "";
      case 0xc4:
      case 0xc5:
      case 0xc6:
        // The shift turns the header into the width of the length field: 0xc4, 0xc5 and 0xc6 give
        // 1, 2 and 4 bytes.
        if (!Big(1u << (b - 0xc4), n)) return "insufficient bytes";
        return Payload(Item::Kind::kBin, n, out);
      case 0xc7:
      case 0xc8:
      case 0xc9:
        if (!Big(1u << (b - 0xc7), n)) return "insufficient bytes";
        return Extension(n, out);
      case 0xca: {
        if (!Big(4, n)) return "insufficient bytes";
        float f = 0;
        // Narrowed before the copy so that memcpy takes the right four bytes on any byte order.
        const auto bits = static_cast<std::uint32_t>(n);
        std::memcpy(&f, &bits, sizeof f);
        out.kind = Item::Kind::kFloat;
        out.f = f;
        return "";
      }
      case 0xcb: {
        if (!Big(8, n)) return "insufficient bytes";
        out.kind = Item::Kind::kFloat;
        std::memcpy(&out.f, &n, sizeof out.f);
        return "";
      }
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf:
        if (!Big(1u << (b - 0xcc), n)) return "insufficient bytes";
        return Uint(n, out);
      case 0xd0:
        if (!Big(1, n)) return "insufficient bytes";
        // The cast to the wire width restores the sign: n = 0xfe becomes -2, where a direct
        // conversion to 64 bits would give 254.
        return Int(static_cast<std::int8_t>(n), out);
      case 0xd1:
        if (!Big(2, n)) return "insufficient bytes";
        return Int(static_cast<std::int16_t>(n), out);
      case 0xd2:
        if (!Big(4, n)) return "insufficient bytes";
        return Int(static_cast<std::int32_t>(n), out);
      case 0xd3:
        if (!Big(8, n)) return "insufficient bytes";
        return Int(static_cast<std::int64_t>(n), out);
      case 0xd4:
      case 0xd5:
      case 0xd6:
      case 0xd7:
      case 0xd8:
        // Fixed-size extensions have no length field; 0xd4 to 0xd8 mean 1, 2, 4, 8 and 16 payload
        // bytes.
        return Extension(1u << (b - 0xd4), out);
      case 0xd9:
      case 0xda:
      case 0xdb:
        if (!Big(1u << (b - 0xd9), n)) return "insufficient bytes";
        return Payload(Item::Kind::kStr, n, out);
      case 0xdc:
      case 0xdd:
        // Arrays and maps have no one-byte count, so the widths start at two: 0xdc reads 2 bytes
        // and 0xdd reads 4.
        if (!Big(2u << (b - 0xdc), n)) return "insufficient bytes";
        return Container(Item::Kind::kArray, n, out);
      case 0xde:
      case 0xdf:
        if (!Big(2u << (b - 0xde), n)) return "insufficient bytes";
        return Container(Item::Kind::kMap, n, out);
      default:
        break;
    }
    return "unused msgpack byte 0xc1";
  }

  // Checks that one whole value follows, without decoding it.
  std::string Skip(std::size_t depth = 0) {
    Item o;
    std::string err = Next(o);
    if (!err.empty()) return err;
    if (o.kind != Item::Kind::kArray && o.kind != Item::Kind::kMap) return "";
    // Bounds the recursion, so deep nesting ends in an error and not in an exhausted stack.
    // Scalars have already returned above and do not count as a level.
    if (depth >= kMaxDepth) return "value nested too deeply";
    // A map of 3 pairs holds 6 values to skip, keys included. The product is taken in 64 bits
    // because size may be close to the 32-bit limit.
    const std::uint64_t n = o.kind == Item::Kind::kMap ? 2ull * o.size : o.size;
    for (std::uint64_t k = 0; k < n; ++k) {
      err = Skip(depth + 1);
      if (!err.empty()) return err;
    }
    return "";
  }

 private:
  // Reads a big-endian number: the bytes 01 02 give 258. On false nothing has been consumed and
  // out is unchanged.
  bool Big(unsigned bytes, std::uint64_t& out) {
    if (remaining() < bytes) return false;
    out = 0;
    for (unsigned k = 0; k < bytes; ++k) out = (out << 8) | *p_++;
    return true;
  }
  static std::string Uint(std::uint64_t v, Item& out) {
    out.kind = Item::Kind::kUint;
    out.u = v;
    return "";
  }
  static std::string Int(std::int64_t v, Item& out) {
    // Non-negative values in a signed form read like unsigned ones.
    if (v >= 0) return Uint(static_cast<std::uint64_t>(v), out);
    out.kind = Item::Kind::kInt;
    out.i = v;
    return "";
  }
  // The length is checked before p_ moves, so the cursor cannot pass end_. Lengths come from at
  // most four bytes, so the cast to 32 bits loses nothing.
  std::string Payload(Item::Kind kind, std::uint64_t n, Item& out) {
    if (remaining() < n) return "insufficient bytes";
    out.kind = kind;
    out.data = reinterpret_cast<const char*>(p_);
    out.size = static_cast<std::uint32_t>(n);
    p_ += n;
    return "";
  }
  std::string Extension(std::uint64_t n, Item& out) {
    // The extra byte is the extension type, which sits between the length and the payload and is
    // not counted in n.
    if (remaining() < 1 + n) return "insufficient bytes";
    out.ext_type = static_cast<std::int8_t>(*p_++);
    std::string err = Payload(Item::Kind::kExt, n, out);
    out.kind = Item::Kind::kExt;
    return err;
  }
  // Takes only the header; the elements stay in the input for the caller to read. Counts have at
  // most 32 bits, so doubling one cannot overflow here.
  std::string Container(Item::Kind kind, std::uint64_t n, Item& out) {
    // Every element takes at least one byte, so no count may exceed what is
    // left; this keeps a forged header from reserving huge arrays.
    const std::uint64_t least = kind == Item::Kind::kMap ? 2 * n : n;
    if (least > remaining()) return kind == Item::Kind::kMap ? "map size overflow" : "array size overflow";
    out.kind = kind;
    out.size = static_cast<std::uint32_t>(n);
    return "";
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

// Decodes a well-formed value (Reader::Skip accepted it) against a type. The
// path of an error is kept as a stack of steps and spelt out only on failure.
class Decoder {
 public:
  Decoder(std::string_view data, const Value* sharing) : r_(data), sharing_(sharing) {}

  // Returns an error text, empty on success.
  std::string Decode(const Type& type, Value& out) {
    Item o;
    std::string err = r_.Next(o);
    if (!err.empty()) return "invalid msgpack: " + err;
    if (o.kind == Item::Kind::kNil) {
      out = Value::Null(type);
      return "";
    }
    if (o.kind == Item::Kind::kExt) return DecodeExtension(o, type, out);
    switch (type.kind()) {
      case Type::Kind::kString:
        if (o.kind != Item::Kind::kStr) return At(Expected(type, o));
        if (shared_ != nullptr && *shared_->SharedString() == std::string_view(o.data, o.size)) {
          out = *shared_;  // a copy shares the storage
          return "";
        }
        out = Value::String(std::string(o.data, o.size));
        return "";
      case Type::Kind::kNumber:
        return DecodeNumber(o, out);
      case Type::Kind::kBool:
        if (o.kind != Item::Kind::kBool) return At(Expected(type, o));
        out = Value::Bool(o.boolean);
        return "";
      case Type::Kind::kList:
        return DecodeList(o, type, out);
      case Type::Kind::kObject:
        return DecodeObject(o, type, out);
      case Type::Kind::kDynamic:
        break;
    }
    return At("values of dynamic type are not supported");
  }

 private:
  struct Step {
    // A view of the name in the type's attribute list, so a step is usable only while that list
    // lives.
    std::string_view name;  // empty for a list element
    std::uint32_t index = 0;
  };

  static std::string Expected(const Type& type, const Item& o) {
    return type.FriendlyName() + " required, got msgpack " + KindName(o);
  }

  // Prefixes the message with the path to the value being decoded. It must run before the step is
  // popped; at the top level there is no path to show.
  std::string At(const std::string& message) const {
    if (steps_.empty()) return message;
    Path path;
    for (const Step& s : steps_) path = s.name.empty() ? path.ElementAt(s.index) : path.Attribute(std::string(s.name));
    return path.String() + ": " + message;
  }

  std::string DecodeExtension(const Item& o, const Type& type, Value& out) {
    // The plain unknown d4 00 00 has a one-byte payload and is accepted whatever its type code. A
    // longer payload must carry the refinement type.
    if (o.size <= 1 || o.ext_type == kRefinedUnknownExt) {
      if (o.size > 1) {
        // The refinements are a map; they only narrow what the value may
        // become, so a plain unknown stands for it.
        Reader refinements(std::string_view(o.data, o.size));
        Item head;
        // Copied before Next moves refinements past the header, so that check can walk the map
        // from its start. Next looks only at the kind of the item, Skip at everything inside it.
        Reader check = refinements;
        if (!refinements.Next(head).empty() || head.kind != Item::Kind::kMap || !check.Skip().empty()) {
          return At("invalid refinements of an unknown value");
        }
      }
      out = Value::Unknown(type);
      return "";
    }
    return At("unsupported msgpack extension type " + std::to_string(o.ext_type));
  }

  std::string DecodeNumber(const Item& o, Value& out) {
    switch (o.kind) {
      case Item::Kind::kUint:
        // Up to 2^63 - 1 the value fits the signed form. From 2^63 on it goes through decimal
        // text, which always parses, as it is at most 20 plain digits.
        if (o.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          out = Value::Int64(static_cast<std::int64_t>(o.u));
        } else {
          out = Value::NumberValue(*Number::FromDecimal(std::to_string(o.u)));
        }
        return "";
      case Item::Kind::kInt:
        out = Value::Int64(o.i);
        return "";
      case Item::Kind::kFloat: {
        // A whole float such as 3.0 becomes the integer 3; infinities and NaN give no Number.
        std::optional<Number> n = Number::FromDouble(o.f);
        if (!n) return At("number must be finite");
        out = Value::NumberValue(*n);
        return "";
      }
      case Item::Kind::kStr: {
        // The counterpart of the text form that MsgpackWriter::NumberValue falls back to when a
        // float64 would lose digits.
        std::optional<Number> n = Number::FromDecimal(std::string_view(o.data, o.size));
        if (!n) return At("invalid number text");
        out = Value::NumberValue(*n);
        return "";
      }
      default:
        break;
    }
    return At(Expected(Type::Number(), o));
  }

  std::string DecodeList(const Item& o, const Type& type, Value& out) {
    if (o.kind != Item::Kind::kArray) return At(Expected(type, o));
    // Each open list or object has one step on the stack, so its size is the current depth.
    if (steps_.size() >= kMaxDepth) return At("value nested too deeply");
    // The count cannot exceed the bytes that were left after the header, as Reader::Container has
    // checked, so this allocation is bounded by the input.
    std::vector<Value> elements(o.size);
    for (std::uint32_t i = 0; i < o.size; ++i) {
      steps_.push_back({{}, i});
      std::string err = Decode(type.element(), elements[i]);
      // The step can stay on the stack because the error ends the whole decoding and its text
      // already contains the path.
      if (!err.empty()) return err;
      steps_.pop_back();
    }
    out = Value::List(type.element(), std::move(elements));
    return "";
  }

  std::string DecodeObject(const Item& o, const Type& type, Value& out) {
    if (o.kind != Item::Kind::kMap) return At(Expected(type, o));
    if (steps_.size() >= kMaxDepth) return At("value nested too deeply");
    const auto& attributes = type.attributes();
    // The object the top level shares long texts with, if any.
    const Value* sharing =
        steps_.empty() && sharing_ != nullptr && sharing_->IsKnown() && sharing_->type() == type ? sharing_ : nullptr;
    std::vector<Value> attrs(attributes.size());
    std::vector<bool> seen(attributes.size(), false);
    for (std::uint32_t k = 0; k < o.size; ++k) {
      Item key;
      std::string err = r_.Next(key);
      if (!err.empty()) return "invalid msgpack: " + err;
      if (key.kind != Item::Kind::kStr) return At("attribute names must be strings");
      const std::string_view name(key.data, key.size);
      const std::size_t i = type.AttributeIndex(name);
      if (i == Type::kNoAttribute) return At("unsupported attribute \"" + std::string(name) + "\"");
      if (seen[i]) return At("duplicate attribute \"" + std::string(name) + "\"");
      seen[i] = true;
      steps_.push_back({attributes[i].first, 0});
      shared_ = nullptr;
      if (sharing != nullptr && sharing->AsObject().values()[i].SharedString()) {
        shared_ = &sharing->AsObject().values()[i];
      }
      err = Decode(attributes[i].second, attrs[i]);
      shared_ = nullptr;
      if (!err.empty()) return err;
      steps_.pop_back();
    }
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      if (!seen[i]) return At("missing attribute \"" + attributes[i].first + "\"");
    }
    out = Value::ObjectInTypeOrder(type, std::move(attrs));
    return "";
  }

  Reader r_;
  std::vector<Step> steps_;
  const Value* sharing_;
  // The long text of `sharing_` at the attribute being decoded.
  const Value* shared_ = nullptr;
};

// Null and unknown are settled first, since they have no content to read whatever their type. A
// container's header announces its count, so exactly that many elements or pairs must follow.
void Encode(MsgpackWriter& w, const Value& v) {
  if (v.IsNull()) {
    w.Nil();
    return;
  }
  if (v.IsUnknown()) {
    w.Unknown();
    return;
  }
  switch (v.type().kind()) {
    case Type::Kind::kString:
      w.String(v.AsString());
      return;
    case Type::Kind::kNumber:
      w.NumberValue(v.AsNumber());
      return;
    case Type::Kind::kBool:
      w.Bool(v.AsBool());
      return;
    case Type::Kind::kList:
      w.ArrayHeader(v.AsList().size());
      for (const Value& e : v.AsList()) Encode(w, e);
      return;
    case Type::Kind::kObject:
      w.MapHeader(v.AsObject().size());
      for (const auto& [name, e] : v.AsObject()) {
        w.String(name);
        Encode(w, e);
      }
      return;
    case Type::Kind::kDynamic:
      break;
  }
  w.Nil();
}

}  // namespace

// Tries the integer forms first, then float64, then text. 0.5 goes out as float64. 0.1 goes out as
// text, because the nearest double expands to 0.1000000000000000055... and so differs from it.
void MsgpackWriter::NumberValue(const Number& n) {
  if (n.is_int64()) {
    Int64(n.int64());
    return;
  }
  if (std::optional<std::uint64_t> u = internal::NumberAsUint64(n)) {
    Uint64(*u);
    return;
  }
  // float64 only when it holds the number exactly; otherwise the text keeps
  // every digit.
  const double d = n.ToDouble();
  std::optional<Number> back = Number::FromDouble(d);
  // A number too large for a double turns into infinity, for which FromDouble returns nothing, so
  // back has to be tested before it is compared.
  if (back && *back == n) {
    Double(d);
    return;
  }
  String(n.decimal());
}

std::pair<Value, std::string> DecodeMsgpack(std::string_view data, const Type& type, const Value* sharing) {
  if (data.empty()) return {Value::Null(type), "empty msgpack value"};
  // The whole input is checked first, so that a malformed value is reported
  // as such whatever the type would have said about its start.
  Reader check(data);
  std::string err = check.Skip();
  if (!err.empty()) return {Value::Null(type), "invalid msgpack: " + err};
  if (check.remaining() != 0) return {Value::Null(type), "unexpected bytes after the msgpack value"};
  Value v;
  err = Decoder(data, sharing).Decode(type, v);
  if (!err.empty()) return {Value::Null(type), err};
  return {std::move(v), ""};
}

std::string EncodeMsgpack(const Value& value) {
  MsgpackWriter w;
  Encode(w, value);
  return w.Take();
}

}  // namespace tfplugin
