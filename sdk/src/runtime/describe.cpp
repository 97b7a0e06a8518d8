// Errors described for a person: the operation, the status and the reason.
#include <array>
#include <string>
#include <string_view>

#include "json_text.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/json_reader.h"

namespace zoderavi {
namespace {

constexpr std::size_t kMaxReason = 300;

// The text on one line: runs of white space and control characters become
// one space, and the ends are trimmed.
std::string OneLine(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// At most kMaxReason bytes, cut where a character begins.
std::string Bounded(std::string text) {
  if (text.size() <= kMaxReason) return text;
  std::size_t cut = kMaxReason;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

}  // namespace

namespace internal {

std::string ReasonOfBody(std::string_view body) {
  // The members a service words its reason in, the most telling first.
  static constexpr std::array<std::string_view, 4> kReasonKeys = {"message", "error", "detail", "title"};
  JsonReader reader(body);
  if (reader.Peek() == JsonKind::kObject) {
    std::string found;
    std::size_t rank = kReasonKeys.size();
    reader.BeginObject();
    std::string_view name;
    while (reader.NextMember(name)) {
      std::size_t k = 0;
      while (k < rank && kReasonKeys[k] != name) ++k;
      if (k < rank && reader.Peek() == JsonKind::kString) {
        reader.ReadString(found);
        rank = k;
      } else {
        reader.Skip();
      }
    }
    if (reader.Finish() && rank < kReasonKeys.size()) return Bounded(OneLine(found));
  }
  return Bounded(OneLine(json_text::ToValidUtf8(body)));
}

}  // namespace internal

std::string Error::Describe() const {
  if (kind_ == Kind::kNone) return "";
  std::string out;
  std::string_view text = message_;
  if (!operation_.empty()) {
    const auto dot = operation_.rfind('.');
    out = operation_.substr(dot == std::string::npos ? 0 : dot + 1) + ": ";
    // A stalled call's message names the operation already.
    if (text.starts_with(operation_ + ": ")) text.remove_prefix(operation_.size() + 2);
  }
  if (status_ == 0) return out.append(text);
  std::string status = status_line_;
  if (status.empty()) {
    status = std::to_string(status_);
    if (const std::string_view known = StatusText(status_); !known.empty()) status.append(" ").append(known);
  }
  out += status;
  if (status_ >= 300 && !reason_.empty()) return out + ": " + reason_;
  // An answer that could not be read or that broke off: what went wrong.
  if (text != status) out.append(": ").append(text);
  return out;
}

}  // namespace zoderavi
