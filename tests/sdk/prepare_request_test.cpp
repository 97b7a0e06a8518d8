// prepareRequest: URL, query, headers and body of the request it builds, and
// the same request as a loopback server receives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/recording_server.h"
#include "tests/support/status_matchers.h"
#include "tests/support/temp_dir.h"
#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/client_core.h"
#include "zoderavi/runtime/configuration.h"
#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::Pair;
using ::testing::StartsWith;
using testsupport::IsOk;

constexpr const char* kBase = "http://127.0.0.1:8080/api/v1";

// Model body shared by the table case and the loopback test. ToMap lists role before hostname,
// while the expected body has hostname first, because a nlohmann::json object keeps its keys
// sorted. The default-constructed Error in the pair stands for success.
struct CreateRequest {
  static constexpr const char* kName = "CreateRequest";
  std::pair<nlohmann::json, Error> ToMap() const {
    return {nlohmann::json{{"role", "worker"}, {"hostname", "h1"}}, {}};
  }
};

// The inputs of one prepareRequest call.
struct Input {
  std::string url = std::string(kBase) + "/servers";
  std::string method = "GET";
  // When absent, Prepare passes a null pointer, which is different from a body that is present but
  // holds an empty string; the latter is one of the failure cases.
  std::optional<RequestBody> body;
  HeaderParams headers;
  QueryParams query;
  FormParams form;
  std::vector<formFile> files;
  // Left default-constructed unless a test sets it. Such a context is not valid, and the table
  // test expects the built request to carry an invalid one too.
  Context ctx;
};

// Passes a pointer into the caller's Input rather than a copy of the body, so the Input has to
// live until the call returns.
std::pair<HttpRequest, Error> Prepare(const APIClientCore& core, const Input& in) {
  return core.prepareRequest(in.ctx, in.url, in.method, in.body ? &*in.body : nullptr, in.headers, in.query, in.form,
                             in.files);
}

using Entries = std::vector<Headers::Entry>;

// Each case changes a default Input and a new Configuration, then compares every part of the built
// request. Inputs are often given out of order on purpose, so that the expected strings pin down
// the sorting.
TEST(PrepareRequestTest, BuildsUrlHeadersAndBody) {
  struct Case {
    const char* name;
    std::function<void(Input&, Configuration&)> setup;
    std::string want_url;
    // Compared as an ordered list, duplicates included. In the expected lists, header parameters
    // come first in ascending order, then the user agent, then the configured default headers.
    Entries want_headers;
    std::optional<std::string> want_body;  // absent: no body at all
    std::string want_method = "GET";
  };
  const std::string ua = kDefaultUserAgent;
  const std::vector<Case> cases = {
      {"plain GET: the URL unchanged and only the user agent",
       [](Input&, Configuration&) {},
       std::string(kBase) + "/servers",
       {{"User-Agent", ua}},
       std::nullopt},
      {"query names in ascending order",
       [](Input& in, Configuration&) {
         // Added as status, then role, but expected as role=worker&status=active, so insertion
         // order must not show in the URL.
         parameterAddToHeaderOrQuery(in.query, "status", ToParamValue("active"));
         parameterAddToHeaderOrQuery(in.query, "role", ToParamValue("worker"));
       },
       std::string(kBase) + "/servers?role=worker&status=active",
       {{"User-Agent", ua}},
       std::nullopt},
      {"space as plus, plus escaped",
       [](Input& in, Configuration&) { parameterAddToHeaderOrQuery(in.query, "q", ToParamValue("a b+c")); },
       std::string(kBase) + "/servers?q=a+b%2Bc",
       {{"User-Agent", ua}},
       std::nullopt},
      {"boolean and integer values",
       [](Input& in, Configuration&) {
         parameterAddToHeaderOrQuery(in.query, "reveal", ToParamValue(false));
         parameterAddToHeaderOrQuery(in.query, "page", ToParamValue(1));
       },
       std::string(kBase) + "/servers?page=1&reveal=false",
       {{"User-Agent", ua}},
       std::nullopt},
      {"the URL's own query merged before the parameters",
       [](Input& in, Configuration&) {
         // Of the four pairs only z=1 and a=2 survive: %zz is not a valid percent escape, and the
         // last pair contains a semicolon. The value already in the URL precedes the parameter of
         // the same name, which gives a=2&a=3, and the sort then moves z to the end.
         in.url = std::string(kBase) + "/servers?z=1&a=2&bad=%zz&semi;colon=1";
         in.query = {{"a", {"3"}}};
       },
       std::string(kBase) + "/servers?a=2&a=3&z=1",
       {{"User-Agent", ua}},
       std::nullopt},
      {"brackets restored in names only",
       [](Input& in, Configuration&) {
         // The map entry becomes the parameter name filter[name], whose brackets appear unescaped
         // in the URL. The value a[b] has to stay a%5Bb%5D, so restoring brackets across the whole
         // query string would break this case.
         parameterAddToHeaderOrQuery(in.query, "filter",
                                     ToParamValue(std::map<std::string, std::string>{{"name", "a[b]"}}));
         in.query["x"] = {"="};
       },
       std::string(kBase) + "/servers?filter[name]=a%5Bb%5D&x=%3D",
       {{"User-Agent", ua}},
       std::nullopt},
      {"host and scheme replaced by the configuration",
       [](Input& in, Configuration& cfg) {
         // Host replaces the host and port together, so 8080 disappears. Path and query are
         // unaffected.
         cfg.Host = "override.test:9443";
         cfg.Scheme = "https";
         in.query = {{"k", {"v"}}};
       },
       "https://override.test:9443/api/v1/servers?k=v",
       {{"User-Agent", ua}},
       std::nullopt},
      {"model body as JSON with the given content type",
       [](Input& in, Configuration&) {
         in.method = "POST";
         // The expected text is compact JSON with sorted keys and one trailing newline, and that
         // newline counts as part of the body.
         in.body = RequestBody::Model(CreateRequest{});
         in.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
       },
       std::string(kBase) + "/servers",
       {{"Accept", "application/json"}, {"Content-Type", "application/json"}, {"User-Agent", ua}},
       "{\"hostname\":\"h1\",\"role\":\"worker\"}\n",
       "POST"},
      {"content type detected for a text body",
       [](Input& in, Configuration&) {
         in.method = "PUT";
         // No Content-Type is given here, so the expected text/plain value has to come from the
         // body itself.
         in.body = RequestBody::String("hello");
       },
       std::string(kBase) + "/servers",
       {{"Content-Type", "text/plain; charset=utf-8"}, {"User-Agent", ua}},
       "hello",
       "PUT"},
      {"header names keep their letter case",
       [](Input& in, Configuration&) {
         in.headers = {{"X-Org-ID", "org-1"}, {"X-API-KEY", "k"}};
       },
       std::string(kBase) + "/servers",
       {{"X-API-KEY", "k"}, {"X-Org-ID", "org-1"}, {"User-Agent", ua}},
       std::nullopt},
      {"default headers come after existing values of the same name",
       [](Input& in, Configuration& cfg) {
         in.headers = {{"X-Org-ID", "from-param"}};
         // Differs from the parameter only in letter case and must neither replace it nor merge
         // with it. Although added before X-Trace, it is expected after it, since uppercase
         // letters sort before lowercase ones in byte order.
         cfg.AddDefaultHeader("x-org-id", "from-default");
         cfg.AddDefaultHeader("X-Trace", "t");
       },
       std::string(kBase) + "/servers",
       {{"X-Org-ID", "from-param"}, {"User-Agent", ua}, {"X-Trace", "t"}, {"x-org-id", "from-default"}},
       std::nullopt},
      {"an empty user agent sends no header",
       [](Input&, Configuration& cfg) { cfg.UserAgent = ""; },
       std::string(kBase) + "/servers",
       {},
       std::nullopt},
      {"a user agent parameter keeps its value and gets the configured one added",
       [](Input& in, Configuration&) {
         in.headers = {{"User-Agent", "custom/2"}};
       },
       std::string(kBase) + "/servers",
       {{"User-Agent", "custom/2"}, {"User-Agent", ua}},
       std::nullopt},
      {"URL-encoded form",
       [](Input& in, Configuration&) {
         in.method = "POST";
         in.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
         // Names are sorted, while the two values of a keep their order: "x y" becomes x+y and "&"
         // becomes %26. Unlike in the query, brackets in form names stay escaped, so c[d] is sent
         // as c%5Bd%5D.
         in.form = {{"b", {"2"}}, {"a", {"x y", "&"}}, {"c[d]", {"1"}}};
       },
       std::string(kBase) + "/servers",
       {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", ua}},
       "a=x+y&a=%26&b=2&c%5Bd%5D=1",
       "POST"},
      {"form parameters without a form content type are not sent",
       [](Input& in, Configuration&) {
         in.form = {{"a", {"1"}}};
       },
       std::string(kBase) + "/servers",
       {{"User-Agent", ua}},
       std::nullopt},
      {"an empty method means GET",
       [](Input& in, Configuration&) { in.method = ""; },
       std::string(kBase) + "/servers",
       {{"User-Agent", ua}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new configuration for each case keeps one case's host, user agent or default headers out
    // of the next. Setup runs before the core is built from it.
    auto cfg = NewConfiguration();
    Input in;
    c.setup(in, *cfg);
    APIClientCore core(cfg);
    auto [req, err] = Prepare(core, in);
    ASSERT_THAT(err, IsOk());
    EXPECT_EQ(req.method, c.want_method);
    EXPECT_EQ(req.url.String(), c.want_url);
    EXPECT_EQ(req.headers.entries(), c.want_headers);
    EXPECT_EQ(req.has_body, c.want_body.has_value());
    // A case without a body also requires the body string to be empty, not just has_body to be
    // false.
    EXPECT_EQ(req.body, c.want_body.value_or(""));
    EXPECT_FALSE(req.ctx.valid());
  }
}

TEST(PrepareRequestTest, FailuresMakeNoRequest) {
  struct Case {
    const char* name;
    std::function<void(Input&)> setup;
    std::string want_error;  // exact, or the prefix when ending in "*"
  };
  // The process id in the name keeps test processes that run at the same time from sharing a path.
  // The string is declared before the table because one setup captures it by reference.
  const std::string missing =
      (std::filesystem::temp_directory_path() / ("prepare_request_missing_" + std::to_string(::getpid()))).string();
  const std::vector<Case> cases = {
      {"an empty string body",
       [](Input& in) {
         in.body = RequestBody::String("");
         in.headers = {{"Content-Type", "application/json"}};
       },
       "invalid body type application/json\n"},
      {"a body together with form files",
       [](Input& in) {
         in.body = RequestBody::String("x");
         // The fields are contents, file name and form name. A file alone is enough for the
         // conflict: no multipart content type is set here.
         in.files = {{"abc", "a.bin", "file"}};
       },
       "Cannot specify postBody and multipart form at the same time."},
      {"a body together with a multipart form",
       [](Input& in) {
         in.body = RequestBody::String("x");
         in.headers = {{"Content-Type", "multipart/form-data"}};
         in.form = {{"a", {"1"}}};
       },
       "Cannot specify postBody and multipart form at the same time."},
      {"a body together with a URL-encoded form",
       [](Input& in) {
         in.body = RequestBody::String("x");
         // The charset parameter shows that the form is recognised by its media type, not by
         // comparing the whole header value.
         in.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
         in.form = {{"a", {"1"}}};
       },
       "Cannot specify postBody and x-www-form-urlencoded form at the same time."},
      {"a form file that cannot be opened",
       [&](Input& in) {
         in.headers = {{"Content-Type", "multipart/form-data"}};
         // The leading @ in the name makes the value a path to open, so the failure carries the
         // system's message for a missing file.
         in.form = {{"@doc", {missing}}};
       },
       "open " + missing + ": No such file or directory"},
      {"a URL that cannot be parsed", [](Input& in) { in.url = "http://127.0.0.1:8080/a b\n"; }, "parse *"},
      {"a method that is not a token", [](Input& in) { in.method = "GE T"; }, "net/http: invalid method \"GE T\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    APIClientCore core(NewConfiguration());
    Input in;
    c.setup(in);
    auto [req, err] = Prepare(core, in);
    ASSERT_TRUE(err);
    if (c.want_error.ends_with("*")) {
      // Drops the star before matching: "parse *" is checked as the prefix "parse ", leaving the
      // rest of the parser's message open.
      EXPECT_THAT(err.message(), StartsWith(c.want_error.substr(0, c.want_error.size() - 1)));
    } else {
      EXPECT_EQ(err.message(), c.want_error);
    }
    // On failure the returned request is an empty one. Most cases leave the input method at GET,
    // so an empty method here means nothing was filled in halfway.
    EXPECT_EQ(req.method, "");
    EXPECT_FALSE(req.has_body);
  }
}

TEST(PrepareRequestTest, AttachesTheContext) {
  APIClientCore core(NewConfiguration());
  auto [ctx, cancel] = Context::Background().WithCancel();
  Input in;
  // The value is added to a context derived from the cancellable one, so a single request can show
  // both that values are found and that cancellation reaches it.
  in.ctx = ctx.WithValue(ContextServerIndex, std::any(3));
  auto [req, err] = Prepare(core, in);
  ASSERT_THAT(err, IsOk());
  ASSERT_TRUE(req.ctx.valid());
  // Value gives a pointer, checked before the next line dereferences it. The any_cast there would
  // throw if the stored type were not int.
  ASSERT_NE(req.ctx.Value(ContextServerIndex), nullptr);
  EXPECT_EQ(std::any_cast<int>(*req.ctx.Value(ContextServerIndex)), 3);
  EXPECT_FALSE(req.ctx.Done());
  // Cancelling only after the request is built shows that it holds a live link to the context, not
  // a snapshot of its state.
  cancel();
  EXPECT_TRUE(req.ctx.Done());
}

TEST(PrepareRequestTest, ServerReceivesExactTargetHeadersAndBody) {
  testsupport::RecordingServer server;
  auto cfg = NewConfiguration();
  APIClientCore core(cfg);
  Input in;
  // The slash and question mark must stay escaped, or the server would see another path segment
  // and an early query. The expected target has a%2Fb%3Fc%20d: a space in a path is %20, whereas
  // in a query it is a plus.
  in.url = server.BaseUrl() + "/api/v1/servers/" + PathEscape("a/b?c d");
  in.method = "PATCH";
  in.body = RequestBody::Model(CreateRequest{});
  in.headers = {{"Content-Type", "application/json"}, {"X-Org-ID", "org-1"}};
  parameterAddToHeaderOrQuery(in.query, "status", ToParamValue("active"));
  parameterAddToHeaderOrQuery(in.query, "role", ToParamValue("worker"));
  auto [req, err] = Prepare(core, in);
  ASSERT_THAT(err, IsOk());

  RoundTripResult result = HttpClient().Do(std::move(req));
  ASSERT_THAT(result, IsOk());
  // Exactly one request also rules out a repeated send, and it has to hold before the last one is
  // read.
  ASSERT_EQ(server.RequestCount(), 1u);
  const testsupport::RecordedRequest got = server.Last();
  EXPECT_EQ(got.method, "PATCH");
  EXPECT_EQ(got.target, "/api/v1/servers/a%2Fb%3Fc%20d?role=worker&status=active");
  EXPECT_EQ(got.body, "{\"hostname\":\"h1\",\"role\":\"worker\"}\n");
  EXPECT_EQ(got.Header("Content-Type"), "application/json");
  // Calculated from the bytes received, 34 for this body including the newline.
  EXPECT_EQ(got.Header("Content-Length"), std::to_string(got.body.size()));
  // Spelled out instead of using kDefaultUserAgent, so that a change to the constant is noticed
  // here.
  EXPECT_EQ(got.Header("User-Agent"), "OpenAPI-Generator/1.0.0/cpp");
  const auto names = got.HeaderNames();
  // The search compares names exactly, so a header sent as x-org-id would fail here.
  EXPECT_NE(std::find(names.begin(), names.end(), "X-Org-ID"), names.end());
  EXPECT_EQ(got.Header("X-Org-ID"), "org-1");
}

// A loopback server that parses multipart bodies and keeps what it read.
class MultipartServer {
 public:
  // The handler fills this by position, so the order of the members matters.
  struct Part {
    std::string name, filename, content_type, content;
  };

  // The handler is registered and the port bound before the listening thread starts, so Url() is
  // right as soon as construction ends. The final loop waits up to 500 times 10 ms, about five
  // seconds, for the server to run.
  MultipartServer() {
    server_.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on a server thread while the test reads through the accessors, so both
      // sides take mu_.
      std::lock_guard<std::mutex> lock(mu_);
      content_type_ = req.get_header_value("Content-Type");
      for (const auto& [key, file] : req.files) parts_.push_back({key, file.filename, file.content_type, file.content});
      res.status = 204;
    });
    server_.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~MultipartServer() {
    // Has to come before the join: listen_after_bind returns only once the server is stopped. The
    // thread uses server_, so it must end before the members are destroyed.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
  std::vector<Part> parts() const {
    // Returns a copy made under the lock, so the caller can go through it while the server is
    // still running.
    std::lock_guard<std::mutex> lock(mu_);
    return parts_;
  }
  std::string content_type() const {
    std::lock_guard<std::mutex> lock(mu_);
    return content_type_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mu_;
  std::vector<Part> parts_;
  std::string content_type_;
};

TEST(PrepareRequestTest, MultipartFormIsParseableByAServer) {
  const testsupport::TempDir files;
  ASSERT_FALSE(files.path().empty());
  const std::string dir = files.path();
  // The CRLF inside the file must come back unchanged, although multipart uses the same bytes to
  // separate its own lines.
  files.Write("report.txt", "line 1\r\nline 2");

  MultipartServer server;
  APIClientCore core(NewConfiguration());
  Input in;
  in.url = server.Url();
  in.method = "POST";
  // Given without a boundary; prepareRequest has to add the one it used in the body, or the server
  // could not split the parts.
  in.headers = {{"Content-Type", "multipart/form-data"}};
  // The path contains /./ and the part is expected to be named just report.txt, so only the last
  // path component is sent. The @ is removed from the part name as well.
  in.form = {{"note", {"hello world"}}, {"@doc", {dir + "/./report.txt"}}};
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // literal at once. Of the three entries only this one is sent: the others have empty contents or
  // an empty file name and are left out.
  in.files = {{std::string("\x00\x01\x02", 3), "nested/dir/blob.bin", "blob"},
              {"", "empty.bin", "skipped"},
              {"no name", "", "skipped_too"}};
  auto [req, err] = Prepare(core, in);
  ASSERT_THAT(err, IsOk());
  EXPECT_TRUE(req.has_body);
  // The pattern must match the whole value, so the boundary is exactly 60 lowercase hex digits
  // with nothing after it.
  EXPECT_THAT(req.headers.Get("Content-Type"), MatchesRegex("multipart/form-data; boundary=[0-9a-f]{60}"));

  RoundTripResult result = HttpClient().Do(std::move(req));
  ASSERT_THAT(result, IsOk());
  ASSERT_NE(result.response, nullptr);
  EXPECT_EQ(result.response->status_code, 204);
  EXPECT_THAT(server.content_type(), StartsWith("multipart/form-data; boundary="));

  std::map<std::string, MultipartServer::Part> by_name;
  for (const auto& part : server.parts()) by_name[part.name] = part;
  // Three names are left, note, doc and blob, which confirms that both skipped entries stayed out.
  // The check comes before the lookups below because operator[] would add a missing name.
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name["note"].content, "hello world");
  // An empty file name is what marks this part as a plain field rather than a file.
  EXPECT_EQ(by_name["note"].filename, "");
  EXPECT_EQ(by_name["doc"].filename, "report.txt");
  EXPECT_EQ(by_name["doc"].content, "line 1\r\nline 2");
  // The type stays generic even for a .txt file; it is not derived from the extension or the
  // contents.
  EXPECT_EQ(by_name["doc"].content_type, "application/octet-stream");
  EXPECT_EQ(by_name["blob"].filename, "blob.bin");
  EXPECT_EQ(by_name["blob"].content, std::string("\x00\x01\x02", 3));
}

}  // namespace
}  // namespace zoderavi::internal
