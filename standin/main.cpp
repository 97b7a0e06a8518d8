// zoderavi-standin: the stand-in service on loopback. It accepts the
// credentials found in the same environment variables the provider reads.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <httplib.h>

#include "standin/faults.h"
#include "standin/service.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string faults_file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-port=", 0) == 0 || arg.rfind("--port=", 0) == 0) {
      port = std::atoi(arg.substr(arg.find('=') + 1).c_str());
    } else if (arg.rfind("-host=", 0) == 0 || arg.rfind("--host=", 0) == 0) {
      host = arg.substr(arg.find('=') + 1);
    } else if (arg.rfind("-test-faults=", 0) == 0 || arg.rfind("--test-faults=", 0) == 0) {
      faults_file = arg.substr(arg.find('=') + 1);
    } else {
      std::cerr << "usage: zoderavi-standin [-host=127.0.0.1] [-port=8080] [-test-faults=FILE]\n"
                   "Credentials come from ZODERAVI_TOKEN, ZODERAVI_API_KEY, ZODERAVI_ORG_KEY and\n"
                   "ZODERAVI_ORG_SECRET; the organisation from ZODERAVI_ORG_ID.\n"
                   "-test-faults=FILE alters answers by the rules in FILE (for tests only).\n";
      return 2;
    }
  }

  standin::Credentials creds{Env("ZODERAVI_TOKEN"), Env("ZODERAVI_API_KEY"), Env("ZODERAVI_ORG_KEY"),
                             Env("ZODERAVI_ORG_SECRET"), Env("ZODERAVI_ORG_ID")};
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
  standin::Service service(creds);
  service.Register(server);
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
  int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::cerr << "zoderavi-standin: cannot listen on " << host << ":" << port << "\n";
    return 1;
  }
  std::fprintf(stderr, "zoderavi-standin: listening on http://%s:%d/api/v1\n", host.c_str(), bound);
  server.listen_after_bind();
  return 0;
}
