// A list operation read one element at a time (ExecuteEach) against a
// loopback server: the same request and the same elements as Execute, handed
// over as they are decoded, a stop on the caller's word, and what a failure
// half way leaves: the elements before it, then the error.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/sdk_area_fixture.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testsupport::IsOk;
using testsupport::kJsonType;
using testsupport::StatusIs;

// Sent in place of kJsonType when the body is XML; the client is told the format by this header
// alone in these tests.
const std::vector<std::pair<std::string, std::string>> kXmlType = {{"Content-Type", "application/xml"}};

class ListEachTest : public testsupport::SdkAreaTest {
 protected:
  // The ids handed over, in order; `stop_after` ends the reading after that many.
  ApiResult<void> ListIds(std::vector<std::string>& ids, std::size_t stop_after = 1000) {
    // The id is added before the count is compared, so a limit of 2 gives two ids and a limit of 0
    // would still give one. `ids` is not cleared first: entries already in it count towards the
    // limit.
    return client_->ServersAPI.ListServers(Context::Background())
        .Role("agent")
        .ExecuteEach([&](DtoServerResponse&& server) {
          ids.push_back(server.GetId());
          return ids.size() < stop_after;
        });
  }
};

TEST_F(ListEachTest, SendsWhatExecuteSendsAndHandsOverTheSameElements) {
  const std::string body = R"([{"id":"a","hostname":"h1"},{"id":"b","role":"bastion"},{"id":"c"}])";
  // One queued response answers one request, so the same body is queued again for the second call.
  server_.Enqueue({200, kJsonType, body});
  auto whole = client_->ServersAPI.ListServers(Context::Background()).Role("agent").Execute();
  ASSERT_THAT(whole, IsOk());
  // Kept as a copy before the second request, because Last() will then describe that one.
  const auto collected = server_.Last();

  server_.Enqueue({200, kJsonType, body});
  std::vector<DtoServerResponse> each;
  auto r = client_->ServersAPI.ListServers(Context::Background()).Role("agent").ExecuteEach([&](DtoServerResponse&& s) {
    // The element arrives as an rvalue, so the callback may move it out and keep it without a
    // copy.
    each.push_back(std::move(s));
    return true;
  });
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(each, whole.result);
  ASSERT_NE(r.response, nullptr);
  EXPECT_EQ(r.response->status_code, 200);
  EXPECT_EQ(server_.Last().target, collected.target);
  EXPECT_EQ(server_.Last().method, collected.method);
}

// Returning false is a normal end and not a failure: two of the four elements arrive and no error
// is set.
TEST_F(ListEachTest, StopsWhenTheCallerHasEnough) {
  server_.Enqueue({200, kJsonType, R"([{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}])"});
  std::vector<std::string> ids;
  auto r = ListIds(ids, 2);
  EXPECT_THAT(r, IsOk());
  EXPECT_THAT(ids, ElementsAre("a", "b"));
}

// Elements are handed over before the rest of the body has been checked. With garbage after the
// list the caller has already received "a" when the error comes, so having elements does not mean
// that the call succeeded.
TEST_F(ListEachTest, AFailureHalfWayComesAfterTheElementsBeforeIt) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::string> before;
    std::string error;
  };
  // An empty `error` is a substring of any message, so those cases only ask that some error is
  // reported. The type errors must name the type that was expected.
  const std::vector<Case> cases = {
      {"cut off inside an element", R"([{"id":"a"},{"id":"b"},{"id":"c)", {"a", "b"}, ""},
      {"not well-formed after an element", R"([{"id":"a"} {"id":"b"}])", {"a"}, ""},
      {"an element of another type", R"([{"id":"a"},5,{"id":"c"}])", {"a"}, "DtoServerResponse"},
      {"a member of another type", R"([{"id":"a"},{"id":7}])", {"a"}, "string"},
      {"not a list", R"({"id":"a"})", {}, "[]DtoServerResponse"},
      {"garbage after the list", R"([{"id":"a"}] x)", {"a"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue({200, kJsonType, c.body});
    std::vector<std::string> ids;
    auto r = ListIds(ids);
    EXPECT_EQ(ids, c.before);
    ASSERT_TRUE(r.error);
    ASSERT_NE(r.error.AsOpenAPI(), nullptr) << r.error.message();
    // The error carries the whole body, including the part whose elements were already handed
    // over.
    EXPECT_EQ(r.error.AsOpenAPI()->Body(), c.body);
    EXPECT_THAT(r.error.message(), HasSubstr(c.error));
  }
}

// An empty body, a null and an empty array all succeed without a single call to the callback.
TEST_F(ListEachTest, NothingOrNullIsAnEmptyList) {
  for (const std::string& body : {std::string(""), std::string("null"), std::string(" [ ] ")}) {
    SCOPED_TRACE(body);
    server_.Enqueue({200, kJsonType, body});
    std::vector<std::string> ids;
    auto r = ListIds(ids);
    EXPECT_THAT(r, IsOk());
    EXPECT_THAT(ids, IsEmpty());
  }
}

TEST_F(ListEachTest, AnErrorStatusHandsOverNothing) {
  // The body is a well-formed list on purpose: the status alone must keep its element from the
  // callback.
  server_.Enqueue({500, kJsonType, R"([{"id":"a"}])"});
  std::vector<std::string> ids;
  auto r = ListIds(ids);
  ASSERT_TRUE(r.error);
  EXPECT_THAT(r.error, StatusIs(500));
  EXPECT_THAT(ids, IsEmpty());
}

TEST_F(ListEachTest, AnXmlListIsHandedOverToo) {
  server_.Enqueue({200, kXmlType, "<list><item><id>a</id></item><item><id>b</id></item></list>"});
  std::vector<std::string> ids;
  auto r = ListIds(ids);
  EXPECT_THAT(r, IsOk());
  std::vector<DtoServerResponse> whole;
  // The same XML is queued again, so that Execute reads what ExecuteEach has just read and the two
  // lists of ids can be compared.
  server_.Enqueue({200, kXmlType, "<list><item><id>a</id></item><item><id>b</id></item></list>"});
  auto collected = client_->ServersAPI.ListServers(Context::Background()).Execute();
  std::vector<std::string> collected_ids;
  for (const auto& s : collected.result) collected_ids.push_back(s.GetId());
  EXPECT_EQ(ids, collected_ids);
}

}  // namespace
}  // namespace zoderavi
