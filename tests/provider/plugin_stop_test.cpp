// The real plugin binary leaves no socket file behind, however serving ends:
// a shutdown by the host, SIGTERM or SIGHUP, and SIGINT in debug mode.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/protocol_driver.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Binary() {
  const char* b = std::getenv("ZODERAVI_PROVIDER_BINARY");
  return b == nullptr ? std::string() : std::string(b);
}

// A folder of its own for the plugin's socket, removed with what is left in it.
class SocketDir {
 public:
  SocketDir() {
    std::string templ = (fs::temp_directory_path() / "plugin-stop-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~SocketDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::string path_;
};

TEST(PluginStopTest, NoSocketFileIsLeftWhenServingEnds) {
  struct Case {
    const char* name;
    int signal;  // 0: the host's controller Shutdown
  };
  const std::vector<Case> cases = {{"host shutdown", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SocketDir dir;
    ASSERT_FALSE(dir.path().empty());
    testsupport::DriverOptions options;
    options.env = {{"PLUGIN_UNIX_SOCKET_DIR", dir.path()}};
    std::string error;
    auto driver = testsupport::ProtocolDriver::Start(Binary(), options, &error);
    ASSERT_NE(driver, nullptr) << error;
    ASSERT_EQ(driver->handshake().network, "unix");
    const std::string socket = driver->handshake().address;
    EXPECT_EQ(fs::path(socket).parent_path(), fs::path(dir.path()));
    EXPECT_TRUE(fs::is_socket(socket));

    if (c.signal == 0) {
      EXPECT_TRUE(driver->Shutdown());
    } else {
      driver->process().Signal(c.signal);
    }
    EXPECT_EQ(driver->process().WaitExit(5000ms), 0) << driver->process().Stderr();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_TRUE(dir.Entries().empty());
  }
}

TEST(PluginStopTest, DebugModeRemovesItsSocketOnInterruptAndTerminate) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    SocketDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string error;
    auto process =
        testsupport::PluginProcess::Start(Binary(), {"-debug"}, {{"PLUGIN_UNIX_SOCKET_DIR", dir.path()}}, &error);
    ASSERT_NE(process, nullptr) << error;
    std::optional<std::string> line;
    std::string socket;
    // The reattach line names the socket: ..."Addr":{"Network":"unix","String":"/dir/pluginN"}...
    while ((line = process->ReadStdoutLine(10000ms))) {
      const auto at = line->find(dir.path());
      if (at == std::string::npos) continue;
      socket = line->substr(at, line->find('"', at) - at);
      break;
    }
    ASSERT_FALSE(socket.empty()) << process->Stdout() << process->Stderr();
    EXPECT_TRUE(fs::is_socket(socket));
    process->Signal(sig);
    EXPECT_EQ(process->WaitExit(5000ms), 0) << process->Stderr();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_TRUE(dir.Entries().empty());
  }
}

}  // namespace
