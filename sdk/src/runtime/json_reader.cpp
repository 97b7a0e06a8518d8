// The pull reader of the models: a single pass over the answer's text.
#include "zoderavi/runtime/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "json_text.h"
#include "quote.h"

namespace zoderavi::internal {

namespace {

// Deeper documents are refused, so that no walk over them can exhaust the stack.
constexpr std::size_t kMaxDepth = 10000;

constexpr const char* kBeginValue = "looking for beginning of value";

// Bytes that a string holds as they are: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> PlainTable() {
  // The loop runs through 0x7F, which JSON lets stand unescaped; entries from 0x80 up stay false
  // so that those bytes go through UTF-8 decoding.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}
constexpr std::array<bool, 256> kPlain = PlainTable();

// The first byte from `p` that a string does not hold as it is, eight bytes
// at a time where it can.
const char* SkipPlain(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Each pass tests eight bytes through their high bits. XOR turns a matching quote or backslash
  // into a zero byte, and (x - 1) & ~x sets the high bit of a zero byte. Subtracting 0x20 likewise
  // marks control characters, and w itself marks bytes from 0x80 up. Only whether some bit is set
  // matters, so byte order plays no part.
  while (end - p >= 8) {
    std::uint64_t w = 0;
    // memcpy reads the word without requiring `p` to be aligned.
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    const std::uint64_t special =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w) | w;
    // The block holds a special byte, but not necessarily at its start; the byte loop below finds
    // the exact place. That loop also takes a tail shorter than eight bytes.
    if ((special & kHighs) != 0) break;
    p += 8;
  }
  while (p < end && kPlain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hexadecimal digits at `p`, or -1.
int Hex4(const char* p, const char* end) {
  if (end - p < 4) return -1;
  int value = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = HexValue(p[k]);
    if (h < 0) return -1;
    value = (value << 4) | h;
  }
  return value;
}

// A byte as the service's reader names it in its errors: the character of
// its number, quoted as strings are ('\n', '\x01', '\u0085', 'ÿ'), between
// single quotes.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string character;
  if (c < 0x80) {
    character += static_cast<char>(c);
  } else {
    character += static_cast<char>(0xC0 | (c >> 6));
    character += static_cast<char>(0x80 | (c & 0x3F));
  }
  const std::string quoted = Quote(character);
  std::string out = "'";
  out.append(quoted, 1, quoted.size() - 2);  // without Quote's double quotes
  out += '\'';
  return out;
}

// A reader's call that does not fit the text's next value (a decoder's
// fault, which the text does not explain).
constexpr const char* kMisread = "invalid JSON input";

// Lead byte first, then six bits per continuation byte: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29,
// that is C3 A9. Surrogates are not filtered here, so the caller has to replace lone halves
// beforehand.
void AppendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

// Whether a JSON number's magnitude is at least 1: its first significant
// digit stands at the units' place or above.
bool AtLeastOne(std::string_view text) {
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t mantissa_end = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(sign, mantissa_end - sign);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // a zero
  const std::int64_t place =
      first < point ? static_cast<std::int64_t>(point - first - 1) : -static_cast<std::int64_t>(first - point);
  std::int64_t exponent = 0;
  std::size_t i = mantissa_end + 1;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size(); ++i) {
    // Saturates: any exponent this large is out of range either way.
    exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1000000000);
  }
  return place + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

JsonNumber ClassifyNumber(std::string_view text) {
  // std::from_chars reads the JSON grammar's numbers whatever the process
  // locale: strtod would stop at the "." under a locale with a decimal comma.
  JsonNumber n;
  if (text.empty()) {
    // A number the reader refused: no value, and no data to read.
    n.kind = JsonNumber::Kind::kUnsigned;
    return n;
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    // Whole numbers that fit 64 bits stay exact; larger ones become doubles.
    if (!text.empty() && text[0] == '-') {
      std::int64_t v = 0;
      if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
        n.kind = JsonNumber::Kind::kInteger;
        n.integer = v;
        return n;
      }
    } else {
      std::uint64_t v = 0;
      if (const auto r = std::from_chars(begin, end, v); r.ec == std::errc() && r.ptr == end) {
        n.kind = JsonNumber::Kind::kUnsigned;
        n.unsigned_ = v;
        return n;
      }
    }
  }
  n.kind = JsonNumber::Kind::kFloat;
  const auto r = std::from_chars(begin, end, n.floating);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond double's range: too large is no number a double holds; too
    // small reads as zero, as every JSON reader takes it.
    const bool negative = !text.empty() && text[0] == '-';
    if (AtLeastOne(text)) {
      n.finite = false;
      n.floating = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else {
      n.floating = negative ? -0.0 : 0.0;
    }
  } else if (r.ec != std::errc()) {
    n.floating = 0;  // not a number at all: the reader has refused it already
  }
  return n;
}

JsonReader::JsonReader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") p_ += 3;
}

void JsonReader::Fail(const char* where) {
  if (failed_) return;
  failed_ = true;
  failed_at_ = static_cast<std::size_t>(p_ - begin_);
  why_ = p_ == end_ ? std::string("unexpected end of JSON input")
                    : "invalid character " + QuoteChar(static_cast<unsigned char>(*p_)) + " " + where;
}

void JsonReader::FailWith(const char* message) {
  if (failed_) return;
  failed_ = true;
  failed_at_ = static_cast<std::size_t>(p_ - begin_);
  why_ = message;
}

Error JsonReader::SyntaxError() const { return failed_ ? Error::Plain(why_) : Error(); }

void JsonReader::SkipSpaceSlow() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

JsonKind JsonReader::PeekOther() {
  if (p_ != end_) {
    switch (*p_) {
      case '{':
        return JsonKind::kObject;
      case '[':
        return JsonKind::kArray;
      case '"':
        return JsonKind::kString;
      case 't':
      case 'f':
        return JsonKind::kBool;
      case 'n':
        return JsonKind::kNull;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return JsonKind::kNumber;
      default:
        break;
    }
  }
  Fail(kBeginValue);
  return JsonKind::kInvalid;
}

void JsonReader::ReadLiteral(std::string_view word) {
  // The first letter is known to match.
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (p_ + i == end_ || p_[i] != word[i]) {
      p_ += i;
      const std::string where =
          std::string("in literal ").append(word).append(" (expecting '").append(1, word[i]).append("')");
      Fail(where.c_str());
      return;
    }
  }
  p_ += word.size();
}

void JsonReader::ReadNull() {
  const JsonKind kind = Peek();
  if (kind != JsonKind::kNull) {
    FailWith(kMisread);
    return;
  }
  ReadLiteral("null");
}

bool JsonReader::ReadBool() {
  if (Peek() != JsonKind::kBool) {
    FailWith(kMisread);
    return false;
  }
  const bool value = *p_ == 't';
  ReadLiteral(value ? "true" : "false");
  return value && !failed_;
}

std::string_view JsonReader::ReadNumber() {
  if (Peek() != JsonKind::kNumber) {
    FailWith(kMisread);
    return {};
  }
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ < end_ && *p_ == '0') {
    ++p_;
  } else if (p_ < end_ && IsDigit(*p_)) {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  } else {
    Fail("in numeric literal");
    return {};
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !IsDigit(*p_)) {
      Fail("after decimal point in numeric literal");
      return {};
    }
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) {
      Fail("in exponent of numeric literal");
      return {};
    }
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  return std::string_view(start, static_cast<std::size_t>(p_ - start));
}

std::string_view JsonReader::ReadStringView(std::string& scratch) {
  if (Peek() != JsonKind::kString) {
    FailWith(kMisread);
    return {};
  }
  const char* start = ++p_;
  p_ = SkipPlain(p_, end_);
  if (p_ < end_ && *p_ == '"') {
    ++p_;
    return std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
  }
  ReadEscapedTail(start, scratch);
  return failed_ ? std::string_view() : std::string_view(scratch);
}

// The rest of a string from `start` (just after the opening quote), where p_
// stopped at an escape, a byte beyond ASCII, a control character or the end.
void JsonReader::ReadEscapedTail(const char* start, std::string& out) {
  out.assign(start, static_cast<std::size_t>(p_ - start));
  const std::string_view text(p_, static_cast<std::size_t>(end_ - p_));
  while (p_ < end_) {
    const auto c = static_cast<unsigned char>(*p_);
    if (kPlain[c]) {
      const char* run = p_;
      p_ = SkipPlain(p_, end_);
      out.append(run, static_cast<std::size_t>(p_ - run));
      continue;
    }
    if (c == '"') {
      ++p_;
      return;
    }
    if (c < 0x20) break;  // a control character must be escaped
    if (c >= 0x80) {
      char32_t rune = 0;
      bool valid = false;
      const std::size_t offset = static_cast<std::size_t>(p_ - text.data());
      const std::size_t n = json_text::DecodeRune(text, offset, rune, valid);
      if (valid) {
        out.append(p_, n);
      } else {
        out.append("\xEF\xBF\xBD");
      }
      p_ += n;
      continue;
    }
    // A backslash.
    if (++p_ == end_) break;
    switch (*p_) {
      case '"':
      case '\\':
      case '/':
        out.push_back(*p_++);
        continue;
      case 'b':
        out.push_back('\b');
        ++p_;
        continue;
      case 'f':
        out.push_back('\f');
        ++p_;
        continue;
      case 'n':
        out.push_back('\n');
        ++p_;
        continue;
      case 'r':
        out.push_back('\r');
        ++p_;
        continue;
      case 't':
        out.push_back('\t');
        ++p_;
        continue;
      case 'u':
        ++p_;
        break;
      default:
        Fail("in string escape code");
        return;
    }
    const int unit = Hex4(p_, end_);
    if (unit < 0) {
      // At the first byte that is no hexadecimal digit, or the end.
      for (int k = 0; k < 4 && p_ < end_ && HexValue(*p_) >= 0; ++k) ++p_;
      Fail("in \\u hexadecimal character escape");
      return;
    }
    p_ += 4;
    char32_t rune = static_cast<char32_t>(unit);
    if (rune >= 0xD800 && rune <= 0xDFFF) {
      // Half of a UTF-16 pair: with its low half it is one character; on its
      // own it reads as U+FFFD, and what follows is read as it stands.
      if (rune <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const int low = Hex4(p_ + 2, end_);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          AppendUtf8(out, 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00));
          p_ += 6;
          continue;
        }
      }
      rune = 0xFFFD;
    }
    AppendUtf8(out, rune);
  }
  // A control character, or the end of the text before the closing quote.
  Fail("in string literal");
}

void JsonReader::ReadString(std::string& out) {
  const std::string_view s = ReadStringView(out);
  if (failed_) {
    // A failure can leave a half-decoded string behind, so it is dropped.
    out.clear();
    return;
  }
  // A view into the text is copied; a decoded string is already in `out`.
  if (s.data() != out.data()) out.assign(s.data(), s.size());
}

bool JsonReader::Open(bool object) {
  if (stack_.size() > kMaxDepth) {
    FailWith("exceeded max depth");
    return false;
  }
  ++p_;
  stack_.push_back({object, true});
  return true;
}

void JsonReader::BeginObject() {
  if (Peek() != JsonKind::kObject) {
    FailWith(kMisread);
    return;
  }
  Open(true);
}

void JsonReader::BeginArray() {
  if (Peek() != JsonKind::kArray) {
    FailWith(kMisread);
    return;
  }
  Open(false);
}

bool JsonReader::StepToNext(bool object) {
  if (failed_) return false;
  if (stack_.empty() || stack_.back().object != object) {
    FailWith(kMisread);
    return false;
  }
  SkipSpace();
  if (p_ < end_ && *p_ == (object ? '}' : ']')) {
    ++p_;
    stack_.pop_back();
    return false;
  }
  if (!stack_.back().first) {
    if (p_ == end_ || *p_ != ',') {
      Fail(object ? "after object key:value pair" : "after array element");
      return false;
    }
    ++p_;
  }
  stack_.back().first = false;
  return true;
}

bool JsonReader::NextMember(std::string_view& name) {
  if (!StepToNext(true)) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != '"') {
    Fail("looking for beginning of object key string");
    return false;
  }
  name = ReadStringView(name_);
  if (failed_) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != ':') {
    Fail("after object key");
    return false;
  }
  ++p_;
  return true;
}

bool JsonReader::NextElement() { return StepToNext(false); }

// Passes over one whole value, still checking its syntax. It keeps its nesting in stack_ instead
// of recursing, and is done once the stack is back at its starting height.
void JsonReader::Skip() {
  const std::size_t base = stack_.size();
  std::string scratch;
  do {
    if (stack_.size() > base) {
      std::string_view name;
      const bool more = stack_.back().object ? NextMember(name) : NextElement();
      // In a do-while, continue goes to the condition, so closing the outermost container ends the
      // loop here.
      if (!more) continue;
    }
    switch (Peek()) {
      case JsonKind::kObject:
        Open(true);
        break;
      case JsonKind::kArray:
        Open(false);
        break;
      case JsonKind::kString:
        (void)ReadStringView(scratch);
        break;
      case JsonKind::kNumber:
        (void)ReadNumber();
        break;
      case JsonKind::kBool:
        (void)ReadBool();
        break;
      case JsonKind::kNull:
        ReadNull();
        break;
      case JsonKind::kInvalid:
        break;
    }
  } while (!failed_ && stack_.size() > base);
}

void JsonReader::ReadJson(nlohmann::json& out, std::string& out_of_range) {
  // Built without recursion: `open` holds the containers being filled.
  const std::size_t base = stack_.size();
  std::vector<nlohmann::json*> open;
  std::string text;
  nlohmann::json* slot = &out;
  do {
    if (stack_.size() > base) {
      nlohmann::json& parent = *open.back();
      std::string_view name;
      const bool object = stack_.back().object;
      const bool more = object ? NextMember(name) : NextElement();
      if (!more) {
        open.pop_back();
        continue;
      }
      if (object) {
        // The later of two members of one name wins.
        slot = &parent[std::string(name)];
        *slot = nullptr;
      } else {
        // Growing the array may move its elements, yet pointers in `open` stay good: they lead to
        // ancestors, and a parent is appended to only after its child has closed.
        parent.push_back(nullptr);
        slot = &parent.back();
      }
    }
    switch (Peek()) {
      case JsonKind::kObject:
        *slot = nlohmann::json::object();
        // Pushed only when Open succeeded, so that `open` and the part of stack_ above `base` keep
        // the same height.
        if (Open(true)) open.push_back(slot);
        break;
      case JsonKind::kArray:
        *slot = nlohmann::json::array();
        if (Open(false)) open.push_back(slot);
        break;
      case JsonKind::kString:
        ReadString(text);
        *slot = text;
        break;
      case JsonKind::kNumber: {
        const std::string_view number = ReadNumber();
        const JsonNumber n = ClassifyNumber(number);
        if (!n.finite) {
          // Only the first literal beyond double range is kept for the caller. Its place in the
          // tree becomes null and reading goes on.
          if (out_of_range.empty()) out_of_range = std::string(number);
          *slot = nullptr;
        } else if (n.kind == JsonNumber::Kind::kInteger) {
          *slot = n.integer;
        } else if (n.kind == JsonNumber::Kind::kUnsigned) {
          *slot = n.unsigned_;
        } else {
          *slot = n.floating;
        }
        break;
      }
      case JsonKind::kBool:
        *slot = ReadBool();
        break;
      case JsonKind::kNull:
        ReadNull();
        *slot = nullptr;
        break;
      case JsonKind::kInvalid:
        break;
    }
  } while (!failed_ && stack_.size() > base);
}

bool JsonReader::Finish() {
  if (failed_) return false;
  if (!stack_.empty()) {
    FailWith(kMisread);
    return false;
  }
  SkipSpace();
  if (p_ != end_) {
    Fail("after top-level value");
    return false;
  }
  return true;
}

}  // namespace zoderavi::internal
