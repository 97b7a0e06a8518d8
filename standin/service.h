// An in-memory stand-in for the Zoderavi service, so that the provider can run
// on a laptop and in acceptance tests: the organisation-scoped areas (servers,
// SSH keys, labels, annotations, taints) and the health check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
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

// The largest request body the stand-in takes; bigger ones are refused with
// 413 from their Content-Length, before a byte of them is read.
inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

class Service {
 public:
  explicit Service(Credentials credentials);
  // Registers the routes under "/api/v1", and the check that every request
  // under it passes before its body is read (see Admit).
  void Register(httplib::Server& server);

 private:
  // The objects of one kind in creation order, found by id without a scan.
  class Collection {
   public:
    void Add(nlohmann::json item);  // with its "id" set
    nlohmann::json* Find(const std::string& id);
    bool Erase(const std::string& id);
    // In creation order (by creation number).
    const std::map<std::uint64_t, nlohmann::json>& items() const { return items_; }

   private:
    std::map<std::uint64_t, nlohmann::json> items_;
    std::unordered_map<std::string, std::uint64_t> by_id_;
    std::uint64_t next_ = 0;
  };

  // Runs on the request head alone, before any body is read: credentials
  // (401), the organisation header (400 when repeated, 403 for another
  // organisation) and the body's size (411 without a Content-Length, 413 over
  // kMaxBodyBytes). Fills the error answer and returns false when the request
  // may not go on.
  bool Admit(const httplib::Request& req, httplib::Response& res) const;
  bool Authorize(const httplib::Request& req, httplib::Response& res) const;
  // A handler that runs under the lock; Admit has let the request in.
  template <class Fn>
  auto Guarded(Fn fn) {
    return [this, fn](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      fn(req, res);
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

  Credentials credentials_;
  mutable std::mutex mu_;
  std::map<std::string, Collection> collections_;    // by kind
  std::map<std::string, std::string> private_keys_;  // SSH key id -> PEM
};

}  // namespace standin
