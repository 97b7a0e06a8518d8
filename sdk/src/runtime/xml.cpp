// XML bodies: model map forms written as elements, answers read into node trees.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "json_text.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {

namespace {

constexpr int kMaxDepth = 10000;

// Characters that XML 1.0 cannot carry at all become U+FFFD, as do invalid
// UTF-8 bytes.
std::string XmlSafeText(std::string_view text) {
  std::string valid = json_text::ToValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out.append("\xEF\xBF\xBD");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ScalarText(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return XmlSafeText(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return json_text::FormatJsonFloat(value.get<double>());
    default:
      return EncodeJson(value);
  }
}

void WriteElement(pugi::xml_node parent, const std::string& name, const nlohmann::json& value) {
  if (value.is_null()) return;  // an absent value has no element
  if (value.is_array()) {
    for (const auto& element : value) WriteElement(parent, name, element);  // a list repeats its element
    return;
  }
  pugi::xml_node element = parent.append_child(name.c_str());
  if (value.is_object()) {
    // nlohmann::json keeps its members in ascending key order.
    for (auto it = value.begin(); it != value.end(); ++it) WriteElement(element, it.key(), it.value());
    return;
  }
  element.append_child(pugi::node_pcdata).set_value(ScalarText(value).c_str());
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

bool ToNode(const pugi::xml_node& element, int depth, JsonNode& out) {
  if (depth > kMaxDepth) return false;
  bool has_elements = false;
  std::string text;
  JsonNode object = JsonNode::object();
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    has_elements = true;
    JsonNode value;
    if (!ToNode(child, depth + 1, value)) return false;
    const std::string name = child.name();
    auto found = object.find(name);
    if (found == object.end()) {
      object[name] = std::move(value);
    } else if (found->is_array()) {
      found->push_back(std::move(value));  // only repetition makes arrays
    } else {
      JsonNode list = JsonNode::array();
      list.push_back(std::move(*found));
      list.push_back(std::move(value));
      *found = std::move(list);
    }
  }
  out = has_elements ? std::move(object) : JsonNode(std::move(text));
  return true;
}

}  // namespace

std::string EncodeXml(std::string_view root, const nlohmann::json& value) {
  pugi::xml_document document;
  WriteElement(document, std::string(root), value);
  StringWriter writer;
  document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(writer.out);
}

std::pair<JsonNode, Error> ParseXmlAsNodes(std::string_view text) {
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result.status == pugi::status_no_document_element) return {JsonNode(), Error::Plain("EOF")};
  if (!result) {
    return {JsonNode(),
            Error::Plain("XML syntax error at offset " + std::to_string(result.offset) + ": " + result.description())};
  }
  JsonNode node;
  if (!ToNode(document.document_element(), 0, node)) return {JsonNode(), Error::Plain("exceeded max depth")};
  return {std::move(node), {}};
}

}  // namespace zoderavi::internal
