/*
 * Serves a small JSON API over HTTP from memory. Register puts a pre-routing check in front of the
 * versioned paths, so Admit settles credentials and size before a handler is chosen. The handlers
 * that touch data are wrapped by Guarded and hold one mutex from start to end, so they may keep
 * pointers into collections_, but must not call another guarded handler: the mutex is not
 * recursive. A write parses the body, copies listed fields to a scratch record, validates that,
 * and only then stores it. Private keys are held in a map of their own, beside the records.
 */
#include "standin/service.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <re2/re2.h>

#include "standin/ssh_keygen.h"

namespace standin {
namespace {

using nlohmann::json;

const char* const kBase = "/api/v1";

// Makes a random (version 4) UUID. The masks fix the version and variant bits: a random b[6] of
// 0xab becomes 0x4b and a b[8] of 0xff becomes 0xbf. Without them an SSH key's id could fail
// UuidPattern, and no server could then name that key.
std::string NewUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) std::abort();  // no randomness: nothing safe to hand out
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 dashes and the closing NUL make 37.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// UTC in whole seconds, so two changes within the same second carry the same time.
std::string Now() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// An empty `want` means the credential is not configured and matches nothing, not even an empty
// header. Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides; its running time does not depend on where they differ.
bool SecretEquals(const std::string& got, const std::string& want) {
  return !want.empty() && got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

void Text(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "text/plain; charset=utf-8");
}

void Json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

// The `false` makes the parser return a discarded value instead of throwing. On nullopt the 400
// answer is already filled in, so callers just return. An empty body or a top-level array is
// refused too.
std::optional<json> ParseObject(const httplib::Request& req, httplib::Response& res) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    Text(res, 400, "invalid JSON body");
    return std::nullopt;
  }
  return body;
}

// Copies the string members of `from` that are listed in `keys`; anything that
// is not a string is refused.
bool CopyStrings(const json& from, json& to, const std::vector<const char*>& keys, std::string& error) {
  // A failure can leave `to` partly filled, so callers pass a scratch record and drop it on error.
  for (const char* k : keys) {
    auto it = from.find(k);
    // Null counts as absent and leaves `to` as it was, while "" is copied. In a PATCH,
    // {"public_ip_address": null} therefore keeps the old address and {"public_ip_address": ""}
    // blanks it.
    if (it == from.end() || it->is_null()) continue;
    if (!it->is_string()) {
      error = std::string(k) + " must be a string";
      return false;
    }
    to[k] = *it;
  }
  return true;
}

// The only members taken from a request body for a server. Others, such as "id" or "created_at",
// are ignored without an error.
const std::vector<const char*> kServerFields = {
    "hostname", "private_ip_address", "public_ip_address", "role", "ssh_key_id", "ssh_user", "status"};

// A missing member, a null and a value of another type all read as "", so callers test for empty
// alone.
std::string Str(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a plain char above 0x7f
  // can be; hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Identifiers are UUIDs, which name the same object in either letter case.
bool SameId(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A refused request's body stays unread: the connection is not reused.
void Refuse(httplib::Response& res, int status, const std::string& body) {
  Text(res, status, body);
  res.set_header("Connection", "close");
}

// Compiled once, on first use, and then shared; matching does not change the pattern. Both letter
// cases pass, but the version digit must be 1 to 5 and the variant digit 8, 9, a or b.
const re2::RE2& UuidPattern() {
  static const re2::RE2 rx(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-5][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$");
  return rx;
}

}  // namespace

Service::Service(Credentials credentials) : credentials_(std::move(credentials)) {}

// Credentials come first, so a caller without them gets 401 whatever its size headers say. A
// request with neither size header passes, as a plain GET does. No lock is taken here: only
// credentials_ is read, and it is set once in the constructor.
bool Service::Admit(const httplib::Request& req, httplib::Response& res) const {
  if (!Authorize(req, res)) return false;
  if (req.has_header("Transfer-Encoding")) {
    // Without a length the size limit could only be found by reading.
    Refuse(res, 411, "a request body needs a Content-Length");
    return false;
  }
  if (req.has_header("Content-Length")) {
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The whole text must be one number. "12abc" stops at the "a" and fails the end check, "-1"
    // and "" do not parse, and a value beyond 64 bits sets ec. A repeated header is refused, since
    // only one of its values was read.
    if (ec != std::errc() || end != text.data() + text.size() || req.get_header_value_count("Content-Length") != 1) {
      Refuse(res, 400, "invalid Content-Length");
      return false;
    }
    // The limit itself is allowed: 1048576 passes and 1048577 gets 413.
    if (length > kMaxBodyBytes) {
      Refuse(res, 413, "request body too large: at most " + std::to_string(kMaxBodyBytes) + " bytes");
      return false;
    }
  }
  return true;
}

bool Service::Authorize(const httplib::Request& req, httplib::Response& res) const {
  const std::string auth = req.get_header_value("Authorization");
  // The bearer needs its own empty check: "Bearer " plus an empty token is not empty, so
  // SecretEquals alone would accept a header of just "Bearer ".
  const bool bearer_ok = !credentials_.bearer.empty() && SecretEquals(auth, "Bearer " + credentials_.bearer);
  const bool key_ok = SecretEquals(req.get_header_value("X-API-KEY"), credentials_.api_key);
  const bool org_ok = SecretEquals(req.get_header_value("X-ORG-KEY"), credentials_.org_key) &&
                      SecretEquals(req.get_header_value("X-ORG-SECRET"), credentials_.org_secret);
  // One valid credential is enough, even beside a wrong one of another sort. The organisation key
  // counts only together with its secret.
  if (!bearer_ok && !key_ok && !org_ok) {
    Refuse(res, 401, "unauthorized");
    return false;
  }
  // An organisation key implies its organisation; users name it, and the one
  // organisation here is the only one they belong to. Two names are refused
  // rather than one of them picked.
  if (req.get_header_value_count("X-Org-ID") > 1) {
    Refuse(res, 400, "X-Org-ID given more than once");
    return false;
  }
  const std::string org = req.get_header_value("X-Org-ID");
  // A missing or empty X-Org-ID passes, as there is just one organisation to mean.
  if (!org.empty() && !SameId(org, credentials_.org_id)) {
    Refuse(res, 403, "forbidden");
    return false;
  }
  return true;
}

// The item needs a fresh, unique "id": on a duplicate, emplace would keep the old index entry and
// the new item could not be found. The id is read before the item is moved from. Numbers are not
// reused after Erase, which keeps items_ in creation order.
void Service::Collection::Add(json item) {
  const std::uint64_t n = next_++;
  by_id_.emplace(Str(item, "id"), n);
  items_.emplace(n, std::move(item));
}

// The pointer leads into a std::map node, so adding or erasing other items leaves it valid;
// erasing this one does not. Use it only while the lock is held.
json* Service::Collection::Find(const std::string& id) {
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &items_.at(it->second);
}

bool Service::Collection::Erase(const std::string& id) {
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  // The index entry goes last, because the number is read through `it`, which erasing the entry
  // would invalidate.
  items_.erase(it->second);
  by_id_.erase(it);
  return true;
}

// Returns the first problem found. It expects the complete record, not just the changed fields,
// because some rules span fields: a PATCH of {"role": "bastion"} fails when the stored server has
// no public address.
std::string Service::ValidateServer(const json& s) const {
  for (const char* k : {"hostname", "private_ip_address", "role", "ssh_key_id", "ssh_user"}) {
    if (Str(s, k).empty()) return std::string(k) + " is required";
  }
  const std::string status = Str(s, "status");
  if (status != "pending" && status != "provisioning" && status != "ready" && status != "failed") {
    return "status must be one of pending, provisioning, ready, failed";
  }
  if (Str(s, "role") == "bastion" && Str(s, "public_ip_address").empty()) {
    return "public_ip_address is required for role bastion";
  }
  const std::string key = Str(s, "ssh_key_id");
  if (!RE2::FullMatch(key, UuidPattern())) return "ssh_key_id must be a UUID";
  // find instead of [], which would insert a missing kind and cannot be used in a const method.
  auto it = collections_.find("ssh");
  bool known = false;
  if (it != collections_.end()) {
    // Scans with SameId, so a key id written in the other letter case is still recognised; the
    // exact index in by_id_ would miss it.
    for (const auto& [n, k] : it->second.items()) known = known || SameId(Str(k, "id"), key);
  }
  if (!known) return "ssh_key_id does not name an SSH key of this organization";
  return {};
}

void Service::ListServers(const httplib::Request& req, httplib::Response& res) {
  json out = json::array();
  const std::string status = req.get_param_value("status");
  const std::string role = req.get_param_value("role");
  for (const auto& [n, s] : collections_["servers"].items()) {
    // A filter applies when its parameter is present, even if empty: "?role=" asks for an empty
    // role, which ValidateServer does not let in, so the list comes back empty.
    if (req.has_param("status") && Str(s, "status") != status) continue;
    if (req.has_param("role") && Str(s, "role") != role) continue;
    out.push_back(s);
  }
  Json(res, 200, out);
}

void Service::CreateServer(const httplib::Request& req, httplib::Response& res) {
  auto body = ParseObject(req, res);
  if (!body) return;
  json s = json::object();
  std::string error;
  if (!CopyStrings(*body, s, kServerFields, error)) {
    Text(res, 400, error);
    return;
  }
  // The default goes in before validation, which would refuse an empty status.
  if (Str(s, "status").empty()) s["status"] = "pending";
  if (error = ValidateServer(s); !error.empty()) {
    Text(res, 400, error);
    return;
  }
  // Set after the copy and from here alone, so a client cannot choose them. The id must be in
  // place before Add, which indexes by it.
  s["id"] = NewUUID();
  s["organization_id"] = credentials_.org_id;
  s["created_at"] = s["updated_at"] = Now();
  collections_["servers"].Add(s);
  Json(res, 201, s);
}

void Service::UpdateServer(const httplib::Request& req, httplib::Response& res) {
  json* s = collections_["servers"].Find(req.matches[1]);
  if (s == nullptr) {
    Text(res, 404, "not found");
    return;
  }
  auto body = ParseObject(req, res);
  if (!body) return;
  // Changes are made on a copy, so a refused PATCH leaves the stored server as it was.
  json next = *s;
  std::string error;
  if (!CopyStrings(*body, next, kServerFields, error)) {
    Text(res, 400, error);
    return;
  }
  // An empty status asks for no change, as on create it asks for the default.
  if (Str(next, "status").empty()) next["status"] = (*s)["status"];
  // Checks the merged record, so a PATCH of the hostname alone still needs the stored ssh_key_id
  // to name an existing key.
  if (error = ValidateServer(next); !error.empty()) {
    Text(res, 400, error);
    return;
  }
  next["updated_at"] = Now();
  *s = next;
  Json(res, 200, *s);
}

void Service::ListSsh(const httplib::Request&, httplib::Response& res) {
  json out = json::array();
  for (const auto& [n, k] : collections_["ssh"].items()) out.push_back(k);
  Json(res, 200, out);
}

void Service::CreateSsh(const httplib::Request& req, httplib::Response& res) {
  auto body = ParseObject(req, res);
  if (!body) return;
  json k = json::object();
  std::string error;
  // Of these only the name ends up in the record, as "" when not given; type and comment just feed
  // the key generation.
  if (!CopyStrings(*body, k, {"name", "comment", "type"}, error)) {
    Text(res, 400, error);
    return;
  }
  std::string type = Str(k, "type").empty() ? "rsa" : Str(k, "type");
  int bits = 2048;
  // Absent or null keeps 2048. A number with a fraction part, even 2048.0, is not an integer to
  // the parser and is refused.
  if (auto it = body->find("bits"); it != body->end() && !it->is_null()) {
    if (!it->is_number_integer()) {
      Text(res, 400, "bits must be a whole number");
      return;
    }
    // Read wide and checked, so that 4294969344 is refused rather than taken as 2048.
    const bool fits = it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::numeric_limits<int>::max()
                                               : it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                                     it->get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) {
      Text(res, 400, "bits is out of range");
      return;
    }
    bits = static_cast<int>(it->get<std::int64_t>());
  }
  // Runs under the lock, so other guarded requests wait while the key is made. A type or size it
  // turns down comes back as a 400 with its message.
  auto pair = GenerateKeyPair(type, bits, Str(k, "comment"), error);
  if (!pair) {
    Text(res, 400, error);
    return;
  }
  json key = {{"id", NewUUID()},
              {"name", Str(k, "name")},
              {"organization_id", credentials_.org_id},
              {"public_key", pair->public_key},
              {"fingerprint", pair->fingerprint}};
  key["created_at"] = key["updated_at"] = Now();
  // The PEM is kept out of the record, so neither this answer nor ListSsh contains it. GetSsh and
  // DownloadSsh look it up by the same id.
  private_keys_[key["id"]] = pair->private_pem;
  collections_["ssh"].Add(key);
  Json(res, 201, key);
}

void Service::GetSsh(const httplib::Request& req, httplib::Response& res) {
  json* k = collections_["ssh"].Find(req.matches[1]);
  if (k == nullptr) {
    Text(res, 404, "not found");
    return;
  }
  // A copy, because adding private_key to the stored record would make later lists show it.
  json out = *k;
  // Only the exact text "true" reveals the key; "1" or "True" leaves it out without an error.
  if (req.get_param_value("reveal") == "true") out["private_key"] = private_keys_[req.matches[1]];
  Json(res, 200, out);
}

void Service::DownloadSsh(const httplib::Request& req, httplib::Response& res) {
  json* k = collections_["ssh"].Find(req.matches[1]);
  if (k == nullptr) {
    Text(res, 404, "not found");
    return;
  }
  const std::string part = req.get_param_value("part");
  if (part == "public") {
    Text(res, 200, Str(*k, "public_key") + "\n");
  } else if (part == "private") {
    Text(res, 200, private_keys_[req.matches[1]]);
  } else {
    // Reached for a missing part as well. An unknown key has already had its 404 by then.
    Text(res, 400, "part must be public or private");
  }
}

// `kind` is captured by value because the handlers outlive this call. SSH keys pass with_get as
// false, as GetSsh serves that path with its reveal option.
void Service::RegisterGetDelete(httplib::Server& server, const std::string& kind, bool with_get) {
  const std::string item = std::string(kBase) + "/" + kind + "/([^/]+)";
  if (with_get) {
    server.Get(item, Guarded([this, kind](const httplib::Request& req, httplib::Response& res) {
                 json* o = collections_[kind].Find(req.matches[1]);
                 if (o == nullptr) return Text(res, 404, "not found");
                 Json(res, 200, *o);
               }));
  }
  server.Delete(item, Guarded([this, kind](const httplib::Request& req, httplib::Response& res) {
                  if (kind == "ssh") {
                    // A server's key cannot go: the server could not be changed any more.
                    for (const auto& [n, s] : collections_["servers"].items()) {
                      if (SameId(Str(s, "ssh_key_id"), req.matches[1])) {
                        return Text(res, 409, "ssh key is used by server " + Str(s, "id"));
                      }
                    }
                  }
                  if (collections_[kind].Erase(req.matches[1])) {
                    // Runs for each kind, but ids are fresh UUIDs, so for anything other than an
                    // SSH key it finds nothing to erase.
                    private_keys_.erase(req.matches[1]);
                    res.status = 204;
                    return;
                  }
                  Text(res, 404, "not found");
                }));
}

void Service::RegisterKeyValue(httplib::Server& server, const std::string& kind, bool with_effect) {
  const std::string base = std::string(kBase) + "/" + kind;
  const std::string item = base + "/([^/]+)";
  std::vector<const char*> names =
      with_effect ? std::vector<const char*>{"effect", "key", "value"} : std::vector<const char*>{"key", "value"};
  // Holds its own copy of the names, since the local vector is gone when requests arrive. The
  // pointers in it stay valid because they point to string literals.
  auto copy = [names](const json& from, json& to, std::string& error) { return CopyStrings(from, to, names, error); };
  auto validate = [with_effect](const json& o) -> std::string {
    // Only the key is required; the value may be empty or absent.
    if (Str(o, "key").empty()) return "key is required";
    if (with_effect) {
      const std::string e = Str(o, "effect");
      if (e != "NoSchedule" && e != "NoExecute" && e != "PreferNoSchedule") {
        return "effect must be one of NoSchedule, NoExecute, PreferNoSchedule";
      }
    }
    return {};
  };

  server.Get(base, Guarded([this, kind](const httplib::Request& req, httplib::Response& res) {
               json out = json::array();
               const std::string q = req.get_param_value("q");
               for (const auto& [n, o] : collections_[kind].items()) {
                 if (req.has_param("key") && Str(o, "key") != req.get_param_value("key")) continue;
                 if (req.has_param("value") && Str(o, "value") != req.get_param_value("value")) continue;
                 // key and value must match exactly, q as a case-sensitive part of either, and the
                 // filters given must all hold. "q=prod" keeps key "env" with value "production".
                 if (!q.empty() && Str(o, "key").find(q) == std::string::npos &&
                     Str(o, "value").find(q) == std::string::npos) {
                   continue;
                 }
                 out.push_back(o);
               }
               Json(res, 200, out);
             }));
  server.Post(base, Guarded([this, kind, copy, validate](const httplib::Request& req, httplib::Response& res) {
                auto body = ParseObject(req, res);
                if (!body) return;
                json o = json::object();
                std::string error;
                // The order matters: validate runs only after a successful copy, or its empty
                // result would wipe out the copy's message.
                if (!copy(*body, o, error) || !(error = validate(o)).empty()) {
                  Text(res, 400, error);
                  return;
                }
                o["id"] = NewUUID();
                o["organization_id"] = credentials_.org_id;
                o["created_at"] = o["updated_at"] = Now();
                collections_[kind].Add(o);
                Json(res, 201, o);
              }));
  server.Patch(item, Guarded([this, kind, copy, validate](const httplib::Request& req, httplib::Response& res) {
                 json* o = collections_[kind].Find(req.matches[1]);
                 if (o == nullptr) return Text(res, 404, "not found");
                 auto body = ParseObject(req, res);
                 if (!body) return;
                 json next = *o;
                 std::string error;
                 // For a taint, {"effect": null} keeps the stored effect, while {"effect": ""}
                 // overwrites it in the copy and is refused.
                 if (!copy(*body, next, error) || !(error = validate(next)).empty()) {
                   Text(res, 400, error);
                   return;
                 }
                 next["updated_at"] = Now();
                 *o = next;
                 Json(res, 200, *o);
               }));
  RegisterGetDelete(server, kind, true);
}

void Service::Register(httplib::Server& server) {
  // Turns a member function into a guarded handler, so routes registered through it cannot miss
  // the lock.
  auto member = [this](void (Service::*fn)(const httplib::Request&, httplib::Response&)) {
    return Guarded([this, fn](const httplib::Request& req, httplib::Response& res) { (this->*fn)(req, res); });
  };
  const std::string base(kBase);
  // Before routing, so before any body is read.
  server.set_pre_routing_handler([this, base](const httplib::Request& req, httplib::Response& res) {
    // The slash in the prefix keeps paths such as "/api/v1x" out of the check; no route is
    // registered for them. The health check stays open to callers without credentials.
    const bool checked = req.path.rfind(base + "/", 0) == 0 && req.path != base + "/healthz";
    if (!checked || Admit(req, res)) return httplib::Server::HandlerResponse::Unhandled;
    return httplib::Server::HandlerResponse::Handled;
  });
  // A second bound where no Content-Length says the size.
  server.set_payload_max_length(kMaxBodyBytes);
  // Not guarded, as it reads no shared state, so it need not wait for a slow handler.
  server.Get(base + "/healthz", [](const httplib::Request&, httplib::Response& res) {
    Json(res, 200, json{{"status", "ok"}});
  });
  server.Get(base + "/servers", member(&Service::ListServers));
  server.Post(base + "/servers", member(&Service::CreateServer));
  server.Patch(base + "/servers/([^/]+)", member(&Service::UpdateServer));
  server.Get(base + "/ssh", member(&Service::ListSsh));
  server.Post(base + "/ssh", member(&Service::CreateSsh));
  // "[^/]+" cannot match a slash, so this path and the plain item path below do not overlap.
  server.Get(base + "/ssh/([^/]+)/download", member(&Service::DownloadSsh));
  server.Get(base + "/ssh/([^/]+)", member(&Service::GetSsh));
  RegisterGetDelete(server, "servers", true);
  RegisterGetDelete(server, "ssh", false);
  RegisterKeyValue(server, "labels", false);
  RegisterKeyValue(server, "annotations", false);
  RegisterKeyValue(server, "taints", true);
}

}  // namespace standin
