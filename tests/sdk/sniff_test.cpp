// Content sniffing of raw bodies: one row per signature family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zoderavi/runtime/body.h"

namespace zoderavi::internal {
namespace {

using namespace std::string_literals;

TEST(SniffContentTypeTest, Signatures) {
  struct Case {
    const char* name;
    std::string data;
    const char* want;
  };
  const std::string mp4 = "\x00\x00\x00\x18"s + "ftypmp42" + "\x00\x00\x00\x00"s + "isommp42";
  const std::vector<Case> cases = {
      {"empty", "", "text/plain; charset=utf-8"},
      {"html doctype", "<!DOCTYPE HTML><html>", "text/html; charset=utf-8"},
      {"html lower case after whitespace", " \n\t<html>", "text/html; charset=utf-8"},
      {"html tag ended by a space", "<BODY class=x>", "text/html; charset=utf-8"},
      {"html comment", "<!-- c -->", "text/html; charset=utf-8"},
      {"tag without terminator is text", "<htmlx>", "text/plain; charset=utf-8"},
      {"short tag prefix is text", "<b", "text/plain; charset=utf-8"},
      {"xml", "\r\n<?xml version=\"1.0\"?><a/>", "text/xml; charset=utf-8"},
      {"pdf", "%PDF-1.7\n", "application/pdf"},
      {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
      {"utf-16be bom", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"utf-16le bom", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"utf-8 bom", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"cursor", "\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
      {"bmp", "BM\x10\x00"s, "image/bmp"},
      {"gif87a", "GIF87a...", "image/gif"},
      {"gif89a", "GIF89a...", "image/gif"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"png", "\x89PNG\x0D\x0A\x1A\x0A\x00"s, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"basic audio", ".snd\x00\x00"s, "audio/basic"},
      {"aiff", "FORM\x00\x00\x00\x10"s + "AIFFCOMM", "audio/aiff"},
      {"mp3", "ID3\x03\x00"s, "audio/mpeg"},
      {"ogg", "OggS\x00\x02"s, "application/ogg"},
      {"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"avi", "RIFF\x10\x00\x00\x00"s + "AVI LIST", "video/avi"},
      {"wave", "RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"mp4", mp4, "video/mp4"},
      {"mp4 box larger than the data", "\x00\x00\x10\x00"s + "ftypmp42" + "\x00\x00\x00\x00"s,
       "application/octet-stream"},
      {"webm", "\x1A\x45\xDF\xA3\x01"s, "video/webm"},
      {"embedded opentype", std::string(34, '\x01') + "LP", "application/vnd.ms-fontobject"},
      {"ttf", "\x00\x01\x00\x00\x00"s, "font/ttf"},
      {"otf", "OTTO\x00"s, "font/otf"},
      {"font collection", "ttcf\x00"s, "font/collection"},
      {"woff", "wOFF\x00"s, "font/woff"},
      {"woff2", "wOF2\x00"s, "font/woff2"},
      {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
      {"rar 4", "Rar!\x1A\x07\x00\x01"s, "application/x-rar-compressed"},
      {"rar 5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"wasm", "\x00\x61\x73\x6D\x01"s, "application/wasm"},
      {"plain json text", "{\"a\":1}\n", "text/plain; charset=utf-8"},
      {"utf-8 text", "h\xC3\xA9llo\x1B[0m", "text/plain; charset=utf-8"},
      {"binary bytes", "ab\x00\x01"s, "application/octet-stream"},
      {"vertical tab is binary", "a\x0B", "application/octet-stream"},
      {"binary after the first 512 bytes is not seen", std::string(512, 'a') + "\x00"s, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SniffContentType(c.data), c.want);
  }
}

}  // namespace
}  // namespace zoderavi::internal
