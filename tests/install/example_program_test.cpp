// Runs the example program against a loopback server, the way a user would:
// address and token from the environment, servers listed, health checked, and
// failures printed as the library reports them.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/recording_server.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::RecordedRequest;
using testsupport::RecordingServer;
using testsupport::ScriptedResponse;

struct ProgramRun {
  // Stays -1 when the pipe cannot be opened or the program is ended by a signal, so it never
  // passes for a real exit status.
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Sets both variables in the test process itself, and the child inherits them. They stay set
// afterwards, so each run overwrites both, even with an empty token, and sees nothing from an
// earlier test.
ProgramRun RunExample(const std::string& addr, const std::string& token) {
  ::setenv("ZODERAVI_ADDR", addr.c_str(), 1);
  ::setenv("ZODERAVI_TOKEN", token.c_str(), 1);
  ProgramRun run;
  // The example's path is joined to its neighbours as a string literal, so the macro must expand
  // to one. popen reads standard output alone, hence the redirection, and timeout stops a program
  // that hangs.
  FILE* pipe = ::popen("timeout 60 " ZODERAVI_SDK_EXAMPLE " 2>&1", "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  // pclose yields a wait status rather than an exit code, so it has to be decoded. The output is
  // read to its end first, so the child cannot block on a full pipe.
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};

TEST(ExampleProgram, ListsServersAndChecksHealthWithTheBearerToken) {
  RecordingServer server;
  server.SetHandler([](const RecordedRequest& req) -> ScriptedResponse {
    if (req.target == "/api/v1/servers") {
      return {200, kJson, R"([{"id":"s1","hostname":"web-1","role":"worker","status":"ready"},{"id":"s2"}])"};
    }
    if (req.target == "/api/v1/healthz") return {200, kJson, R"({"status":"ok"})"};
    return {404, {}, ""};
  });
  ProgramRun run = RunExample(server.BaseUrl() + "/api/v1", "t0k3n");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The second server has only an id. Its three absent fields print as empty text with their
  // two-space separators kept, which gives six spaces after s2.
  EXPECT_EQ(run.output, "2 server(s)\n  s1  web-1  worker  ready\n  s2      \nhealth: ok\n");
  const std::vector<RecordedRequest> requests = server.Requests();
  // Stops here on a wrong count, because the lines below index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer t0k3n");
  // The health check is public: the library adds no credential to it.
  EXPECT_FALSE(requests[1].HasHeader("Authorization"));
}

TEST(ExampleProgram, PrintsErrorsAsTheLibraryReportsThemAndFails) {
  RecordingServer server;
  server.SetHandler([](const RecordedRequest& req) -> ScriptedResponse {
    // Only the listing fails. The health answer still has to appear in the output, so the program
    // must go on after the first failure and yet exit with 1.
    if (req.target == "/api/v1/servers") return {403, {{"Content-Type", "text/plain"}}, "organisation required"};
    return {200, kJson, R"({"status":"degraded"})"};
  });
  ProgramRun run = RunExample(server.BaseUrl() + "/api/v1", "s3cret-token");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("List servers failed: 403 Forbidden\n  status: 403 Forbidden\n"
                                    "  body: organisation required\n"));
  EXPECT_THAT(run.output, HasSubstr("health: degraded\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("s3cret-token")));
}

TEST(ExampleProgram, ReportsAServiceThatCannotBeReached) {
  int port = 0;
  {
    // The inner scope ends before the program runs, so the server is gone by then and only its
    // port number is kept.
    RecordingServer closed;  // a loopback port that nobody listens on once it stops
    port = closed.Port();
  }
  ProgramRun run = RunExample("http://127.0.0.1:" + std::to_string(port) + "/api/v1", "");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("List servers failed: "));
  EXPECT_THAT(run.output, HasSubstr("Health check failed: "));
}

}  // namespace
