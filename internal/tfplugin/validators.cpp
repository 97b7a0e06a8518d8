// Validators of configured values, with the messages users know.
#include <cstdio>
#include <utility>

#include "internal/tfplugin/validators.h"

namespace tfplugin::validators {
namespace {

// Double-quoted with backslash escapes, as the messages users know show texts.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        // Inside the switch, continue moves on to the next byte of the for loop, so the checks
        // below see only bytes without a short escape.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    // The remaining ASCII control characters become two hex digits: byte 0x1b is written as \x1b.
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // A multi-byte UTF-8 sequence is kept when well formed; stray bytes and
    // the C1 control characters are escaped.
    std::size_t len = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    // The chain above gives 3 for each byte from 0xe0 up that is not a four-byte lead, which
    // includes 0xf5 to 0xff. Those never start a UTF-8 sequence, so their length goes back to 0.
    if (c >= 0xf5) len = 0;
    // The length test must come before the loop below, which reads up to len - 1 bytes ahead. A
    // text that ends in a lone 0xc3 fails here and shows \xc3.
    bool ok = len > 0 && i + len <= s.size();
    // Continuation bytes have the bit pattern 10xxxxxx, which the mask 0xc0 picks out as 0x80.
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xc0) == 0x80;
    // Just this one byte is escaped; the bytes after it are then examined on their own.
    if (!ok) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      continue;
    }
    if (len == 2 && c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[i + 1]));
      out += buf;
    } else {
      out.append(s, i, len);
    }
    // The loop's own ++i adds the last step, so a three-byte sequence advances i by 2 here.
    i += len - 1;
  }
  return out + "\"";
}

// Counts UTF-8 code points by leaving out continuation bytes: é stored as 0xc3 0xa9 counts as 1,
// not 2. A combining mark is a code point of its own and adds one.
std::int64_t CharacterCount(const std::string& s) {
  std::int64_t n = 0;
  for (char ch : s) {
    if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++n;
  }
  return n;
}

// The description follows directly after the attribute's path, so it has to read as the rest of
// that sentence. The got text is inserted unchanged; quoting it is up to the caller.
void AddMatchError(Diagnostics& diags, const Path& path, const std::string& description, const std::string& got) {
  diags.AddAttributeError(path, "Invalid Attribute Value Match",
                          "Attribute " + path.String() + " " + description + ", got: " + got);
}

// A null has nothing to check and an unknown cannot be judged yet, so validators let both pass.
bool Skip(const Value& value) { return value.IsNull() || value.IsUnknown(); }

// The minimum is inclusive and counted in characters, not bytes: with a minimum of 3, "äö" has
// four bytes but fails with a count of 2. Values that are not strings pass.
class LengthAtLeastValidator final : public Validator {
 public:
  explicit LengthAtLeastValidator(std::int64_t min) : min_(min) {}
  void Validate(const Value& value, const Path& path, Diagnostics& diags) const override {
    if (Skip(value) || value.type().kind() != Type::Kind::kString) return;
    const std::int64_t n = CharacterCount(value.AsString());
    if (n >= min_) return;
    diags.AddAttributeError(path, "Invalid Attribute Value Length",
                            "Attribute " + path.String() + " string length must be at least " + std::to_string(min_) +
                                ", got: " + std::to_string(n));
  }

 private:
  std::int64_t min_;
};

// The comparison is exact, byte for byte, so letter case matters. The list of allowed texts is
// rendered once in the constructor and reused for each error.
class OneOfValidator final : public Validator {
 public:
  explicit OneOfValidator(std::vector<std::string> values) : values_(std::move(values)) {
    description_ = "value must be one of: [";
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (i) description_ += ' ';
      description_ += Quote(values_[i]);
    }
    description_ += "]";
  }
  void Validate(const Value& value, const Path& path, Diagnostics& diags) const override {
    if (Skip(value) || value.type().kind() != Type::Kind::kString) return;
    for (const std::string& v : values_) {
      if (v == value.AsString()) return;
    }
    AddMatchError(diags, path, description_, Quote(value.AsString()));
  }

 private:
  std::vector<std::string> values_;
  std::string description_;
};

class OneOfInt64Validator final : public Validator {
 public:
  explicit OneOfInt64Validator(std::vector<std::int64_t> values) : values_(std::move(values)) {
    description_ = "value must be one of: [";
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (i) description_ += ' ';
      description_ += Quote(std::to_string(values_[i]));
    }
    description_ += "]";
  }
  void Validate(const Value& value, const Path& path, Diagnostics& diags) const override {
    if (Skip(value) || value.type().kind() != Type::Kind::kNumber) return;
    const Number& n = value.AsNumber();
    // A number that is not an int64, such as 1.5, cannot equal an allowed value and goes straight
    // to the error.
    if (n.is_int64()) {
      for (std::int64_t v : values_) {
        if (v == n.int64()) return;
      }
    }
    // The number is shown bare although the allowed ones are quoted in the description.
    AddMatchError(diags, path, description_, n.String());
  }

 private:
  std::vector<std::int64_t> values_;
  std::string description_;
};

// The pattern may match anywhere in the text: [0-9]+ accepts "ab12". To test the whole text, the
// pattern itself needs anchors such as ^ and $.
class RegexMatchesValidator final : public Validator {
 public:
  RegexMatchesValidator(std::shared_ptr<const re2::RE2> pattern, std::string message)
      : pattern_(std::move(pattern)), message_(std::move(message)) {}
  void Validate(const Value& value, const Path& path, Diagnostics& diags) const override {
    if (Skip(value) || value.type().kind() != Type::Kind::kString) return;
    // A missing or broken pattern matches nothing rather than everything.
    if (pattern_ && pattern_->ok() && re2::RE2::PartialMatch(value.AsString(), *pattern_)) return;
    AddMatchError(diags, path, message_, value.AsString());
  }

 private:
  std::shared_ptr<const re2::RE2> pattern_;
  std::string message_;
};

}  // namespace

// Validate is const and the validators keep no state between calls, so one returned pointer can
// serve several attributes.
ValidatorPtr LengthAtLeast(std::int64_t min) { return std::make_shared<LengthAtLeastValidator>(min); }
ValidatorPtr OneOf(std::vector<std::string> values) { return std::make_shared<OneOfValidator>(std::move(values)); }
ValidatorPtr OneOfInt64(std::vector<std::int64_t> values) {
  return std::make_shared<OneOfInt64Validator>(std::move(values));
}
ValidatorPtr RegexMatches(std::shared_ptr<const re2::RE2> pattern, std::string message) {
  return std::make_shared<RegexMatchesValidator>(std::move(pattern), std::move(message));
}

}  // namespace tfplugin::validators
