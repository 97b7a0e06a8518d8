// MIME type sniffing of raw bodies, after the WHATWG algorithm: the first
// 512 bytes are compared with a fixed, ordered table of signatures.
#include <cstdint>
#include <string>
#include <string_view>

#include "zoderavi/runtime/ascii.h"
#include "zoderavi/runtime/body.h"

namespace zoderavi::internal {
namespace {

// The cut bounds the whitespace skip, the text scan and the box check alike. A movie header box
// that claims more than 512 bytes cannot match, because MatchMp4 wants the whole box in the view.
constexpr std::size_t kSniffLen = 512;

// Vertical tab (0x0B) is not in this set. MatchText refuses that byte, so it is neither skipped
// nor taken as text.
bool IsWhitespace(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// A byte that ends an HTML tag name.
bool IsTagTerminator(unsigned char b) { return b == ' ' || b == '>'; }

// Picks the matcher in SniffContentType. kHtml and kText look at the body after its leading
// whitespace, kExact and kMp4 at its very first byte, and kMasked at either, as skip_ws says.
enum class SigKind { kHtml, kMasked, kExact, kMp4, kText };

// A pattern or mask that holds a zero byte needs the sv suffix. Built from a plain char pointer,
// the view would end at the first zero: "\x00\x00\x01\x00" would become empty, and an empty kExact
// pattern matches every body.
struct Signature {
  SigKind kind;
  std::string_view pattern;
  std::string_view mask;  // kMasked only; same length as pattern
  bool skip_ws;           // kMasked only: compare after leading whitespace
  std::string_view content_type;
};

using namespace std::string_view_literals;

// Shares its name with SigKind::kHtml; the enum is scoped, so the table can use both.
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Ordered: the first match wins, and the text check comes last.
constexpr Signature kSignatures[] = {
    {SigKind::kHtml, "<!DOCTYPE HTML", {}, true, kHtml},
    {SigKind::kHtml, "<HTML", {}, true, kHtml},
    {SigKind::kHtml, "<HEAD", {}, true, kHtml},
    {SigKind::kHtml, "<SCRIPT", {}, true, kHtml},
    {SigKind::kHtml, "<IFRAME", {}, true, kHtml},
    {SigKind::kHtml, "<H1", {}, true, kHtml},
    {SigKind::kHtml, "<DIV", {}, true, kHtml},
    {SigKind::kHtml, "<FONT", {}, true, kHtml},
    {SigKind::kHtml, "<TABLE", {}, true, kHtml},
    {SigKind::kHtml, "<A", {}, true, kHtml},
    {SigKind::kHtml, "<STYLE", {}, true, kHtml},
    {SigKind::kHtml, "<TITLE", {}, true, kHtml},
    {SigKind::kHtml, "<B", {}, true, kHtml},
    {SigKind::kHtml, "<BODY", {}, true, kHtml},
    {SigKind::kHtml, "<BR", {}, true, kHtml},
    {SigKind::kHtml, "<P", {}, true, kHtml},
    {SigKind::kHtml, "<!--", {}, true, kHtml},
    {SigKind::kMasked, "<?xml", "\xFF\xFF\xFF\xFF\xFF", true, "text/xml; charset=utf-8"},
    {SigKind::kExact, "%PDF-", {}, false, "application/pdf"},
    {SigKind::kExact, "%!PS-Adobe-", {}, false, "application/postscript"},

    // Byte order marks.
    {SigKind::kMasked, "\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"},
    {SigKind::kMasked, "\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, false, "text/plain; charset=utf-16le"},
    {SigKind::kMasked, "\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, false, "text/plain; charset=utf-8"},

    // Images.
    {SigKind::kExact, "\x00\x00\x01\x00"sv, {}, false, "image/x-icon"},
    {SigKind::kExact, "\x00\x00\x02\x00"sv, {}, false, "image/x-icon"},
    {SigKind::kExact, "BM", {}, false, "image/bmp"},
    {SigKind::kExact, "GIF87a", {}, false, "image/gif"},
    {SigKind::kExact, "GIF89a", {}, false, "image/gif"},
    {SigKind::kMasked, "RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     false, "image/webp"},
    {SigKind::kExact, "\x89PNG\x0D\x0A\x1A\x0A", {}, false, "image/png"},
    {SigKind::kExact, "\xFF\xD8\xFF", {}, false, "image/jpeg"},

    // Audio and video.
    {SigKind::kMasked, ".snd", "\xFF\xFF\xFF\xFF", false, "audio/basic"},
    {SigKind::kMasked,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "audio/aiff"},
    {SigKind::kMasked, "ID3", "\xFF\xFF\xFF", false, "audio/mpeg"},
    {SigKind::kMasked, "OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF", false, "application/ogg"},
    {SigKind::kMasked, "MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", false, "audio/midi"},
    {SigKind::kMasked,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false, "video/avi"},
    {SigKind::kMasked, "RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, false,
     "audio/wave"},
    {SigKind::kMp4, {}, {}, false, "video/mp4"},
    {SigKind::kExact, "\x1A\x45\xDF\xA3", {}, false, "video/webm"},

    // Fonts: the embedded-OpenType check looks only at bytes 34 and 35.
    {SigKind::kMasked,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     false, "application/vnd.ms-fontobject"},
    {SigKind::kExact, "\x00\x01\x00\x00"sv, {}, false, "font/ttf"},
    {SigKind::kExact, "OTTO", {}, false, "font/otf"},
    {SigKind::kExact, "ttcf", {}, false, "font/collection"},
    {SigKind::kExact, "wOFF", {}, false, "font/woff"},
    {SigKind::kExact, "wOF2", {}, false, "font/woff2"},

    // Archives.
    {SigKind::kExact, "\x1F\x8B\x08", {}, false, "application/x-gzip"},
    {SigKind::kExact, "PK\x03\x04", {}, false, "application/zip"},
    {SigKind::kExact, "Rar!\x1A\x07\x00"sv, {}, false, "application/x-rar-compressed"},
    {SigKind::kExact, "Rar!\x1A\x07\x01\x00"sv, {}, false, "application/x-rar-compressed"},
    {SigKind::kExact, "\x00\x61\x73\x6D"sv, {}, false, "application/wasm"},

    {SigKind::kText, {}, {}, false, "text/plain; charset=utf-8"},
};

// The byte after the tag decides between tags that begin alike. For "<body>" the "<B" row sees 'o'
// and fails, and the later "<BODY" row sees '>' and matches. A comment opener needs it too: "<!--
// x" matches, "<!--x" does not.
bool MatchHtml(std::string_view data, std::string_view tag) {
  // One byte more than the tag, so that data[tag.size()] below is in range; a body that stops
  // right after "<html" does not match.
  if (data.size() < tag.size() + 1) return false;
  if (!EqualFoldAscii(data.substr(0, tag.size()), tag)) return false;  // letters match in either case
  return IsTagTerminator(static_cast<unsigned char>(data[tag.size()]));
}

// A zero in the mask frees that position, as with the four length bytes after "RIFF". Only the
// data is masked, so the pattern must hold zero there as well, or the row could never match. Freed
// bytes must still be present in the body.
bool MatchMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (pattern.size() != mask.size() || data.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The casts keep both sides in 0 to 255. Where char is signed, a pattern byte 0xFF would
    // otherwise compare as -1 against 255.
    const auto masked = static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i]);
    if (masked != static_cast<unsigned char>(pattern[i])) return false;
  }
  return true;
}

// The caller guarantees four bytes. Each goes through unsigned char first, so that a byte of 0x80
// or more does not spread its sign over the higher bits.
std::uint32_t BigEndian32(std::string_view b) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[3]));
}

// An "ftyp" box whose major or compatible brands include "mp4".
bool MatchMp4(std::string_view data) {
  // Four bytes of size, four of "ftyp" and four of major brand; the fixed offsets below rely on
  // them.
  if (data.size() < 12) return false;
  const std::uint32_t box_size = BigEndian32(data);
  // With the box inside the view, no brand offset in the loop can pass the end. A size of zero
  // gets through here but gives the loop nothing to look at, so it ends in false.
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  // A box of 24 bytes is looked at in offsets 8, 16 and 20. Three letters are compared, so "mp41"
  // and "mp42" both count.
  for (std::size_t st = 8; st < box_size; st += 4) {
    if (st == 12) continue;  // the major brand's version
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

// Text unless a byte that never occurs in text appears.
bool MatchText(std::string_view data) {
  // An empty view passes, so an empty or all-whitespace body is reported as text.
  for (char ch : data) {
    const auto b = static_cast<unsigned char>(ch);
    // Tab, line feed, form feed, carriage return and escape (0x1B) are let through, and so is
    // everything from 0x20 up. Bytes of 0x80 and more are not checked for valid UTF-8.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) return false;
  }
  return true;
}

}  // namespace

std::string SniffContentType(std::string_view data) {
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  std::size_t first_non_ws = 0;
  while (first_non_ws < data.size() && IsWhitespace(static_cast<unsigned char>(data[first_non_ws]))) ++first_non_ws;
  // For a body of nothing but whitespace the offset equals the size, which substr answers with an
  // empty view.
  const std::string_view trimmed = data.substr(first_non_ws);

  // Order matters because signatures can be plain text themselves: "%PDF-1.7" would also pass the
  // kText row.
  for (const Signature& sig : kSignatures) {
    bool matched = false;
    switch (sig.kind) {
      case SigKind::kHtml:
        matched = MatchHtml(trimmed, sig.pattern);
        break;
      case SigKind::kMasked:
        matched = MatchMasked(sig.skip_ws ? trimmed : data, sig.pattern, sig.mask);
        break;
      case SigKind::kExact:
        // substr shortens its count to what is there, so a body shorter than the pattern compares
        // unequal.
        matched = data.substr(0, sig.pattern.size()) == sig.pattern;
        break;
      case SigKind::kMp4:
        matched = MatchMp4(data);
        break;
      case SigKind::kText:
        // The skipped whitespace consists of bytes that MatchText accepts, so leaving it out does
        // not change the result.
        matched = MatchText(trimmed);
        break;
    }
    if (matched) return std::string(sig.content_type);
  }
  // Reached when no signature fits and a byte such as 0x01 rules out text.
  return "application/octet-stream";
}

}  // namespace zoderavi::internal
