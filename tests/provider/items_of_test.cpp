// A list data source's items are made from the answer's records while the
// state is written: the list must hold what it needs itself, whatever the
// caller has let go of by then (under AddressSanitizer a list that kept
// references to the records or to the error would read freed memory here).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/provider/record_values.h"
#include "tests/support/status_matchers.h"

namespace {

using testsupport::IsOk;
using testsupport::StatusIs;
using zoderavi::Error;
using zoderavi::provider::internal::FirstError;
using zoderavi::provider::internal::ItemsOf;

struct Record {
  std::string name;
  bool refused = false;
};
struct Item {
  std::string name;
};

// Copies the name; a refused record is an error and leaves its item empty.
Error MapRecord(const Record& record, Item& item) {
  if (record.refused) return Error::Plain("refused " + record.name);
  item.name = record.name;
  return {};
}

std::vector<Record> Records() {
  // Long names: each is on the heap, not in the string's own buffer.
  return {{std::string(40, 'a')}, {std::string(40, 'b'), true}, {std::string(40, 'c')}, {std::string(40, 'd'), true}};
}

std::vector<std::string> Names(const tfplugin::List<Item>& items) {
  std::vector<std::string> names;
  items.ForEach([&](std::size_t, const Item& item) { names.push_back(item.name); });
  return names;
}

TEST(ItemsOfTest, TheListOutlivesTheRecordsAndTheErrorItWasMadeWith) {
  tfplugin::List<Item> items;
  {
    std::vector<Record> records = Records();
    FirstError failure;
    items = ItemsOf<Item>(std::move(records), MapRecord, failure);
  }
  ASSERT_EQ(items.size(), 4u);
  EXPECT_THAT(Names(items), ::testing::ElementsAre(std::string(40, 'a'), "", std::string(40, 'c'), ""));
}

TEST(ItemsOfTest, TheFirstErrorReachesTheCallerOnceTheItemsAreMade) {
  FirstError failure;
  tfplugin::List<Item> items = ItemsOf<Item>(Records(), MapRecord, failure);
  EXPECT_FALSE(failure);  // nothing is made before the list is written
  EXPECT_EQ(Names(items).size(), 4u);
  ASSERT_TRUE(failure);
  EXPECT_THAT(failure.error(), StatusIs(Error::Kind::kPlain, "refused " + std::string(40, 'b')));
}

TEST(ItemsOfTest, ACopyOfTheListMadeFromChosenRecordsStandsAlone) {
  FirstError failure;
  tfplugin::List<Item> copy;
  {
    const tfplugin::List<Item> items = ItemsOf<Item>(Records(), std::vector<std::size_t>{2, 0}, MapRecord, failure);
    copy = items;
  }
  EXPECT_THAT(Names(copy), ::testing::ElementsAre(std::string(40, 'c'), std::string(40, 'a')));
  EXPECT_THAT(failure.error(), IsOk());
  // Elements() makes them once and keeps them.
  ASSERT_EQ(copy.Elements().size(), 2u);
  EXPECT_EQ(copy.Elements()[1].name, std::string(40, 'a'));
}

}  // namespace
