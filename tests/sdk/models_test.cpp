// The shape every generated model shares: accessors, the map form, JSON both
// ways, and the one enumeration.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/status_matchers.h"
#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::IsOk;

std::string Json(const auto& model) {
  auto [text, err] = model.MarshalJSON();
  EXPECT_THAT(err, IsOk());
  return text;
}

TEST(ModelsTest, NewModelHasEveryPropertyAbsent) {
  const DtoCreateServerRequest m;
  EXPECT_FALSE(m.HasHostname());
  EXPECT_EQ(m.GetHostname(), "");
  auto [ptr, ok] = m.GetHostnameOk();
  EXPECT_EQ(ptr, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Json(m), "{}");
  auto [map, err] = m.ToMap();
  EXPECT_FALSE(err);
  EXPECT_TRUE(map.is_object());
  EXPECT_TRUE(map.empty());
}

TEST(ModelsTest, EmptyTextIsPresent) {
  DtoCreateServerRequest m;
  m.SetHostname("");
  EXPECT_TRUE(m.HasHostname());
  auto [ptr, ok] = m.GetHostnameOk();
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(*ptr, "");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Json(m), "{\"hostname\":\"\"}");
}

TEST(ModelsTest, JsonLeavesOutAbsentPropertiesAndSortsKeys) {
  struct Case {
    const char* name;
    DtoCreateServerRequest model;
    std::string json;
  };
  auto make = [](auto fill) {
    DtoCreateServerRequest m;
    fill(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"host name and role", make([](auto& m) {
         m.SetRole("worker");
         m.SetHostname("h1");
       }),
       "{\"hostname\":\"h1\",\"role\":\"worker\"}"},
      {"all seven", make([](auto& m) {
         m.SetStatus("pending");
         m.SetSshUser("root");
         m.SetSshKeyId("k");
         m.SetRole("bastion");
         m.SetPublicIpAddress("1.2.3.4");
         m.SetPrivateIpAddress("10.0.0.1");
         m.SetHostname("h");
       }),
       "{\"hostname\":\"h\",\"private_ip_address\":\"10.0.0.1\",\"public_ip_address\":\"1.2.3.4\","
       "\"role\":\"bastion\",\"ssh_key_id\":\"k\",\"ssh_user\":\"root\",\"status\":\"pending\"}"},
      {"escapes", make([](auto& m) { m.SetHostname("a\"b\\c<d>&\n"); }),
       "{\"hostname\":\"a\\\"b\\\\c\\u003cd\\u003e\\u0026\\n\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Json(c.model), c.json);
  }
}

TEST(ModelsTest, AccessorsOfEachPropertyType) {
  DtoJob job;
  EXPECT_EQ(job.GetAttempts(), 0);
  EXPECT_EQ(job.GetAttemptsOk().first, nullptr);
  EXPECT_EQ(job.GetStatus(), DtoJobStatus());
  EXPECT_FALSE(job.HasStatus());
  EXPECT_TRUE(job.GetPayload().is_null());  // an absent object

  job.SetAttempts(0);
  job.SetMaxAttempts(-7);
  job.SetStatus(kDtoJobStatusRunning);
  EXPECT_TRUE(job.HasAttempts());
  auto [attempts, ok] = job.GetAttemptsOk();
  ASSERT_NE(attempts, nullptr);
  EXPECT_EQ(*attempts, 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(job.GetMaxAttempts(), -7);
  EXPECT_EQ(job.GetStatus().value(), "running");
  EXPECT_EQ(Json(job), "{\"attempts\":0,\"max_attempts\":-7,\"status\":\"running\"}");
}

TEST(ModelsTest, FreeFormPayloadPresentEmptyOrAbsent) {
  DtoJob absent;
  absent.SetId("j1");
  EXPECT_EQ(Json(absent), "{\"id\":\"j1\"}");
  auto [empty_ptr, present] = absent.GetPayloadOk();
  ASSERT_NE(empty_ptr, nullptr);
  EXPECT_TRUE(empty_ptr->is_object());
  EXPECT_TRUE(empty_ptr->empty());
  EXPECT_FALSE(present);
  EXPECT_FALSE(absent.HasPayload());

  DtoJob empty;
  empty.SetPayload(FreeFormObject::object());
  EXPECT_TRUE(empty.HasPayload());
  EXPECT_EQ(Json(empty), "{\"payload\":{}}");

  DtoJob full;
  full.SetPayload(FreeFormObject{{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}});
  EXPECT_EQ(Json(full), "{\"payload\":{\"alpha\":{\"a\":null,\"b\":true},\"zeta\":1}}");
}

TEST(ModelsTest, ListElementsAreWrittenThroughTheirOwnJsonForm) {
  DtoJob first;
  first.SetId("j1");
  first.SetQueue("default");
  first.SetAttempts(2);
  DtoJob second;
  second.SetId("j2");
  DtoPageJob page;
  page.SetItems({first, second});
  page.SetTotal(2);
  EXPECT_EQ(Json(page),
            "{\"items\":[{\"attempts\":2,\"id\":\"j1\",\"queue\":\"default\"},{\"id\":\"j2\"}],\"total\":2}");
  DtoPageJob no_items;
  no_items.SetItems({});
  EXPECT_EQ(Json(no_items), "{\"items\":[]}");
}

TEST(ModelsTest, ReadingMatchesMembersToProperties) {
  struct Case {
    const char* name;
    std::string json;
    bool has_id;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"exact key", "{\"id\":\"x\"}", true, "x"},
      {"letter case ignored without an exact match", "{\"ID\":\"x\"}", true, "x"},
      {"null leaves it absent", "{\"id\":null}", false, ""},
      {"unknown members are dropped", "{\"identifier\":\"x\",\"nested\":{\"id\":\"y\"}}", false, ""},
      {"the later duplicate wins", "{\"id\":\"first\",\"id\":\"second\"}", true, "second"},
      {"empty text is present", "{\"id\":\"\"}", true, ""},
      {"json null document", "null", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtoServerResponse m;
    Error err = m.UnmarshalJSON(c.json);
    EXPECT_THAT(err, IsOk());
    EXPECT_EQ(m.HasId(), c.has_id);
    EXPECT_EQ(m.GetId(), c.id);
  }
}

TEST(ModelsTest, ReadingRefusesValuesOfTheWrongType) {
  struct Case {
    const char* name;
    std::string json;
    std::string field;  // named in the error text
  };
  const std::vector<Case> cases = {
      {"number for text", "{\"id\":5}", "id"},
      {"text for a number", "{\"attempts\":\"3\"}", "attempts"},
      {"fraction for a 32-bit integer", "{\"attempts\":1.5}", "attempts"},
      {"beyond the 32-bit range", "{\"max_attempts\":2147483648}", "max_attempts"},
      {"below the 32-bit range", "{\"max_attempts\":-2147483649}", "max_attempts"},
      {"array for an object", "{\"payload\":[1]}", "payload"},
      {"text for an object", "{\"payload\":\"{}\"}", "payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtoJob job;
    Error err = job.UnmarshalJSON(c.json);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.message(), HasSubstr(c.field));
  }
}

TEST(ModelsTest, LimitsOfTheIntegerRangeAreAccepted) {
  DtoJob job;
  ASSERT_FALSE(job.UnmarshalJSON("{\"attempts\":2147483647,\"max_attempts\":-2147483648}"));
  EXPECT_EQ(job.GetAttempts(), 2147483647);
  EXPECT_EQ(job.GetMaxAttempts(), -2147483647 - 1);
}

TEST(ModelsTest, AValueThatDoesNotFitStillLetsTheOtherMembersDecode) {
  DtoJob job;
  Error err = job.UnmarshalJSON("{\"attempts\":\"many\",\"id\":\"j1\",\"queue\":\"q\"}");
  EXPECT_TRUE(err);
  EXPECT_EQ(job.GetId(), "j1");
  EXPECT_EQ(job.GetQueue(), "q");
  EXPECT_FALSE(job.HasAttempts());
}

TEST(ModelsTest, MalformedJsonFailsBeforeAnythingIsRead) {
  for (const char* text : {"{\"id\":\"j1\",", "{\"id\":\"j1\"} trailing", "", "[\"id\"]"}) {
    SCOPED_TRACE(text);
    DtoJob job;
    EXPECT_TRUE(job.UnmarshalJSON(text));
    EXPECT_FALSE(job.HasId());
  }
}

TEST(ModelsTest, JobStatusInsideAJob) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // empty: decodes
    bool has_status;
  };
  const std::vector<Case> cases = {
      {"allowed", "{\"status\":\"succeeded\"}", "", true},
      {"null", "{\"status\":null}", "", false},
      {"not allowed", "{\"id\":\"j1\",\"status\":\"paused\"}", "paused is not a valid DtoJobStatus", false},
      {"letter case counts", "{\"status\":\"Queued\"}", "Queued is not a valid DtoJobStatus", false},
      {"empty text is refused", "{\"status\":\"\"}", " is not a valid DtoJobStatus", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtoJob job;
    Error err = job.UnmarshalJSON(c.json);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(job.HasStatus(), c.has_status);
  }
}

TEST(ModelsTest, APageFailsAsAWholeOnOneBadStatus) {
  DtoPageJob page;
  Error err = page.UnmarshalJSON(
      "{\"items\":[{\"id\":\"a\",\"status\":\"queued\"},{\"id\":\"b\",\"status\":\"paused\"}],\"total\":2}");
  EXPECT_EQ(err.message(), "paused is not a valid DtoJobStatus");
}

TEST(ModelsTest, PayloadRoundTripsWithMembersSorted) {
  DtoJob job;
  ASSERT_FALSE(job.UnmarshalJSON("{\"payload\":{\"z\":[1,\"two\",null],\"a\":{\"k\":false}},\"Type\":\"sync\"}"));
  ASSERT_TRUE(job.HasPayload());
  EXPECT_EQ(job.GetPayload().at("z").size(), 3u);
  EXPECT_EQ(job.GetType(), "sync");
  EXPECT_EQ(Json(job), "{\"payload\":{\"a\":{\"k\":false},\"z\":[1,\"two\",null]},\"type\":\"sync\"}");
}

TEST(ModelsTest, JsonIsWrittenStraightAsItsMapFormReads) {
  // MarshalJSON writes from the properties; the text is that of the map form.
  DtoJob job;
  ASSERT_FALSE(job.UnmarshalJSON(R"({"id":"j<1>","attempts":-3,"max_attempts":2147483647,"status":"queued",)"
                                 R"("payload":{"b":[1,18446744073709551615,-0.5," "],"a":{}},"type":"")"
                                 R"(,"last_error":"a & b","run_at":"2024-01-02T03:04:05Z"})"));
  DtoPageJob page;
  page.SetItems({job, DtoJob{}, job});
  page.SetPage(1);
  page.SetTotal(0);
  HandlersMeResponse me;
  me.SetIsAdmin(false);
  me.SetCreatedAt(Timestamp::Parse("2024-05-06T07:08:09.120Z").first);
  me.SetEmails({});
  ModelsOrganization org;
  org.SetName("ÿ");
  me.SetOrganizations({org});
  auto from_map = [](const auto& model) { return internal::EncodeJson(model.ToMap().first); };
  EXPECT_EQ(Json(job), from_map(job));
  EXPECT_EQ(Json(page), from_map(page));
  EXPECT_EQ(Json(me), from_map(me));
  EXPECT_EQ(Json(DtoJob{}), "{}");
  EXPECT_THAT(Json(page), HasSubstr(R"("items":[{"attempts":-3,)"));

  // A time outside what the JSON form can hold fails the whole text.
  Timestamp far = Timestamp::Parse("2024-01-02T03:04:05Z").first;
  far.seconds += std::chrono::years(10000);
  me.SetUpdatedAt(far);
  auto [text, err] = me.MarshalJSON();
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
}

TEST(ModelsTest, EqualityComparesPresenceAndValue) {
  DtoCreateServerRequest a, b;
  EXPECT_EQ(a, b);
  a.SetHostname("");
  EXPECT_NE(a, b);
  b.SetHostname("");
  EXPECT_EQ(a, b);
}

TEST(ModelsTest, NamedConstructorsGiveEmptyModels) {
  EXPECT_EQ(Json(NewDtoCreateLabelRequest()), "{}");
  EXPECT_EQ(Json(NewDtoUpdateLabelRequest()), "{}");
  EXPECT_EQ(Json(NewDtoCreateAnnotationRequest()), "{}");
  EXPECT_EQ(Json(NewDtoUpdateAnnotationRequest()), "{}");
  EXPECT_EQ(Json(NewDtoCreateTaintRequest()), "{}");
  DtoUpdateTaintRequest taint = NewDtoUpdateTaintRequest();
  taint.SetEffect("NoSchedule");
  EXPECT_EQ(Json(taint), "{\"effect\":\"NoSchedule\"}");
}

TEST(ModelsTest, TimestampsAreWrittenInRfc3339AndRefusedOtherwise) {
  ModelsOrganization org;
  ASSERT_FALSE(org.UnmarshalJSON("{\"created_at\":\"2024-01-02T03:04:05.500+01:00\",\"name\":\"n\"}"));
  ASSERT_TRUE(org.HasCreatedAt());
  EXPECT_EQ(Json(org), "{\"created_at\":\"2024-01-02T03:04:05.5+01:00\",\"name\":\"n\"}");

  ModelsOrganization bad;
  EXPECT_TRUE(bad.UnmarshalJSON("{\"created_at\":\"yesterday\"}"));
}

TEST(JobStatusTest, ValidityIsExact) {
  struct Case {
    std::string value;
    bool valid;
  };
  const std::vector<Case> cases = {{"queued", true},   {"running", true},  {"succeeded", true}, {"failed", true},
                                   {"canceled", true}, {"retrying", true}, {"scheduled", true}, {"Queued", false},
                                   {"QUEUED", false},  {"", false},        {"paused", false},   {"queued ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DtoJobStatus(c.value).IsValid(), c.valid);
  }
}

TEST(JobStatusTest, AllowedValuesInTheirOrder) {
  std::vector<std::string> values;
  for (const DtoJobStatus& s : AllowedDtoJobStatusEnumValues) values.push_back(s.value());
  EXPECT_THAT(values, ElementsAre("queued", "running", "succeeded", "failed", "canceled", "retrying", "scheduled"));
}

TEST(JobStatusTest, UnmarshalKeepsThePreviousValueOnFailure) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;
    std::string value_after;
  };
  const std::vector<Case> cases = {
      {"allowed", "\"retrying\"", "", "retrying"},
      {"not allowed", "\"paused\"", "paused is not a valid DtoJobStatus", "queued"},
      {"letter case", "\"Failed\"", "Failed is not a valid DtoJobStatus", "queued"},
      {"number", "5", "json: cannot unmarshal number into Go value of type string", "queued"},
      {"object", "{}", "json: cannot unmarshal object into Go value of type string", "queued"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtoJobStatus s = kDtoJobStatusQueued;
    EXPECT_EQ(s.UnmarshalJSON(c.json).message(), c.error);
    EXPECT_EQ(s.value(), c.value_after);
  }
  DtoJobStatus s = kDtoJobStatusQueued;
  EXPECT_TRUE(s.UnmarshalJSON("\"unterminated"));
  EXPECT_EQ(s, kDtoJobStatusQueued);
}

TEST(JobStatusTest, FromValuePtrAndEncoding) {
  auto [ok, ok_err] = NewDtoJobStatusFromValue("failed");
  EXPECT_FALSE(ok_err);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, kDtoJobStatusFailed);

  auto [bad, bad_err] = NewDtoJobStatusFromValue("Failed");
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad_err.message(),
            "invalid value 'Failed' for DtoJobStatus: valid values are "
            "[queued running succeeded failed canceled retrying scheduled]");

  DtoJobStatus s = kDtoJobStatusScheduled;
  std::shared_ptr<DtoJobStatus> p = s.Ptr();
  s = kDtoJobStatusCanceled;
  EXPECT_EQ(p->value(), "scheduled");

  // Encoding writes the text unchecked.
  DtoJob job;
  job.SetStatus(DtoJobStatus("paused"));
  EXPECT_EQ(Json(job), "{\"status\":\"paused\"}");
}

}  // namespace
}  // namespace zoderavi
