// XML bodies: model map forms written as elements, answers read into node trees.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Bytes that are not UTF-8 read as U+FFFD, as on the JSON path (numeric
// character references can spell surrogates, too).
std::string ValidText(std::string text) { return json_text::IsValidUtf8(text) ? text : json_text::ToValidUtf8(text); }

// Elements with children become objects (a repeated name becomes an array,
// in document order), others the text they hold. Walks with a stack of its
// own: no depth of nesting costs stack.
bool ToNode(const pugi::xml_node& root, JsonNode& out) {
  struct Work {
    pugi::xml_node element;
    JsonNode* out;
    int depth;
  };
  std::vector<Work> work = {{root, &out, 0}};
  while (!work.empty()) {
    const Work item = work.back();
    work.pop_back();
    if (item.depth > kMaxDepth) return false;
    std::string text;
    // The members and how often each name occurs, in order of first
    // appearance, found by name through `index_of`: an element with many
    // differently named children costs no search per child.
    std::vector<std::pair<std::string, std::size_t>> names;
    std::unordered_map<std::string, std::size_t> index_of;
    std::vector<std::pair<pugi::xml_node, std::size_t>> elements;  // each child element and its name's index
    for (pugi::xml_node child : item.element.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        text += child.value();
      } else if (child.type() == pugi::node_element) {
        const auto [at, fresh] = index_of.try_emplace(ValidText(child.name()), names.size());
        if (fresh) {
          names.emplace_back(at->first, 1);
        } else {
          ++names[at->second].second;
        }
        elements.emplace_back(child, at->second);
      }
    }
    if (names.empty()) {
      *item.out = JsonNode(ValidText(std::move(text)));
      continue;
    }
    // Every member exists before any child is placed, so the places stay put.
    // The names are distinct: they are appended without the object's own
    // search for an equal key.
    *item.out = JsonNode::object();
    auto& object = item.out->get_ref<JsonNode::object_t&>();
    object.reserve(names.size());
    for (const auto& [name, count] : names) {
      object.JsonNode::object_t::Container::emplace_back(name,
                                                         count > 1 ? JsonNode(JsonNode::array_t(count)) : JsonNode());
    }
    std::vector<std::size_t> used(names.size(), 0);
    std::vector<Work> children;
    children.reserve(elements.size());
    for (const auto& [child, index] : elements) {
      JsonNode& member = (object.begin() + static_cast<std::ptrdiff_t>(index))->second;
      JsonNode* place = names[index].second > 1 ? &member[used[index]++] : &member;
      children.push_back({child, place, item.depth + 1});
    }
    // Reversed onto the stack, so that children are taken in document order.
    work.insert(work.end(), children.rbegin(), children.rend());
  }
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
  if (!ToNode(document.document_element(), node)) return {JsonNode(), Error::Plain("exceeded max depth")};
  return {std::move(node), Error()};
}

}  // namespace zoderavi::internal
