/*
 * Runs one table of byte strings through the three UTF-8 functions: one returns a repaired copy,
 * one tests validity, one repairs in place. They must agree with one another, and valid text must
 * come through unchanged.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/tfplugin/utf8.h"

namespace tfplugin {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::string in;
  std::string out;  // what ToValidUtf8 gives
};

std::string R(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

// A cut-off sequence whose bytes were valid so far becomes one replacement, so E2 82 at the end
// gives R(1). Bytes that cannot start or continue a sequence are replaced singly: 80 may not
// follow E0, so E0 80 AF gives R(3).
std::vector<Case> Cases() {
  return {
      {"empty", "", ""},
      {"ascii", "status=500: plain text", "status=500: plain text"},
      {"long ascii then latin-1", std::string(40, 'a') + "\xe9", std::string(40, 'a') + R(1)},
      {"two bytes", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"three bytes", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"largest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"latin-1 page", "<p>Caf\xe9 ferm\xe9</p>", "<p>Caf" + R(1) + " ferm" + R(1) + "</p>"},
      {"stray continuation bytes",
       "a\x80\xbf"
       "b",
       "a" + R(2) + "b"},
      {"overlong slash", "\xc0\xaf", R(2)},
      {"overlong three bytes", "\xe0\x80\xaf", R(3)},
      {"surrogate", "\xed\xa0\x80", R(3)},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R(4)},
      {"lead byte F5", "\xf5\x80", R(2)},
      {"cut-off three bytes at the end", "x\xe2\x82", "x" + R(1)},
      {"cut-off four bytes before ascii", "\xf0\x9f\x98z", R(1) + "z"},
      {"lead byte followed by a lead byte", "\xc3\xc3\xa9", R(1) + "\xc3\xa9"},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
}

TEST(Utf8Test, RepairsEachIllFormedPartWithOneReplacementCharacter) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToValidUtf8(c.in), c.out);
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.out);
    EXPECT_TRUE(IsValidUtf8(c.out));
    std::string in_place = c.in;
    // The return value tells whether the string was changed.
    EXPECT_EQ(MakeValidUtf8(in_place), c.in != c.out);
    EXPECT_EQ(in_place, c.out);
  }
}

}  // namespace
}  // namespace tfplugin
