// Operations run before main: a program's global object may call the
// library from its constructor, before the library's own statics would exist.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "zoderavi/zoderavi.h"

namespace zoderavi {
namespace {

// Records the request line and answers an empty list.
class RecordingTransport : public HttpTransport {
 public:
  RoundTripResult RoundTrip(HttpRequest request) const override {
    {
      std::lock_guard lock(mu_);
      seen_ = request.method + " " + request.url.RequestURI();
    }
    auto response = std::make_shared<HttpResponse>();
    response->status_code = 200;
    response->status = "200 OK";
    response->headers.Add("Content-Type", "application/json");
    response->body = "[]";
    return {std::move(response), Error()};
  }
  std::string seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::string seen_;
};

struct EarlyCall {
  EarlyCall() : transport(std::make_shared<RecordingTransport>()) {
    auto cfg = NewConfiguration();
    cfg->SetBaseURL("http://zoderavi.invalid/api/v1");
    cfg->HTTPClient = std::make_shared<HttpClient>(transport);
    auto res =
        NewAPIClient(cfg)->ServersAPI.ListServers(Context::Background()).Status("ready").Role("worker").Execute();
    error = res.error.message();
    decoded = res.result.size();
  }
  std::shared_ptr<RecordingTransport> transport;
  std::string error;
  std::size_t decoded = 99;
};

// Constructed before main, and (linked ahead of the library) before the
// library's own files are initialised.
const EarlyCall early_call;

TEST(BeforeMainTest, AnOperationWithQueryParametersRunsFromAGlobalConstructor) {
  EXPECT_EQ(early_call.error, "");
  EXPECT_EQ(early_call.transport->seen(), "GET /api/v1/servers?role=worker&status=ready");
  EXPECT_EQ(early_call.decoded, 0u);
}

}  // namespace
}  // namespace zoderavi
