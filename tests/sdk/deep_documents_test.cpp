// Documents nested just under the readers' limit of 10,000 levels decode, and
// write back, without exhausting the stack (the sanitizer build has the largest frames);
// one level more is refused with a clear error.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using testsupport::IsOk;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

// One level below the limit of 10,000. DeepJson and DeepXml count the outermost object or element
// as level 1, so this is the number of levels in the whole document, not in the payload alone.
constexpr int kDeepest = 9999;

// {"id":"j1","payload":{"a":{"a":...{}}}} with `depth` levels in all.
std::string DeepJson(int depth) {
  std::string out = R"({"id":"j1","payload":)";
  // The outer object is level 1 and the innermost {} is the last, so depth - 2 wrappers go
  // between. For depth 4 the loop runs for i = 2 and 3, and the same two levels are closed below,
  // before the final brace of the outer object.
  for (int i = 2; i < depth; ++i) out += R"({"a":)";
  out += "{}";
  out.append(static_cast<std::size_t>(depth - 2), '}');
  return out + "}";
}

// <DtoJob><id>j1</id><payload><a><a>...x...</a></a></payload></DtoJob>, `depth` levels.
std::string DeepXml(int depth) {
  std::string out = "<DtoJob><id>j1</id><payload>";
  // DtoJob and payload take two levels and the <a> around x takes the last, which leaves depth - 3
  // here. For depth 5 that is two of these plus the inner one, so three <a> below payload.
  for (int i = 3; i < depth; ++i) out += "<a>";
  out += "<a>x</a>";
  for (int i = 3; i < depth; ++i) out += "</a>";
  return out + "</payload></DtoJob>";
}

// Levels below the payload object, counted without recursion.
int PayloadDepth(const FreeFormObject& payload) {
  int depth = 0;
  const FreeFormObject* at = &payload;
  // The bottom is {} in the JSON documents and the text x in the XML ones. Asking is_object()
  // first ends the walk on text before contains() is tried.
  while (at->is_object() && at->contains("a")) {
    at = &(*at)["a"];
    ++depth;
  }
  return depth;
}

class DeepDocumentsTest : public ::testing::Test {
 protected:
  DeepDocumentsTest() : cfg_(NewConfiguration()) {
    cfg_->SetBaseURL(server_.BaseUrl() + "/api/v1");
    client_ = NewAPIClient(cfg_);
  }

  // Queues one answer, then runs an operation whose result is a DtoJob, so the given body goes
  // through the full decoding path. The empty Body({}) is needed because the operation refuses to
  // send without a body.
  ApiResult<std::optional<DtoJob>> Answer(std::string content_type, std::string body) {
    server_.Enqueue(ScriptedResponse{200, {{"Content-Type", std::move(content_type)}}, std::move(body)});
    return client_->DuvoreAdminAPI.AdminEnqueueDuvoreJob(Context::Background()).Body({}).Execute();
  }

  RecordingServer server_;
  std::shared_ptr<Configuration> cfg_;
  std::shared_ptr<APIClient> client_;
};

TEST_F(DeepDocumentsTest, JsonJustUnderTheLimitDecodes) {
  const auto res = Answer("application/json", DeepJson(kDeepest));
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  EXPECT_EQ(res.result->GetId(), "j1");
  // All levels but the outer object and the innermost {} are reached through a member "a": 9999 -
  // 2 = 9997 steps.
  EXPECT_EQ(PayloadDepth(res.result->GetPayload()), kDeepest - 2);
}

TEST_F(DeepDocumentsTest, JsonJustUnderTheLimitWritesBack) {
  const std::string body = DeepJson(kDeepest);
  const auto res = Answer("application/json", body);
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  auto [json, err] = res.result->MarshalJSON();
  ASSERT_THAT(err, IsOk());
  // Exact text can be compared because DeepJson writes no white space and puts id before payload,
  // the order in which the job is written.
  EXPECT_EQ(json, body);
}

TEST_F(DeepDocumentsTest, JsonInAnUnknownMemberDecodes) {
  std::string body = R"({"id":"j1","x":)";
  // The outer object is one level and the arrays add 9998, again 9999 in all. No member of the job
  // takes "x", yet the reader must still get through its whole value to reach the end.
  body.append(kDeepest - 1, '[');
  body.append(kDeepest - 1, ']');
  const auto res = Answer("application/json", body + "}");
  ASSERT_THAT(res, IsOk());
  EXPECT_EQ(res.result->GetId(), "j1");
}

TEST_F(DeepDocumentsTest, XmlJustUnderTheLimitDecodes) {
  const auto res = Answer("application/xml", DeepXml(kDeepest));
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  EXPECT_EQ(res.result->GetId(), "j1");
  EXPECT_EQ(PayloadDepth(res.result->GetPayload()), kDeepest - 2);
}

TEST_F(DeepDocumentsTest, DeeperThanTheLimitIsRefused) {
  // Both readers must report the same text, so one loop serves both. SCOPED_TRACE tells which
  // content type failed.
  for (const auto& [type, body] : std::vector<std::pair<std::string, std::string>>{
           {"application/json", DeepJson(10002)}, {"application/xml", DeepXml(10003)}}) {
    SCOPED_TRACE(type);
    const auto res = Answer(type, body);
    ASSERT_TRUE(res.error);
    EXPECT_EQ(res.error.message(), "exceeded max depth");
  }
}

}  // namespace
}  // namespace zoderavi
