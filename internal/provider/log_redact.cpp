#include "internal/provider/log_redact.h"

#include <algorithm>
#include <array>
#include <string>

#include <nlohmann/json.hpp>

namespace zoderavi::provider {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

void ReplaceAll(std::string& text, std::string_view needle, std::string_view with) {
  if (needle.empty()) return;
  for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + with.size())) {
    text.replace(pos, needle.size(), with);
  }
}

// "-----BEGIN <anything> PRIVATE KEY-----" up to the matching END line (or
// the end of the text when it is cut off). JSON bodies carry the line breaks
// as "\n" escapes, which this does not need to tell apart.
void MaskPrivateKeyBlocks(std::string& text) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  static constexpr std::string_view kKeyDashes = "PRIVATE KEY-----";
  static constexpr std::string_view kEnd = "-----END ";
  std::size_t pos = 0;
  while ((pos = text.find(kBegin, pos)) != std::string::npos) {
    const std::size_t header_end = text.find(kKeyDashes, pos);
    const std::size_t line_end = text.find_first_of("\r\n\\", pos);
    if (header_end == std::string::npos || (line_end != std::string::npos && line_end < header_end)) {
      pos += kBegin.size();
      continue;
    }
    std::size_t stop = text.size();
    const std::size_t end = text.find(kEnd, header_end);
    if (end != std::string::npos) {
      const std::size_t end_dashes = text.find(kKeyDashes, end);
      if (end_dashes != std::string::npos) stop = end_dashes + kKeyDashes.size();
    }
    text.replace(pos, stop - pos, kLogMask);
    pos += kLogMask.size();
  }
}

// Levels of nesting that a logged JSON body is searched through.
constexpr int kMaxBodyDepth = 256;

bool MaskSecretMembers(nlohmann::json& value) {
  bool changed = false;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (IsSecretMember(it.key()) && !it.value().is_null()) {
        it.value() = std::string(kLogMask);
        changed = true;
      } else {
        changed = MaskSecretMembers(it.value()) || changed;
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) changed = MaskSecretMembers(item) || changed;
  }
  return changed;
}

}  // namespace

bool IsCredentialHeader(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "Authorization", "X-API-KEY", "X-ORG-KEY", "X-ORG-SECRET", "Proxy-Authorization", "Cookie", "Set-Cookie"};
  return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return EqualFold(n, name); });
}

bool IsSecretMember(std::string_view name) {
  const std::string lower = LowerCopy(name);
  static constexpr std::array<std::string_view, 3> kExact = {"org_key", "plain", "api_key"};
  static constexpr std::array<std::string_view, 5> kParts = {"private_key", "secret", "password", "token",
                                                             "credential"};
  if (std::any_of(kExact.begin(), kExact.end(), [&](std::string_view n) { return lower == n; })) return true;
  // "token_type" names the kind of token, not a token.
  if (lower == "token_type") return false;
  return std::any_of(kParts.begin(), kParts.end(),
                     [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

LogRedactor::LogRedactor(std::vector<std::string> secrets) {
  for (std::string& s : secrets) {
    if (!s.empty()) secrets_.push_back(std::move(s));
  }
  // Longer first, so that a secret containing another is masked whole.
  std::sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string LogRedactor::Text(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) ReplaceAll(out, secret, kLogMask);
  MaskPrivateKeyBlocks(out);
  return out;
}

std::string LogRedactor::Headers(const zoderavi::Headers& headers) const {
  std::string out;
  for (const auto& [name, value] : headers.entries()) {
    if (!out.empty()) out += '\n';
    out += name;
    out += ": ";
    out += IsCredentialHeader(name) ? std::string(kLogMask) : Text(value);
  }
  return out;
}

std::string LogRedactor::Body(std::string_view body) const {
  if (body.empty()) return {};
  // The parse keeps a stack of its own, but masking and writing recurse once
  // per level: a deeper body (no answer of the service nests so) is not shown,
  // as it could not be searched for secrets.
  int depth = 0;
  const auto deepest = [&depth](int at, nlohmann::json::parse_event_t event, nlohmann::json&) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start || event == Event::array_start) depth = std::max(depth, at + 1);
    return true;
  };
  nlohmann::json parsed = nlohmann::json::parse(body, deepest, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Text(body);
  if (depth > kMaxBodyDepth) {
    return "[MASKED: a JSON body of " + std::to_string(body.size()) + " bytes nested deeper than " +
           std::to_string(kMaxBodyDepth) + " levels]";
  }
  if (MaskSecretMembers(parsed)) return Text(parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return Text(body);
}

}  // namespace zoderavi::provider
