#include "zoderavi/runtime/error.h"

#include <gtest/gtest.h>

#include <string>

namespace zoderavi {
namespace {

TEST(ErrorTest, NoErrorIsFalseAndEmpty) {
  const Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.kind(), Error::Kind::kNone);
  EXPECT_EQ(none.message(), "");
  EXPECT_EQ(none.AsOpenAPI(), nullptr);
  EXPECT_FALSE(none.WithMessage("x"));
}

TEST(ErrorTest, KindsCarryTheirTexts) {
  struct Case {
    const char* name;
    Error error;
    Error::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"plain", Error::Plain("body is required and must be specified"), Error::Kind::kPlain,
       "body is required and must be specified"},
      {"transport", Error::Transport("connection refused"), Error::Kind::kTransport, "connection refused"},
      {"canceled", Error::Canceled(), Error::Kind::kCanceled, "context canceled"},
      {"deadline", Error::DeadlineExceeded(), Error::Kind::kDeadlineExceeded, "context deadline exceeded"},
      {"renamed", Error::Canceled().WithMessage("Get \"http://h/\": context canceled"), Error::Kind::kCanceled,
       "Get \"http://h/\": context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.error);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.AsOpenAPI(), nullptr);
  }
}

TEST(ErrorTest, ApiErrorKeepsBodyTextAndModel) {
  const Error err = GenericOpenAPIError("not found", "404 Not Found", std::string("not found"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.kind(), Error::Kind::kOpenAPI);
  EXPECT_EQ(err.message(), "404 Not Found");
  const GenericOpenAPIError* api = err.AsOpenAPI();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Error(), "404 Not Found");
  EXPECT_EQ(api->Body(), "not found");
  EXPECT_EQ(std::any_cast<std::string>(api->Model()), "not found");

  // Copies share the value; a new text changes the API error's text as well.
  const Error copy = err;
  EXPECT_EQ(copy.AsOpenAPI(), api);
  const Error renamed = err.WithMessage("undefined response type");
  ASSERT_NE(renamed.AsOpenAPI(), nullptr);
  EXPECT_EQ(renamed.AsOpenAPI()->Error(), "undefined response type");
  EXPECT_EQ(renamed.AsOpenAPI()->Body(), "not found");
  EXPECT_EQ(err.message(), "404 Not Found");

  const GenericOpenAPIError without_model("", "502 Bad Gateway");
  EXPECT_FALSE(without_model.Model().has_value());
}

}  // namespace
}  // namespace zoderavi
