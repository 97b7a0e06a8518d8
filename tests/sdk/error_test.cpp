/*
 * Checks Error as a small value: what empty, plain, transport, canceled and API errors report, and
 * which helper functions answer yes for each. An API failure starts as a GenericOpenAPIError,
 * converts to an Error, and is read back through AsOpenAPI or, for its decoded model, ModelAs.
 * WithMessage and WithStatus hand back a changed error and leave their source as it was. The tests
 * share no state, so they can run in any order.
 */
#include "zoderavi/runtime/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zoderavi {
namespace {

TEST(ErrorTest, NoErrorIsFalseAndEmpty) {
  const Error none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.kind(), Error::Kind::kNone);
  EXPECT_EQ(none.message(), "");
  EXPECT_EQ(none.AsOpenAPI(), nullptr);
  // A text alone does not make a failure: an empty error stays empty.
  EXPECT_FALSE(none.WithMessage("x"));
}

TEST(ErrorTest, KindsCarryTheirTexts) {
  struct Case {
    const char* name;
    Error error;
    Error::Kind kind;
    std::string message;
  };
  // The last row puts a new text on a canceled error. Its kind stays kCanceled, so callers can
  // still branch on the kind after the message was extended.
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
    // AsOpenAPI is null for these because none was built from a GenericOpenAPIError.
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
  // The cast throws when the model holds another type, so this checks the type as well as the
  // value.
  EXPECT_EQ(std::any_cast<std::string>(api->Model()), "not found");

  // Copies share the value; a new text changes the API error's text as well.
  const Error copy = err;
  EXPECT_EQ(copy.AsOpenAPI(), api);
  const Error renamed = err.WithMessage("undefined response type");
  ASSERT_NE(renamed.AsOpenAPI(), nullptr);
  EXPECT_EQ(renamed.AsOpenAPI()->Error(), "undefined response type");
  EXPECT_EQ(renamed.AsOpenAPI()->Body(), "not found");
  // The rename made its own value, so err keeps its first text.
  EXPECT_EQ(err.message(), "404 Not Found");

  const GenericOpenAPIError without_model("", "502 Bad Gateway");
  EXPECT_FALSE(without_model.Model().has_value());
}

TEST(ErrorTest, HelpersAnswerFromKindAndStatus) {
  // The outer Error(...) converts first, as WithStatus is called on an Error. The status is passed
  // as a number beside the text "404 Not Found".
  const Error not_found = Error(GenericOpenAPIError("gone", "404 Not Found", std::string("gone"))).WithStatus(404);
  struct Case {
    const char* name;
    Error error;
    int status;
    // Lists just the helpers that must say yes; the loop below expects no from the others.
    std::vector<bool (*)(const Error&)> true_for;
  };
  // The cut-off body row has the transport kind but status 404, and IsNotFound still holds: status
  // helpers go by the status, not by the kind. Errors that came without an answer report 0.
  const std::vector<Case> cases = {
      {"none", Error(), 0, {}},
      {"not found", not_found, 404, {&IsNotFound}},
      {"bad request", Error(GenericOpenAPIError("", "400 Bad Request")).WithStatus(400), 400, {&IsBadRequest}},
      {"unauthorized", Error(GenericOpenAPIError("", "401 Unauthorized")).WithStatus(401), 401, {&IsUnauthorized}},
      {"forbidden", Error(GenericOpenAPIError("", "403 Forbidden")).WithStatus(403), 403, {&IsForbidden}},
      {"conflict", Error(GenericOpenAPIError("", "409 Conflict")).WithStatus(409), 409, {&IsConflict}},
      {"server error",
       Error(GenericOpenAPIError("", "503 Service Unavailable")).WithStatus(503),
       503,
       {&IsServerError}},
      {"body cut off after a 404", Error::Transport("unexpected EOF").WithStatus(404), 404, {&IsNotFound}},
      {"transport, no answer", Error::Transport("connection refused"), 0, {}},
      {"canceled", Error::Canceled(), 0, {&IsCanceled}},
      {"deadline", Error::DeadlineExceeded(), 0, {&IsDeadlineExceeded}},
      {"stalled", Error::Stalled("the service sent nothing for 60s (stall limit)"), 0, {&IsStalled}},
  };
  // The loop runs over this list, so a new helper must be added here as well as to its row.
  const std::vector<bool (*)(const Error&)> helpers = {
      &IsBadRequest,  &IsUnauthorized, &IsForbidden,        &IsNotFound, &IsConflict,
      &IsServerError, &IsCanceled,     &IsDeadlineExceeded, &IsStalled,
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.StatusCode(), c.status);
    for (std::size_t i = 0; i < helpers.size(); ++i) {
      // A function pointer prints no useful name, so the index marks the helper: 3 is IsNotFound.
      SCOPED_TRACE(i);
      const bool want = std::find(c.true_for.begin(), c.true_for.end(), helpers[i]) != c.true_for.end();
      EXPECT_EQ(helpers[i](c.error), want);
    }
  }
  // A new text keeps the status; no error has none to keep.
  EXPECT_EQ(not_found.WithMessage("x").StatusCode(), 404);
  EXPECT_FALSE(Error().WithStatus(404));
  // An empty error reports status 0, yet asking for 0 does not match it.
  EXPECT_FALSE(IsStatus(Error(), 0));
}

TEST(ErrorTest, ModelAsGivesTheDecodedModelByItsType) {
  const Error err = GenericOpenAPIError("gone", "404 Not Found", std::string("gone"));
  ASSERT_NE(err.ModelAs<std::string>(), nullptr);
  EXPECT_EQ(*err.ModelAs<std::string>(), "gone");
  // A wrong type gives null instead of throwing.
  EXPECT_EQ(err.ModelAs<int>(), nullptr);
  // Equal addresses show that both ways lead to one stored model, not to copies.
  EXPECT_EQ(err.AsOpenAPI()->ModelAs<std::string>(), err.ModelAs<std::string>());
  EXPECT_EQ(Error::Transport("x").ModelAs<std::string>(), nullptr);
  EXPECT_EQ(Error().ModelAs<std::string>(), nullptr);
}

}  // namespace
}  // namespace zoderavi
