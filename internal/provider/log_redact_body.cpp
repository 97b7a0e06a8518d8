// Masking a JSON body string by string: its strings are read as decoded, in
// the order written, duplicates included, so that nothing the body says is
// left unsearched; the body is written anew only when something was masked.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/provider/log_redact.h"

namespace zoderavi::provider {
namespace {

using json = nlohmann::json;

// Levels of nesting that a logged JSON body is searched through.
constexpr int kMaxBodyDepth = 256;

// Handlers for nlohmann's SAX parser that accept every event but strings and
// the nesting, which the two passes below look at.
struct Events {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(std::int64_t) { return true; }
  bool number_unsigned(std::uint64_t) { return true; }
  bool number_float(double, const std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(std::string&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// First pass: the string values one after another, and how deep the body nests.
struct Strings : Events {
  std::string joined;
  std::vector<std::size_t> ends;  // where each string ends in `joined`
  int depth = 0;
  int deepest = 0;

  bool string(std::string& s) {
    joined += s;
    ends.push_back(joined.size());
    return true;
  }
  bool start_object(std::size_t) { return Open(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool Open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool Close() {
    --depth;
    return true;
  }
};

std::string Quoted(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

// Second pass: the body written again with what must not be shown masked.
class Writer {
 public:
  Writer(const LogRedactor& redact, const std::vector<bool>& whole) : redact_(redact), whole_(whole) {}

  bool null() {
    if (Skipping()) return true;
    if (secret_member_) secret_member_ = false;  // a secret that is not set shows as such
    Emit("null");
    return true;
  }
  bool boolean(bool b) { return Scalar(b ? "true" : "false"); }
  bool number_integer(std::int64_t v) { return Scalar(std::to_string(v)); }
  bool number_unsigned(std::uint64_t v) { return Scalar(std::to_string(v)); }
  bool number_float(double, const std::string& text) { return Scalar(text); }
  bool binary(json::binary_t&) { return false; }  // not in JSON text
  bool string(std::string& s) {
    const std::size_t index = strings_++;
    if (Skipping() || MaskedMember()) return true;
    if (whole_[index]) return Masked();
    const std::string shown = redact_.Text(s);
    changed_ = changed_ || shown != s;
    Emit(Quoted(shown));
    return true;
  }
  bool key(std::string& k) {
    if (Skipping()) return true;
    Container& c = open_.back();
    if (!c.first) out_ += ',';
    c.first = false;
    const std::string shown = redact_.Text(k);
    changed_ = changed_ || shown != k;
    out_ += Quoted(shown);
    out_ += ':';
    secret_member_ = IsSecretMember(k);
    return true;
  }
  bool start_object(std::size_t) { return Open('{', true); }
  bool start_array(std::size_t) { return Open('[', false); }
  bool end_object() { return Close('}'); }
  bool end_array() { return Close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool changed() const { return changed_; }
  std::string Take() { return std::move(out_); }

 private:
  struct Container {
    bool object;
    bool first = true;
  };

  bool Skipping() const { return skip_ > 0; }
  // The value of a member that holds a secret: shown as the mask.
  bool MaskedMember() {
    if (!secret_member_) return false;
    secret_member_ = false;
    Masked();
    return true;
  }
  bool Masked() {
    Emit(Quoted(std::string(kLogMask)));
    changed_ = true;
    return true;
  }
  bool Scalar(const std::string& text) {
    if (Skipping() || MaskedMember()) return true;
    // A number can be a secret too (a numeric key).
    if (redact_.Text(text) != text) return Masked();
    Emit(text);
    return true;
  }
  bool Open(char bracket, bool object) {
    if (Skipping()) {
      ++skip_;
      return true;
    }
    if (MaskedMember()) {
      skip_ = 1;  // the whole value is masked
      return true;
    }
    Emit(std::string(1, bracket));
    open_.push_back({object});
    return true;
  }
  bool Close(char bracket) {
    if (Skipping()) {
      --skip_;
      return true;
    }
    out_ += bracket;
    open_.pop_back();
    return true;
  }
  // A value: after a comma when it is not the first element of an array.
  void Emit(const std::string& text) {
    if (!open_.empty() && !open_.back().object) {
      if (!open_.back().first) out_ += ',';
      open_.back().first = false;
    }
    out_ += text;
  }

  const LogRedactor& redact_;
  const std::vector<bool>& whole_;
  std::string out_;
  std::vector<Container> open_;
  std::size_t strings_ = 0;
  int skip_ = 0;
  bool secret_member_ = false;
  bool changed_ = false;
};

}  // namespace

std::string LogRedactor::Body(std::string_view body) const {
  if (body.empty()) return {};
  Strings strings;
  if (!json::sax_parse(body, &strings)) return Text(body);
  // No answer of the service nests so deep; such a body is not shown rather
  // than searched in part.
  if (strings.deepest > kMaxBodyDepth) {
    return "[MASKED: a JSON body of " + std::to_string(body.size()) + " bytes nested deeper than " +
           std::to_string(kMaxBodyDepth) + " levels]";
  }
  // A secret or a private key split across strings masks each string it touches.
  std::vector<bool> whole(strings.ends.size(), false);
  for (const internal::MaskRange& hit : Hits(strings.joined, /*urls=*/false)) {
    const auto first = std::upper_bound(strings.ends.begin(), strings.ends.end(), hit.begin) - strings.ends.begin();
    const auto last = std::lower_bound(strings.ends.begin(), strings.ends.end(), hit.end) - strings.ends.begin();
    if (first == last) continue;  // within one string: Text() masks it there
    for (auto i = first; i <= last && i < static_cast<std::ptrdiff_t>(whole.size()); ++i) whole[i] = true;
  }
  Writer writer(*this, whole);
  if (!json::sax_parse(body, &writer)) return Text(body);
  return writer.changed() ? writer.Take() : std::string(body);
}

}  // namespace zoderavi::provider
