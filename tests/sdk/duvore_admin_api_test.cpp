// The job queue administration area against a loopback server: paging with
// defaults, the free-form job payload, job statuses checked in answers and
// sent unchecked, and error bodies kept as text.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"
#include "tests/support/sdk_area_fixture.h"
#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using ::testing::HasSubstr;
using testsupport::IsOk;
using testsupport::kJsonType;
using testsupport::kTextType;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;
using testsupport::WithoutResult;

// The fixture supplies the server and the client; api() gives the tests the service as const, so
// each operation here starts from a service that building a request cannot change.
class DuvoreAdminApiTest : public testsupport::SdkAreaTest {
 protected:
  const DuvoreAdminAPIService& api() const { return client_->DuvoreAdminAPI; }
};

TEST_F(DuvoreAdminApiTest, ListJobsQuerySendsPageDefaultsAndFiltersUnchanged) {
  // fill takes the request by value and returns the changed one, so a case can chain as many
  // setters as it likes while the request it started from stays untouched.
  struct Case {
    const char* name;
    std::function<ApiAdminListDuvoreJobsRequest(ApiAdminListDuvoreJobsRequest)> fill;
    std::string target;
  };
  // A value that was set is sent even when it is zero or negative; a default stands in only for a
  // value never set, which is why Page(0) gives page=0 and not page=1. Names go out in ascending
  // order whatever the order of the setters, and in the query a space becomes + and & becomes %26.
  const std::vector<Case> cases = {
      {"nothing set", [](auto r) { return r; }, "/api/v1/admin/duvore/jobs?page=1&page_size=25"},
      {"page zero is sent", [](auto r) { return r.Page(0); }, "/api/v1/admin/duvore/jobs?page=0&page_size=25"},
      {"page size only", [](auto r) { return r.PageSize(100); }, "/api/v1/admin/duvore/jobs?page=1&page_size=100"},
      {"negative numbers are not checked", [](auto r) { return r.Page(-1).PageSize(-5); },
       "/api/v1/admin/duvore/jobs?page=-1&page_size=-5"},
      {"every filter, names sorted",
       [](auto r) { return r.Status("failed").Queue("mail out").Q("a&b").Page(3).PageSize(10); },
       "/api/v1/admin/duvore/jobs?page=3&page_size=10&q=a%26b&queue=mail+out&status=failed"},
      {"a status outside the list is sent unchanged", [](auto r) { return r.Status("paused"); },
       "/api/v1/admin/duvore/jobs?page=1&page_size=25&status=paused"},
      {"other letter case is sent unchanged", [](auto r) { return r.Status("Queued"); },
       "/api/v1/admin/duvore/jobs?page=1&page_size=25&status=Queued"},
      {"the later value wins", [](auto r) { return r.Page(2).Page(5); },
       "/api/v1/admin/duvore/jobs?page=5&page_size=25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept apart from the filled copy so that it can be run again below, where it must still give
    // the plain defaults.
    const ApiAdminListDuvoreJobsRequest base = api().AdminListDuvoreJobs(Context::Background());
    ASSERT_THAT(c.fill(base).Execute(), IsOk());
    EXPECT_EQ(server_.Last().method, "GET");
    EXPECT_EQ(server_.Last().target, c.target);
    // The defaults are not stored back into the record it was built from.
    ASSERT_THAT(base.Execute(), IsOk());
    EXPECT_EQ(server_.Last().target, "/api/v1/admin/duvore/jobs?page=1&page_size=25");
  }
}

TEST_F(DuvoreAdminApiTest, RequestOfEachOperation) {
  // The operations return different result types. WithoutResult reduces each to ApiResult<void>,
  // so that one table can hold them all.
  struct Case {
    const char* name;
    std::function<ApiResult<void>(const Context&)> run;
    const char* method;
    std::string target;
    bool content_type;
  };
  // The ids hold characters that would change the path if sent raw: j/1 must stay one segment as
  // j%2F1. A space in a path becomes %20, unlike the + used in the query.
  const std::vector<Case> cases = {
      {"AdminListDuvoreJobs", [&](const Context& c) { return WithoutResult(api().AdminListDuvoreJobs(c).Execute()); },
       "GET", "/api/v1/admin/duvore/jobs?page=1&page_size=25", false},
      {"AdminEnqueueDuvoreJob",
       [&](const Context& c) {
         return WithoutResult(api().AdminEnqueueDuvoreJob(c).Body(FreeFormObject::object()).Execute());
       },
       "POST", "/api/v1/admin/duvore/jobs", true},
      {"AdminCancelDuvoreJob is a POST without body",
       [&](const Context& c) { return WithoutResult(api().AdminCancelDuvoreJob(c, "j/1").Execute()); }, "POST",
       "/api/v1/admin/duvore/jobs/j%2F1/cancel", false},
      {"AdminRetryDuvoreJob is a POST without body",
       [&](const Context& c) { return WithoutResult(api().AdminRetryDuvoreJob(c, "j 2").Execute()); }, "POST",
       "/api/v1/admin/duvore/jobs/j%202/retry", false},
      {"AdminListDuvoreQueues",
       [&](const Context& c) { return WithoutResult(api().AdminListDuvoreQueues(c).Execute()); }, "GET",
       "/api/v1/admin/duvore/queues", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context is made for each case. Whatever keys it carries, the check below allows just
    // the bearer token to go out, and the organisation header must be missing as well.
    ApiResult<void> out = c.run(testsupport::WithEveryKey());
    ASSERT_THAT(out, IsOk());
    const RecordedRequest last = server_.Last();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(last.target, c.target);
    EXPECT_EQ(last.Header("Accept"), "application/json");
    // Comparing the whole map, rather than looking up one entry, makes the test fail when an extra
    // credential is sent.
    EXPECT_EQ(testsupport::CredentialsSent(last),
              (std::map<std::string, std::string>{{"Authorization", "Bearer tok-1"}}));
    EXPECT_FALSE(last.HasHeader("X-Org-ID"));
    // The header must follow the body: the two POSTs without a body may not announce a content
    // type, and their body must be empty.
    EXPECT_EQ(last.HasHeader("Content-Type"), c.content_type);
    if (c.content_type) {
      EXPECT_EQ(last.Header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(last.body, "");
    }
  }
}

TEST_F(DuvoreAdminApiTest, EnqueueSendsThePayloadAsAJsonObject) {
  // wire is the exact text of the request body, including the newline that ends it.
  struct Case {
    const char* name;
    FreeFormObject body;
    std::string wire;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would come back ending in 992.
  // The other two are the largest unsigned and the smallest signed 64-bit values, so a reader that
  // used a single integer type would lose one of them. Capital letters sort before the underscore
  // and small letters because keys are compared by byte.
  const std::vector<Case> cases = {
      {"an empty map", FreeFormObject::object(), "{}\n"},
      {"a default-made map is an empty one", FreeFormObject(), "{}\n"},
      {"members in ascending key order at every level",
       FreeFormObject::parse(R"({"type":"mail","args":{"to":"a@b","cc":[3,1]},"Zeta":true,"_":null})"),
       R"({"Zeta":true,"_":null,"args":{"cc":[3,1],"to":"a@b"},"type":"mail"})"
       "\n"},
      {"html characters escaped", FreeFormObject::parse(R"({"html":"<b>&</b>"})"),
       "{\"html\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"}\n"},
      {"large integers keep every digit",
       FreeFormObject::parse(R"({"big":9007199254740993,"max":18446744073709551615,"min":-9223372036854775808})"),
       R"({"big":9007199254740993,"max":18446744073709551615,"min":-9223372036854775808})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = api().AdminEnqueueDuvoreJob(Context::Background()).Body(c.body).Execute();
    ASSERT_THAT(res, IsOk());
    EXPECT_EQ(server_.Last().body, c.wire);
    EXPECT_EQ(server_.Last().Header("Content-Type"), "application/json");
  }

  // A body that was never set is not the same as an empty one: the empty map above is sent as {},
  // while this call fails before anything goes out. Hence there is no response, and the server has
  // counted only the requests of the loop.
  auto missing = api().AdminEnqueueDuvoreJob(Context::Background()).Execute();
  EXPECT_EQ(missing.error.message(), "body is required and must be specified");
  EXPECT_EQ(missing.response, nullptr);
  EXPECT_EQ(server_.RequestCount(), cases.size());
}

TEST_F(DuvoreAdminApiTest, PayloadNumbersSurviveADecodeAndAReEncodeExactly) {
  // Written without spaces and with its keys in ascending order, because the text is later
  // compared byte for byte with what the client writes.
  const std::string payload =
      R"({"big":9007199254740993,"max":18446744073709551615,"nested":{"ids":[9007199254740993,-9007199254740993]},)"
      R"("ratio":0.1})";
  // The payload is spliced in as raw text, so its digits reach the client's reader without passing
  // through the test's own JSON code.
  server_.Enqueue({200, kJsonType, R"({"items":[{"id":"j1","payload":)" + payload + R"(}],"page":1,"total":1})"});
  auto res = api().AdminListDuvoreJobs(Context::Background()).Execute();
  ASSERT_THAT(res, IsOk());
  ASSERT_TRUE(res.result.has_value());
  ASSERT_EQ(res.result->GetItems().size(), 1u);
  const DtoJob& job = res.result->GetItems()[0];
  const FreeFormObject& decoded = job.GetPayload();
  EXPECT_EQ(decoded["big"].get<std::uint64_t>(), 9007199254740993ULL);
  // Read as unsigned, since this value is above the signed 64-bit maximum; the negative id below
  // needs the signed type.
  EXPECT_EQ(decoded["max"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(decoded["nested"]["ids"][1].get<std::int64_t>(), -9007199254740993LL);

  auto [json, err] = job.MarshalJSON();
  ASSERT_THAT(err, IsOk());
  // Only the members that were in the answer are written, so no empty status or attempts appears.
  // There is also no newline here, whereas the request body below ends with one.
  EXPECT_EQ(json, R"({"id":"j1","payload":)" + payload + "}");

  // Enqueued again, the payload goes out with the same digits.
  ASSERT_THAT(api().AdminEnqueueDuvoreJob(Context::Background()).Body(decoded).Execute(), IsOk());
  EXPECT_EQ(server_.Last().body, payload + "\n");
}

TEST_F(DuvoreAdminApiTest, JobStatusesInAnswersMustBeAllowed) {
  // Each status is put into the second of two jobs. The first is always valid, so an expected
  // error shows that one bad item fails the whole list.
  struct Case {
    const char* name;
    std::string status;                // JSON text of the member
    std::optional<std::string> error;  // absent: decodes
  };
  std::vector<Case> cases = {
      {"paused", "\"paused\"", "paused is not a valid DtoJobStatus"},
      {"capitalised", "\"Queued\"", "Queued is not a valid DtoJobStatus"},
      {"empty text", "\"\"", " is not a valid DtoJobStatus"},
      {"null leaves the status absent", "null", std::nullopt},
  };
  // Takes the allowed values from the library's own list, so a status added there is covered
  // without a change here. The quotes are added because the field holds JSON text, not the bare
  // value.
  for (const DtoJobStatus& allowed : AllowedDtoJobStatusEnumValues) {
    cases.push_back({"allowed", "\"" + allowed.value() + "\"", std::nullopt});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.status);
    const std::string body =
        R"({"items":[{"id":"j1","status":"queued"},{"id":"j2","status":)" + c.status + R"(}],"total":2})";
    server_.Enqueue({200, kJsonType, body});
    auto res = api().AdminListDuvoreJobs(Context::Background()).Execute();
    // The answer did arrive, so the response must be there even when its body could not be
    // decoded.
    ASSERT_NE(res.response, nullptr);
    if (c.error) {
      ASSERT_TRUE(res.error);
      EXPECT_EQ(res.error.message(), *c.error);
      // A decoding error keeps the raw body, which lets a caller look at the answer that the model
      // refused.
      const GenericOpenAPIError* api_err = res.error.AsOpenAPI();
      ASSERT_NE(api_err, nullptr);
      EXPECT_EQ(api_err->Body(), body);
      continue;
    }
    ASSERT_THAT(res, IsOk());
    ASSERT_TRUE(res.result.has_value());
    ASSERT_EQ(res.result->GetItems().size(), 2u);
    const DtoJob& second = res.result->GetItems()[1];
    // null counts as absent and does not go through the check of allowed values, in contrast to
    // the empty text, which is refused.
    if (c.status == "null") {
      EXPECT_FALSE(second.HasStatus());
    } else {
      // The quotes are put back because the table keeps the status as JSON text: queued is
      // compared as "queued" with its quotes.
      EXPECT_EQ("\"" + second.GetStatus().value() + "\"", c.status);
    }
  }

  // A status that is not a string fails with the reader's own message.
  server_.Enqueue({200, kJsonType, R"({"id":"j1","status":3})"});
  auto number = api().AdminRetryDuvoreJob(Context::Background(), "j1").Execute();
  ASSERT_TRUE(number.error);
  // Only the stable part of the message is compared. The failure comes from the JSON type, before
  // there is any text to hold against the list of statuses.
  EXPECT_THAT(number.error.message(), HasSubstr("cannot unmarshal number"));
}

TEST_F(DuvoreAdminApiTest, AJobStatusIsWrittenUnchecked) {
  DtoJob job;
  // Building a status from text does no check either, so a value that is refused in an answer can
  // still be set and sent, for instance one that a newer service knows.
  job.SetStatus(DtoJobStatus("paused"));
  job.SetAttempts(2);
  auto [json, err] = job.MarshalJSON();
  ASSERT_FALSE(err);
  // Members are written in key order, not in the order of the setters: attempts comes first though
  // it was set last.
  EXPECT_EQ(json, R"({"attempts":2,"status":"paused"})");
}

TEST_F(DuvoreAdminApiTest, AnswersAreDecoded) {
  server_.Enqueue(
      {200, kJsonType, R"([{"name":"default","pending":3,"running":1,"failed":0,"scheduled":7},{"name":"mail"}])"});
  auto queues = api().AdminListDuvoreQueues(Context::Background()).Execute();
  ASSERT_THAT(queues, IsOk());
  // A list operation returns the vector itself, while an operation for a single job returns an
  // optional; the empty bodies further down depend on that difference.
  ASSERT_EQ(queues.result.size(), 2u);
  EXPECT_EQ(queues.result[0].GetScheduled(), 7);
  // A member sent as 0 is present. The second queue has only a name, so its pending is absent
  // rather than zero.
  EXPECT_TRUE(queues.result[0].HasFailed());
  EXPECT_FALSE(queues.result[1].HasPending());

  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. It must give an error that
  // names the number instead of wrapping to a negative count.
  server_.Enqueue({200, kJsonType, R"({"id":"j1","attempts":2147483648})"});
  auto too_many = api().AdminCancelDuvoreJob(Context::Background(), "j1").Execute();
  ASSERT_TRUE(too_many.error);
  EXPECT_THAT(too_many.error.message(), HasSubstr("number 2147483648"));

  // An empty body with status 200 is not an error. For a list it decodes to an empty vector.
  server_.Enqueue({200, kJsonType, ""});
  auto empty = api().AdminListDuvoreQueues(Context::Background()).Execute();
  EXPECT_THAT(empty, IsOk());
  EXPECT_TRUE(empty.result.empty());

  server_.Enqueue({200, kJsonType, ""});
  auto absent = api().AdminRetryDuvoreJob(Context::Background(), "j1").Execute();
  EXPECT_THAT(absent, IsOk());
  // For a single job the same empty body leaves the optional unset, so callers must check it even
  // after a call without error.
  EXPECT_FALSE(absent.result.has_value());
}

TEST_F(DuvoreAdminApiTest, ListedErrorStatusesKeepTheBodyAsText) {
  // model is the text expected in the error's Model(). It is set only for statuses the operation
  // lists, and there an empty text still counts as a model, as the 403 case shows.
  struct Case {
    const char* name;
    std::function<ApiResult<void>()> run;
    ScriptedResponse answer;
    std::string text;
    std::optional<std::string> model;  // absent: no model
  };
  const Context ctx = Context::Background();
  auto cancel = [&] { return WithoutResult(api().AdminCancelDuvoreJob(ctx, "j1").Execute()); };
  auto queues = [&] { return WithoutResult(api().AdminListDuvoreQueues(ctx).Execute()); };
  // Which statuses are listed depends on the operation: the same 404 answer gives cancel a model
  // and gives queues none. A listed status with a JSON body keeps that body as plain text, without
  // reading its "error" member.
  const std::vector<Case> cases = {
      {"cancel 404 with a text body", cancel, {404, kTextType, "job not found"}, "404 Not Found", "job not found"},
      {"cancel 400 with a JSON body is not decoded",
       cancel,
       {400, kJsonType, R"({"error":"bad id"})"},
       "400 Bad Request",
       R"({"error":"bad id"})"},
      {"cancel 403 with an empty body", cancel, {403, {}, ""}, "403 Forbidden", ""},
      {"queues 404 is not listed", queues, {404, kTextType, "job not found"}, "404 Not Found", std::nullopt},
      {"queues 500", queues, {500, kTextType, "database down"}, "500 Internal Server Error", "database down"},
      {"enqueue 409 is not listed",
       [&] { return WithoutResult(api().AdminEnqueueDuvoreJob(ctx).Body(FreeFormObject::object()).Execute()); },
       {409, kTextType, "duplicate"},
       "409 Conflict",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(c.answer);
    ApiResult<void> out = c.run();
    // message() holds just the status line. The service's own words have to be taken from Body()
    // or Model().
    EXPECT_EQ(out.error.message(), c.text);
    const GenericOpenAPIError* api_err = out.error.AsOpenAPI();
    ASSERT_NE(api_err, nullptr);
    // The body is kept whether or not the status is listed, so it is checked before the cases
    // without a model leave the loop.
    EXPECT_EQ(api_err->Body(), c.answer.body);
    ASSERT_NE(out.response, nullptr);
    EXPECT_EQ(out.response->status_code, c.answer.status);
    if (!c.model) {
      EXPECT_FALSE(api_err->Model().has_value());
      continue;
    }
    // The pointer form of any_cast returns null when another type is stored, so a model decoded
    // from JSON would fail the next line instead of throwing.
    const auto* text = std::any_cast<std::string>(&api_err->Model());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, *c.model);
  }
}

}  // namespace
}  // namespace zoderavi
