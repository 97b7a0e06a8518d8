// The JSON writer of the models: compact, members in ascending byte order,
// strings escaped so that the text is safe inside HTML and valid UTF-8.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.h"
#include "zoderavi/runtime/json.h"
#include "zoderavi/runtime/json_writer.h"

namespace zoderavi::internal {

namespace {

// Turns a JSON value tree into compact text appended to a string. Write walks the tree with a
// stack of its own, hands leaves to WriteScalar and sends object keys through AppendQuoted, which
// also takes the string values, so escaping is decided in one place. The functions after the
// unnamed namespace are thin entries that either append to the caller's buffer or return a new
// string. No state is kept between calls.
constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are: printable ASCII but the quote, the backslash and
// the three HTML characters.
constexpr std::array<bool, 256> PlainTable() {
  // All entries start out false, so control bytes below 0x20 and bytes from 0x80 up are not plain.
  // 0x7F lies inside the loop and is.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    t[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return t;
}
constexpr std::array<bool, 256> kPlain = PlainTable();

void AppendQuoted(std::string& out, std::string_view s) {
  // Room for a long text at once, with some for escapes and what follows: the
  // string doubling as it grows would hold three times the text at a moment.
  if (s.size() > (64u << 10) && out.capacity() - out.size() < s.size() + 2) {
    // A text of 160,000 bytes reserves 160,000 + 10,000 + 4,096 bytes beyond the current size. One
    // with many escapes can outgrow that, and the string then grows as usual.
    out.reserve(out.size() + s.size() + s.size() / 16 + 4096);
  }
  out.push_back('"');
  std::size_t start = 0;
  std::size_t i = 0;
  auto flush = [&] { out.append(s.data() + start, i - start); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (kPlain[c]) {
        ++i;
        while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) ++i;
        continue;
      }
      flush();
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        default:
          // Left for this case are the control bytes without a short form and the three HTML
          // characters. '&' is 0x26, so its digits are 2 and 6.
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      start = ++i;
      continue;
    }
    char32_t rune = 0;
    bool valid = false;
    const std::size_t n = json_text::DecodeRune(s, i, rune, valid);
    if (!valid || rune == 0x2028 || rune == 0x2029) {
      flush();
      out.append(!valid ? "\\ufffd" : rune == 0x2028 ? "\\u2028" : "\\u2029");
      i += n;
      start = i;
      continue;
    }
    i += n;
  }
  flush();
  out.push_back('"');
}

// Keys as unsigned bytes, whatever the map's own order is.
bool ByteLess(const std::string* a, const std::string* b) {
  // Where char is signed, 0xC3 is negative and would sort before 'a' without the casts.
  return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const std::vector<std::uint8_t>& bytes) {
  out.push_back('"');
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The bytes 4D 61 6E form 0x4D616E, which is cut into four groups of six bits and gives
    // "TWFu".
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64[(v >> shift) & 0x3F]);
  }
  // Zero, one or two bytes are left here. 4D alone gives "TQ==", 4D 61 gives "TWE=", and an empty
  // array gives just the two quotes.
  if (i + 1 == bytes.size()) {
    const unsigned v = bytes[i] << 16;
    out.push_back(kBase64[(v >> 18) & 0x3F]);
    out.push_back(kBase64[(v >> 12) & 0x3F]);
    out.append("==");
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kBase64[(v >> 18) & 0x3F]);
    out.push_back(kBase64[(v >> 12) & 0x3F]);
    out.push_back(kBase64[(v >> 6) & 0x3F]);
    out.push_back('=');
  }
  out.push_back('"');
}

void WriteScalar(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return;
    case T::number_integer:
      out.append(std::to_string(value.get<std::int64_t>()));
      return;
    case T::number_unsigned:
      out.append(std::to_string(value.get<std::uint64_t>()));
      return;
    case T::number_float:
      out.append(json_text::FormatJsonFloat(value.get<double>()));
      return;
    case T::string:
      AppendQuoted(out, value.get_ref<const std::string&>());
      return;
    case T::binary:
      AppendBase64(out, value.get_binary());
      return;
    default:
      out.append("null");
      return;
  }
}

// Writes without recursion: the readers accept documents 10,000 levels deep,
// and a walk that deep would exhaust the stack of a thread.
void Write(std::string& out, const nlohmann::json& root) {
  // A container whose closing bracket is still due. The members are pointers into the tree, so the
  // tree must not change while Write runs.
  struct Open {
    const nlohmann::json* array = nullptr;  // else an object, written in `members` order
    std::vector<std::pair<const std::string*, const nlohmann::json*>> members;
    std::size_t next = 0;
  };
  std::vector<Open> open;
  // The node to write now; null means go on with the container on top of the stack.
  const nlohmann::json* value = &root;
  for (;;) {
    if (value != nullptr) {
      if (value->is_array()) {
        out.push_back('[');
        open.push_back({value, {}, 0});
      } else if (value->is_object()) {
        Open object;
        object.members.reserve(value->size());
        for (auto it = value->begin(); it != value->end(); ++it) object.members.emplace_back(&it.key(), &it.value());
        std::sort(object.members.begin(), object.members.end(),
                  [](const auto& a, const auto& b) { return ByteLess(a.first, b.first); });
        out.push_back('{');
        open.push_back(std::move(object));
      } else {
        WriteScalar(out, *value);
      }
      value = nullptr;
    }
    // Nothing is open, so the root was a scalar or has just been closed.
    if (open.empty()) return;
    // This reference is valid only until the next push_back, so nothing may be pushed in the rest
    // of this turn.
    Open& top = open.back();
    const std::size_t count = top.array != nullptr ? top.array->size() : top.members.size();
    // An empty container gets here with next and count both 0 and closes at once, as [] or {}.
    if (top.next == count) {
      out.push_back(top.array != nullptr ? ']' : '}');
      open.pop_back();
      continue;
    }
    if (top.next != 0) out.push_back(',');
    if (top.array != nullptr) {
      value = &(*top.array)[top.next];
    } else {
      AppendQuoted(out, *top.members[top.next].first);
      out.push_back(':');
      value = top.members[top.next].second;
    }
    // Advanced before the child is written: a child container goes on top of the stack, and when
    // it is popped this one resumes at the following element.
    ++top.next;
  }
}

}  // namespace

std::string EncodeJson(const nlohmann::json& value) {
  std::string out;
  Write(out, value);
  return out;
}

void AppendQuotedJson(std::string& out, std::string_view text) { AppendQuoted(out, text); }

void AppendEncodedJson(std::string& out, const nlohmann::json& value) { Write(out, value); }

std::string QuoteJsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}

}  // namespace zoderavi::internal
