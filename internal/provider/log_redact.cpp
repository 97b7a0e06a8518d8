#include "internal/provider/log_redact.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "internal/provider/decoded_text.h"
#include "zoderavi/api/security_schemes.h"
#include "zoderavi/runtime/ascii.h"

namespace zoderavi::provider {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
// What ends a URL written in running text, a quoted string or markup.
bool EndsUrl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c <= 0x20 || c == 0x7F || std::string_view("\"'<>`\\{}|^").find(ch) != std::string_view::npos;
}

// Every occurrence of each secret.
void Secrets(std::string_view text, const std::vector<std::string>& secrets, std::vector<internal::MaskRange>& hits) {
  for (const std::string& secret : secrets) {
    for (std::size_t pos = text.find(secret); pos != std::string_view::npos;
         pos = text.find(secret, pos + secret.size())) {
      hits.push_back({pos, pos + secret.size()});
    }
  }
}

// "-----BEGIN <anything> PRIVATE KEY-----" up to the matching END line (or
// the end of the text when it is cut off). JSON bodies carry the line breaks
// as "\n" escapes, which this does not need to tell apart.
void PrivateKeyBlocks(std::string_view text, std::vector<internal::MaskRange>& hits) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  static constexpr std::string_view kKeyDashes = "PRIVATE KEY-----";
  static constexpr std::string_view kEnd = "-----END ";
  std::size_t pos = 0;
  while ((pos = text.find(kBegin, pos)) != std::string_view::npos) {
    const std::size_t header_end = text.find(kKeyDashes, pos);
    const std::size_t line_end = text.find_first_of("\r\n\\", pos);
    if (header_end == std::string_view::npos || (line_end != std::string_view::npos && line_end < header_end)) {
      pos += kBegin.size();
      continue;
    }
    std::size_t stop = text.size();
    const std::size_t end = text.find(kEnd, header_end);
    if (end != std::string_view::npos) {
      const std::size_t end_dashes = text.find(kKeyDashes, end);
      if (end_dashes != std::string_view::npos) stop = end_dashes + kKeyDashes.size();
    }
    hits.push_back({pos, stop});
    pos = stop;
  }
}

// The values of "a=1&b=2" (and of a bare "token") in [from, to).
void ParameterValues(std::string_view text, std::size_t from, std::size_t to, std::vector<internal::MaskRange>& hits) {
  while (from < to) {
    std::size_t next = text.substr(0, to).find_first_of("&;", from);
    if (next == std::string_view::npos) next = to;
    const std::size_t eq = text.substr(0, next).find('=', from);
    if (eq == std::string_view::npos) {
      if (next > from) hits.push_back({from, next});
    } else if (eq + 1 < next) {
      hits.push_back({eq + 1, next});
    }
    from = next + 1;
  }
}

// In every URL: the user info, and each value of the query and the fragment.
void UrlSecrets(std::string_view text, std::vector<internal::MaskRange>& hits) {
  for (std::size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
    std::size_t start = sep;
    while (start > 0 && IsSchemeChar(text[start - 1])) --start;
    while (start < sep && !IsAlpha(text[start])) ++start;
    if (start == sep) continue;
    const std::size_t authority = sep + 3;
    std::size_t end = authority;
    while (end < text.size() && !EndsUrl(text[end])) ++end;
    // Punctuation after a URL in a sentence is not part of it.
    while (end > authority && std::string_view(".,;:!?)").find(text[end - 1]) != std::string_view::npos) --end;
    const std::string_view url = text.substr(0, end);
    std::size_t authority_end = url.find_first_of("/?#", authority);
    if (authority_end == std::string_view::npos) authority_end = end;
    const std::size_t at = url.substr(0, authority_end).rfind('@');
    if (at != std::string_view::npos && at >= authority) hits.push_back({authority, at});
    std::size_t fragment = url.find('#', authority_end);
    if (fragment == std::string_view::npos) fragment = end;
    const std::size_t query = url.substr(0, fragment).find('?', authority_end);
    if (query != std::string_view::npos) ParameterValues(text, query + 1, fragment, hits);
    if (fragment < end) ParameterValues(text, fragment + 1, end, hits);
  }
}

// Levels of escapes decoded beneath the literal text ("\\u0073" is two).
constexpr int kDecodeLevels = 3;

}  // namespace

namespace internal {

std::string MaskRanges(std::string_view text, std::vector<MaskRange> ranges) {
  if (ranges.empty()) return std::string(text);
  std::sort(ranges.begin(), ranges.end(), [](const MaskRange& a, const MaskRange& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < ranges.size();) {
    const std::size_t begin = ranges[i].begin;
    std::size_t end = ranges[i].end;
    for (++i; i < ranges.size() && ranges[i].begin < end; ++i) end = std::max(end, ranges[i].end);
    out.append(text.substr(copied, begin - copied));
    out.append(kLogMask);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace internal

bool IsCredentialHeader(std::string_view name) {
  // Those of the API's security schemes, and the standard ones.
  static constexpr std::array<std::string_view, 3> kStandard = {"Proxy-Authorization", "Cookie", "Set-Cookie"};
  const auto same = [&](std::string_view n) { return EqualFoldAscii(n, name); };
  return std::any_of(std::begin(zoderavi::internal::kSecuritySchemes), std::end(zoderavi::internal::kSecuritySchemes),
                     [&](const zoderavi::internal::SecurityScheme& s) { return same(s.header); }) ||
         std::any_of(kStandard.begin(), kStandard.end(), same);
}

bool IsSecretMember(std::string_view name) {
  const std::string lower = LowerAscii(name);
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
}

std::vector<internal::MaskRange> LogRedactor::Hits(std::string_view text, bool urls) const {
  std::vector<internal::MaskRange> hits;
  Secrets(text, secrets_, hits);
  PrivateKeyBlocks(text, hits);
  if (urls) UrlSecrets(text, hits);
  return hits;
}

std::string LogRedactor::Text(std::string_view text) const {
  std::vector<internal::MaskRange> hits = Hits(text);
  // The same search in the text as decoded, once per level of escapes; each
  // hit masks the bytes it was decoded from.
  std::vector<DecodedText> levels;
  for (int level = 0; level < kDecodeLevels; ++level) {
    DecodedText next(levels.empty() ? text : std::string_view(levels.back().text()));
    if (!next.changed()) break;
    levels.push_back(std::move(next));
    for (internal::MaskRange hit : Hits(levels.back().text())) {
      for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        std::tie(hit.begin, hit.end) = it->SourceRange(hit.begin, hit.end);
      }
      hits.push_back(hit);
    }
  }
  return internal::MaskRanges(text, std::move(hits));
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

}  // namespace zoderavi::provider
