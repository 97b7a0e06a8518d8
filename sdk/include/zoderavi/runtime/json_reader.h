// A JSON reader that the models decode from directly, one value at a time, so
// that an answer is read once and no document tree is built on the way.
//
// It checks the text as it goes: once something is not well-formed JSON (or
// nests deeper than 10,000 levels) failed() is true and every later call
// returns at once, so a decoder can run to its end and ask afterwards;
// SyntaxError() then says where and why, in the words of the service's own
// reader ("invalid character 'x' after array element"). Strings
// come out with their escapes decoded and bytes that are not UTF-8 replaced by
// U+FFFD, as the service's own encoder would have written them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/error.h"

namespace zoderavi::internal {

enum class JsonKind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject, kInvalid };

// The text of a JSON number read as a number: whole numbers that fit 64 bits
// exactly, everything else as a double (as the answer's own reader would).
struct JsonNumber {
  enum class Kind : std::uint8_t { kInteger, kUnsigned, kFloat };
  Kind kind = Kind::kFloat;
  std::int64_t integer = 0;     // kInteger: negative whole numbers
  std::uint64_t unsigned_ = 0;  // kUnsigned: non-negative whole numbers
  double floating = 0;          // kFloat
  bool finite = true;           // false when the number is beyond double's range
};
JsonNumber ClassifyNumber(std::string_view text);

class JsonReader {
 public:
  // `text` is one JSON document (a leading UTF-8 byte order mark is skipped);
  // it must outlive the reader.
  explicit JsonReader(std::string_view text);

  bool failed() const { return failed_; }
  // Why the text is not well-formed: "unexpected end of JSON input", or
  // "invalid character <c> <where>" for the first byte at fault ("looking
  // for beginning of value", "after object key", "in string literal", ...),
  // or "exceeded max depth". No error while the reader has not failed.
  Error SyntaxError() const;
  // The offset of the byte at fault (the text's length at its end).
  std::size_t failed_at() const { return failed_at_; }
  // Bytes of the text not read yet.
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // The kind of the next value, without reading it (kInvalid when no value
  // can start there: the reader has then failed).
  JsonKind Peek() {
    if (failed_) return JsonKind::kInvalid;
    SkipSpace();
    return p_ < end_ && *p_ == '"' ? JsonKind::kString : PeekOther();
  }
  // Reads the next value, whatever it is, and drops it.
  void Skip();
  void ReadNull();
  bool ReadBool();
  // The number's text as written ("-12", "1.5e3").
  std::string_view ReadNumber();
  // Replaces `out` with the string's text.
  void ReadString(std::string& out);
  // The next value as a JSON tree, for free-form objects; a number beyond
  // double's range sets `out_of_range` to its text and reads as null.
  void ReadJson(nlohmann::json& out, std::string& out_of_range);

  // An object: BeginObject, then NextMember for each member, which gives the
  // member's name (valid until the next call) and leaves its value to be read
  // or skipped; NextMember returns false after the closing brace.
  void BeginObject();
  bool NextMember(std::string_view& name);
  // An array: BeginArray, then NextElement before each element; false after
  // the closing bracket.
  void BeginArray();
  bool NextElement();

  // After the document's one value: true when nothing but white space
  // follows and the whole text was well-formed.
  bool Finish();

 private:
  struct Frame {
    bool object;
    bool first;
  };

  // Fails at p_: `where` is the context of the byte found there, such as
  // "looking for beginning of value"; at the end of the text the failure is
  // the unexpected end.
  void Fail(const char* where);
  // Fails with a message of its own (depth, or a read the decoder misused).
  void FailWith(const char* message);
  void SkipSpace() {
    // Most values follow their separator at once.
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
    SkipSpaceSlow();
  }
  void SkipSpaceSlow();
  JsonKind PeekOther();
  bool Open(bool object);
  // Past the separator before the next member (object) or element of the
  // innermost container; false at its end, which closes it, or on a fault.
  bool StepToNext(bool object);
  void ReadLiteral(std::string_view word);
  // Reads the string at p_ (the opening quote); a name or value without
  // escapes or non-ASCII bytes is handed out as a view into the text.
  std::string_view ReadStringView(std::string& scratch);
  void ReadEscapedTail(const char* start, std::string& out);

  const char* begin_;
  const char* p_;
  const char* end_;
  bool failed_ = false;
  std::size_t failed_at_ = 0;
  std::string why_;  // the failure's text
  std::vector<Frame> stack_;
  std::string name_;  // a member name that needed decoding
};

}  // namespace zoderavi::internal
