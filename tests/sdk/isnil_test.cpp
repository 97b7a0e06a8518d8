// IsNil: which values count as absent.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zoderavi/runtime/isnil.h"

namespace zoderavi {
namespace {

// A class type with no null state of its own: even with its field at zero it counts as present.
struct Plain {
  int a = 0;
};

TEST(IsNilTest, AbsentValuesAndExistingOnes) {
  const int zero = 0;
  const int* null_ptr = nullptr;
  const std::vector<int> empty_list;
  EXPECT_TRUE(IsNil(nullptr));
  EXPECT_TRUE(IsNil(null_ptr));
  // The pointer decides, not the zero it points to.
  EXPECT_FALSE(IsNil(&zero));
  EXPECT_TRUE(IsNil(std::optional<std::string>()));
  // An optional that holds an empty string still holds something.
  EXPECT_FALSE(IsNil(std::optional<std::string>("")));
  EXPECT_TRUE(IsNil(std::shared_ptr<Plain>()));
  EXPECT_FALSE(IsNil(std::make_shared<Plain>()));
  EXPECT_TRUE(IsNil(std::unique_ptr<int>()));
  EXPECT_TRUE(IsNil(std::function<void()>()));
  EXPECT_FALSE(IsNil(std::function<void()>([] {})));
  EXPECT_TRUE(IsNil(std::any()));
  EXPECT_FALSE(IsNil(std::any(0)));
  // An empty container exists; only its content is missing.
  EXPECT_FALSE(IsNil(empty_list));
  EXPECT_FALSE(IsNil(std::map<std::string, int>()));
  // Zero, false and empty text are ordinary values, not absent ones.
  EXPECT_FALSE(IsNil(0));
  EXPECT_FALSE(IsNil(false));
  EXPECT_FALSE(IsNil(std::string()));
  EXPECT_FALSE(IsNil(Plain{}));
}

// Unlike the other values, arrays are judged by their elements: one that is not zero or empty
// makes the array present.
TEST(IsNilTest, FixedSizeArraysAreNilWhenAllElementsAreZero) {
  EXPECT_TRUE(IsNil(std::array<int, 3>{}));
  EXPECT_FALSE(IsNil(std::array<int, 3>{0, 0, 1}));
  EXPECT_TRUE(IsNil(std::array<std::string, 2>{}));
  EXPECT_FALSE(IsNil(std::array<std::string, 2>{"", "x"}));
  // With no elements, none can differ from zero, so the array is nil.
  EXPECT_TRUE(IsNil(std::array<int, 0>{}));
}

}  // namespace
}  // namespace zoderavi
