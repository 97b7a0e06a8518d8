// DynamicValue msgpack: decoding against a type, and encoding.
#include <limits>
#include <optional>
#include <set>

#include <msgpack.hpp>

#include "internal/tfplugin/codec.h"
#include "internal/tfplugin/path.h"

namespace tfplugin {
namespace internal {
std::optional<std::uint64_t> NumberAsUint64(const Number& n);
}  // namespace internal

namespace {

// Refined unknowns carry their refinements in an extension of this type.
constexpr std::int8_t kRefinedUnknownExt = 12;
// No value the schemas describe nests deeper than this.
constexpr std::size_t kMaxDepth = 256;

std::string At(const Path& path, const std::string& message) {
  return path.empty() ? message : path.String() + ": " + message;
}

const char* KindName(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::NIL:
      return "nil";
    case msgpack::type::BOOLEAN:
      return "bool";
    case msgpack::type::POSITIVE_INTEGER:
    case msgpack::type::NEGATIVE_INTEGER:
      return "integer";
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64:
      return "float";
    case msgpack::type::STR:
      return "string";
    case msgpack::type::BIN:
      return "binary";
    case msgpack::type::ARRAY:
      return "array";
    case msgpack::type::MAP:
      return "map";
    case msgpack::type::EXT:
      return "extension";
  }
  return "unknown kind";
}

std::string Expected(const Type& type, const msgpack::object& o) {
  return type.FriendlyName() + " required, got msgpack " + KindName(o);
}

class Decoder {
 public:
  // Returns an error text, empty on success.
  std::string Decode(const msgpack::object& o, const Type& type, const Path& path, Value& out) {
    if (o.type == msgpack::type::NIL) {
      out = Value::Null(type);
      return "";
    }
    if (o.type == msgpack::type::EXT) return DecodeExtension(o, type, path, out);
    switch (type.kind()) {
      case Type::Kind::kString:
        if (o.type != msgpack::type::STR) return At(path, Expected(type, o));
        out = Value::String(std::string(o.via.str.ptr, o.via.str.size));
        return "";
      case Type::Kind::kNumber:
        return DecodeNumber(o, path, out);
      case Type::Kind::kBool:
        if (o.type != msgpack::type::BOOLEAN) return At(path, Expected(type, o));
        out = Value::Bool(o.via.boolean);
        return "";
      case Type::Kind::kList:
        return DecodeList(o, type, path, out);
      case Type::Kind::kObject:
        return DecodeObject(o, type, path, out);
      case Type::Kind::kDynamic:
        break;
    }
    return At(path, "values of dynamic type are not supported");
  }

 private:
  std::string DecodeExtension(const msgpack::object& o, const Type& type, const Path& path, Value& out) {
    const msgpack::object_ext& ext = o.via.ext;
    if (ext.size <= 1 || ext.type() == kRefinedUnknownExt) {
      if (ext.size > 1) {
        // The refinements are a map; they only narrow what the value may
        // become, so a plain unknown stands for it.
        try {
          const std::size_t n = ext.size;
          msgpack::unpack_limit limit(n, n, n, n, n, kMaxDepth);
          msgpack::object_handle refinements = msgpack::unpack(ext.data(), n, nullptr, nullptr, limit);
          if (refinements.get().type != msgpack::type::MAP) return At(path, "invalid refinements of an unknown value");
        } catch (const std::exception&) {
          return At(path, "invalid refinements of an unknown value");
        }
      }
      out = Value::Unknown(type);
      return "";
    }
    return At(path, "unsupported msgpack extension type " + std::to_string(ext.type()));
  }

  std::string DecodeNumber(const msgpack::object& o, const Path& path, Value& out) {
    switch (o.type) {
      case msgpack::type::POSITIVE_INTEGER:
        if (o.via.u64 <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          out = Value::Int64(static_cast<std::int64_t>(o.via.u64));
        } else {
          out = Value::NumberValue(*Number::FromDecimal(std::to_string(o.via.u64)));
        }
        return "";
      case msgpack::type::NEGATIVE_INTEGER:
        out = Value::Int64(o.via.i64);
        return "";
      case msgpack::type::FLOAT32:
      case msgpack::type::FLOAT64: {
        std::optional<Number> n = Number::FromDouble(o.via.f64);
        if (!n) return At(path, "number must be finite");
        out = Value::NumberValue(*n);
        return "";
      }
      case msgpack::type::STR: {
        std::optional<Number> n = Number::FromDecimal(std::string_view(o.via.str.ptr, o.via.str.size));
        if (!n) return At(path, "invalid number text");
        out = Value::NumberValue(*n);
        return "";
      }
      default:
        break;
    }
    return At(path, Expected(Type::Number(), o));
  }

  std::string DecodeList(const msgpack::object& o, const Type& type, const Path& path, Value& out) {
    if (o.type != msgpack::type::ARRAY) return At(path, Expected(type, o));
    if (++depth_ > kMaxDepth) return At(path, "value nested too deeply");
    std::vector<Value> elements(o.via.array.size);
    for (std::uint32_t i = 0; i < o.via.array.size; ++i) {
      std::string err = Decode(o.via.array.ptr[i], type.element(), path.ElementAt(i), elements[i]);
      if (!err.empty()) return err;
    }
    --depth_;
    out = Value::List(type.element(), std::move(elements));
    return "";
  }

  std::string DecodeObject(const msgpack::object& o, const Type& type, const Path& path, Value& out) {
    if (o.type != msgpack::type::MAP) return At(path, Expected(type, o));
    if (++depth_ > kMaxDepth) return At(path, "value nested too deeply");
    std::map<std::string, Value> attrs;
    for (std::uint32_t i = 0; i < o.via.map.size; ++i) {
      const msgpack::object_kv& kv = o.via.map.ptr[i];
      if (kv.key.type != msgpack::type::STR) return At(path, "attribute names must be strings");
      std::string name(kv.key.via.str.ptr, kv.key.via.str.size);
      const Type* at = type.attribute(name);
      if (at == nullptr) return At(path, "unsupported attribute \"" + name + "\"");
      if (attrs.count(name) != 0) return At(path, "duplicate attribute \"" + name + "\"");
      Value v;
      std::string err = Decode(kv.val, *at, path.Attribute(name), v);
      if (!err.empty()) return err;
      attrs.emplace(std::move(name), std::move(v));
    }
    for (const auto& [name, at] : type.attributes()) {
      if (attrs.count(name) == 0) return At(path, "missing attribute \"" + name + "\"");
    }
    --depth_;
    out = Value::Object(type, std::move(attrs));
    return "";
  }

  std::size_t depth_ = 0;
};

void Encode(msgpack::packer<msgpack::sbuffer>& pk, const Value& v) {
  if (v.IsNull()) {
    pk.pack_nil();
    return;
  }
  if (v.IsUnknown()) {
    static const char kZero = 0;
    pk.pack_ext(1, 0);
    pk.pack_ext_body(&kZero, 1);
    return;
  }
  switch (v.type().kind()) {
    case Type::Kind::kString:
      pk.pack_str(static_cast<std::uint32_t>(v.AsString().size()));
      pk.pack_str_body(v.AsString().data(), static_cast<std::uint32_t>(v.AsString().size()));
      return;
    case Type::Kind::kNumber: {
      const Number& n = v.AsNumber();
      if (n.is_int64()) {
        pk.pack_int64(n.int64());
        return;
      }
      if (std::optional<std::uint64_t> u = internal::NumberAsUint64(n)) {
        pk.pack_uint64(*u);
        return;
      }
      // float64 only when it holds the number exactly; otherwise the text
      // keeps every digit.
      const double d = n.ToDouble();
      std::optional<Number> back = Number::FromDouble(d);
      if (back && *back == n) {
        pk.pack_double(d);
        return;
      }
      pk.pack_str(static_cast<std::uint32_t>(n.decimal().size()));
      pk.pack_str_body(n.decimal().data(), static_cast<std::uint32_t>(n.decimal().size()));
      return;
    }
    case Type::Kind::kBool:
      if (v.AsBool())
        pk.pack_true();
      else
        pk.pack_false();
      return;
    case Type::Kind::kList:
      pk.pack_array(static_cast<std::uint32_t>(v.AsList().size()));
      for (const Value& e : v.AsList()) Encode(pk, e);
      return;
    case Type::Kind::kObject:
      pk.pack_map(static_cast<std::uint32_t>(v.AsObject().size()));
      for (const auto& [name, e] : v.AsObject()) {
        pk.pack_str(static_cast<std::uint32_t>(name.size()));
        pk.pack_str_body(name.data(), static_cast<std::uint32_t>(name.size()));
        Encode(pk, e);
      }
      return;
    case Type::Kind::kDynamic:
      break;
  }
  pk.pack_nil();
}

}  // namespace

std::pair<Value, std::string> DecodeMsgpack(std::string_view data, const Type& type) {
  if (data.empty()) return {Value::Null(type), "empty msgpack value"};
  try {
    // Every element takes at least one byte, so no count may exceed the input
    // size; this keeps a forged header from reserving huge arrays.
    const std::size_t n = data.size();
    msgpack::unpack_limit limit(n, n, n, n, n, kMaxDepth);
    std::size_t offset = 0;
    msgpack::object_handle oh = msgpack::unpack(data.data(), n, offset, nullptr, nullptr, limit);
    if (offset != n) return {Value::Null(type), "unexpected bytes after the msgpack value"};
    Value v;
    std::string err = Decoder().Decode(oh.get(), type, Path(), v);
    if (!err.empty()) return {Value::Null(type), err};
    return {std::move(v), ""};
  } catch (const std::exception& e) {
    return {Value::Null(type), std::string("invalid msgpack: ") + e.what()};
  }
}

std::string EncodeMsgpack(const Value& value) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  Encode(pk, value);
  return std::string(buf.data(), buf.size());
}

}  // namespace tfplugin
