// zoderavi-standin: the stand-in service on loopback. It accepts the
// credentials found in the same environment variables the provider reads;
// with -dev it makes up those that are missing and prints them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <httplib.h>

#include "standin/dev_credentials.h"
#include "standin/faults.h"
#include "standin/server_setup.h"
#include "standin/service.h"

namespace {

// An unset variable and an empty one both come back as "", since a std::string must not be built
// from a null pointer.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Only the owner may read the file: it holds credentials.
bool WriteEnvFile(const std::string& path, const std::string& text) {
  // The mode given here counts only when the file is created. One that already exists keeps its
  // old mode, so fchmod narrows it before the first byte is written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    // write may take only part of the text, so the loop goes on from what is done; zero or an
    // error ends it as a failure.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // close stands first so that the descriptor is released even after a failed write, and its own
  // error counts as failure too.
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string faults_file;
  bool dev = false;
  std::string env_file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // rfind with position 0 tests for a prefix. The value starts after the first "=", so a path
    // may itself contain one.
    if (arg.rfind("-port=", 0) == 0 || arg.rfind("--port=", 0) == 0) {
      port = std::atoi(arg.substr(arg.find('=') + 1).c_str());
    } else if (arg.rfind("-host=", 0) == 0 || arg.rfind("--host=", 0) == 0) {
      host = arg.substr(arg.find('=') + 1);
    } else if (arg.rfind("-test-faults=", 0) == 0 || arg.rfind("--test-faults=", 0) == 0) {
      faults_file = arg.substr(arg.find('=') + 1);
    } else if (arg == "-dev" || arg == "--dev") {
      dev = true;
    } else if (arg.rfind("-env-file=", 0) == 0 || arg.rfind("--env-file=", 0) == 0) {
      env_file = arg.substr(arg.find('=') + 1);
    } else {
      std::cerr
          << "usage: zoderavi-standin [-host=127.0.0.1] [-port=8080] [-dev] [-env-file=PATH] [-test-faults=FILE]\n"
             "Credentials come from ZODERAVI_TOKEN, ZODERAVI_API_KEY, ZODERAVI_ORG_KEY and\n"
             "ZODERAVI_ORG_SECRET; the organisation from ZODERAVI_ORG_ID.\n"
             "  -dev              make up a token and an organisation where none is set, and print\n"
             "                    the address and the credentials to use on standard output\n"
             "  -env-file=PATH    write the address and every accepted credential as shell\n"
             "                    export lines to PATH (readable by its owner only)\n"
             "  -port=0           any free port\n"
             "  -test-faults=FILE alter answers by the rules in FILE (for tests only)\n";
      return 2;
    }
  }

  standin::Credentials creds{Env("ZODERAVI_TOKEN"), Env("ZODERAVI_API_KEY"), Env("ZODERAVI_ORG_KEY"),
                             Env("ZODERAVI_ORG_SECRET"), Env("ZODERAVI_ORG_ID")};
  standin::Generated generated;
  // Must come before the checks below, which would otherwise turn away a -dev run that has no
  // credentials set.
  if (dev) generated = standin::FillMissing(creds);
  // The organisation key and secret count only as a pair; one without the other is as good as
  // none.
  if (creds.bearer.empty() && creds.api_key.empty() && (creds.org_key.empty() || creds.org_secret.empty())) {
    std::cerr << "zoderavi-standin: set ZODERAVI_TOKEN, ZODERAVI_API_KEY, or ZODERAVI_ORG_KEY and "
                 "ZODERAVI_ORG_SECRET: the stand-in accepts only the credentials you give it\n";
    return 2;
  }
  if (creds.org_id.empty()) {
    std::cerr << "zoderavi-standin: set ZODERAVI_ORG_ID to the organisation's UUID\n";
    return 2;
  }

  httplib::Server server;
  // Socket options take effect when the socket is created, so this has to precede the bind.
  standin::SetUpServer(server);
  standin::Service service(creds);
  service.Register(server);
  // Held here until main returns, because the handler it installs refers back to it while the
  // server runs.
  std::unique_ptr<standin::Faults> faults;
  if (!faults_file.empty()) {
    faults = std::make_unique<standin::Faults>(faults_file);
    faults->Install(server);
    std::fprintf(stderr, "zoderavi-standin: test faults from %s: answers may be altered\n", faults_file.c_str());
  }
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // Method, path and status only: headers carry credentials.
    std::fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
  // Port 0 lets the system choose, and the call returns the port it got. Both ways end in a real
  // port or a negative number.
  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::cerr << "zoderavi-standin: cannot listen on " << host << ":" << port
              << " (is another program listening there?)\n";
    return 1;
  }
  // Built from the bound port, not the requested one, which may be 0.
  const std::string addr = "http://" + host + ":" + std::to_string(bound) + "/api/v1";
  // Written only now because the export lines need the final address, and before the listening
  // message, so whoever waits for that message finds the file complete.
  if (!env_file.empty() && !WriteEnvFile(env_file, standin::ExportLines(addr, creds))) {
    std::cerr << "zoderavi-standin: cannot write " << env_file << "\n";
    return 1;
  }
  std::fprintf(stderr, "zoderavi-standin: listening on %s\n", addr.c_str());
  if (dev) {
    std::fputs(standin::DevBanner(addr, creds, generated).c_str(), stdout);
    // Standard output into a pipe or file is buffered, and the next call blocks; without the flush
    // a reader would not see the banner while the server runs.
    std::fflush(stdout);
  }
  server.listen_after_bind();
  return 0;
}
