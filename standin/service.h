// An in-memory stand-in for the Zoderavi service, so that the provider can run
// on a laptop and in acceptance tests: the organisation-scoped areas (servers,
// SSH keys, labels, annotations, taints) and the health check.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace standin {

// The credentials the stand-in accepts; empty fields accept nothing.
struct Credentials {
  std::string bearer;
  std::string api_key;
  std::string org_key;
  std::string org_secret;
  std::string org_id;  // the one organisation
};

class Service {
 public:
  explicit Service(Credentials credentials);
  // Registers the routes under "/api/v1".
  void Register(httplib::Server& server);

 private:
  struct Collection {
    std::vector<nlohmann::json> items;  // in creation order
  };

  // Checks credentials and organisation; fills an error answer and returns
  // false when the request may not go on.
  bool Authorize(const httplib::Request& req, httplib::Response& res) const;
  // A handler that runs under the lock once the request is authorised.
  template <class Fn>
  auto Guarded(Fn fn) {
    return [this, fn](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      if (Authorize(req, res)) fn(req, res);
    };
  }

  void ListServers(const httplib::Request& req, httplib::Response& res);
  void CreateServer(const httplib::Request& req, httplib::Response& res);
  void UpdateServer(const httplib::Request& req, httplib::Response& res);
  void ListSsh(const httplib::Request& req, httplib::Response& res);
  void CreateSsh(const httplib::Request& req, httplib::Response& res);
  void GetSsh(const httplib::Request& req, httplib::Response& res);
  void DownloadSsh(const httplib::Request& req, httplib::Response& res);
  void RegisterKeyValue(httplib::Server& server, const std::string& kind, bool with_effect);
  void RegisterGetDelete(httplib::Server& server, const std::string& kind, bool with_get);

  // Validates a server record as the service does; empty on success.
  std::string ValidateServer(const nlohmann::json& server) const;
  nlohmann::json* Find(Collection& c, const std::string& id);

  Credentials credentials_;
  mutable std::mutex mu_;
  std::map<std::string, Collection> collections_;    // by kind
  std::map<std::string, std::string> private_keys_;  // SSH key id -> PEM
};

}  // namespace standin
