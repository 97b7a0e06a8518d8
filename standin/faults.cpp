/*
 * Alters finished HTTP answers by rules from a JSON file. Install hooks Apply into the server, and
 * Apply reads the file, takes the first rule for which Matches holds and whose count is not used
 * up, and has Alter rewrite the response. The rules text last seen and the count per rule are
 * shared by concurrent requests, so both are touched only under the mutex. A requested delay is
 * carried out of the locked block and slept afterwards.
 */
#include "standin/faults.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <re2/re2.h>
#include <nlohmann/json.hpp>

namespace standin {
namespace {

using nlohmann::json;

// A file that cannot be opened reads as empty text, which Apply takes as no rules.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The UTF-8 text of a rule in ISO 8859-1: one byte per code point, which must
// be U+00FF or below (others become "?").
std::string Latin1(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      // The lead byte gives the top two bits, the next byte the low six: C3 A9 becomes C0 | 29 =
      // E9. Stray continuation bytes match no branch and vanish, so a three-byte character leaves
      // a single "?".
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else if ((c & 0xC0) != 0x80) {
      out += '?';
    }
  }
  return out;
}

bool Matches(const json& rule, const httplib::Request& req) {
  if (!rule.is_object()) return false;
  if (auto m = rule.find("method"); m != rule.end() && (!m->is_string() || m->get<std::string>() != req.method)) {
    return false;
  }
  auto p = rule.find("path");
  if (p == rule.end() || !p->is_string()) return false;
  const RE2 pattern(p->get<std::string>());
  return pattern.ok() && RE2::FullMatch(req.path, pattern);
}

void Alter(const json& rule, httplib::Response& res) {
  if (auto s = rule.find("status"); s != rule.end() && s->is_number_integer()) res.status = s->get<int>();
  std::string type = res.get_header_value("Content-Type");
  if (auto t = rule.find("content_type"); t != rule.end() && t->is_string()) type = t->get<std::string>();
  std::string body = res.body;
  if (auto b = rule.find("body"); b != rule.end() && b->is_string()) body = b->get<std::string>();
  // Taken after "body", so it wins when a rule has both.
  if (auto b = rule.find("body_latin1"); b != rule.end() && b->is_string()) body = Latin1(b->get<std::string>());
  const auto set = rule.find("set");
  const auto remove = rule.find("remove");
  if (set != rule.end() || remove != rule.end()) {
    // Edits the body as replaced above, if it was. Text that does not parse, or is no object,
    // passes through unchanged because exceptions are off.
    json record = json::parse(body, nullptr, false);
    if (record.is_object()) {
      if (set != rule.end() && set->is_object()) {
        for (const auto& [k, v] : set->items()) record[k] = v;
      }
      // Runs after "set", so a member named in both ends up removed.
      if (remove != rule.end() && remove->is_array()) {
        for (const auto& k : *remove) {
          if (k.is_string()) record.erase(k.get<std::string>());
        }
      }
      body = record.dump();
    }
  }
  // The headers are already filled in when this runs: replace them.
  res.headers.erase("Content-Type");
  res.headers.erase("Content-Length");
  res.body = std::move(body);
  res.set_header("Content-Type", type);
  res.set_header("Content-Length", std::to_string(res.body.size()));
}

}  // namespace

Faults::Faults(std::string rules_file) : rules_file_(std::move(rules_file)) {}

void Faults::Install(httplib::Server& server) {
  // The handler keeps a bare pointer to this object, which must outlive the serving.
  server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) { Apply(req, res); });
}

void Faults::Apply(const httplib::Request& req, httplib::Response& res) {
  int delay_ms = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string text = ReadFile(rules_file_);
    // Counts go by rule index, so they mean something only for this exact text.
    if (text != loaded_) {  // new rules: new counts
      loaded_ = text;
      used_.clear();
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    const json rules = json::parse(text, nullptr, false);
    if (!rules.is_array()) {
      std::fprintf(stderr, "zoderavi-standin: %s is not a JSON array of rules; no faults applied\n",
                   rules_file_.c_str());
      return;
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const json& rule = rules[i];
      if (!Matches(rule, req)) continue;
      // With "times" 1, the first match sees 0 >= 1 and alters; the second sees 1 >= 1 and falls
      // through to later rules.
      if (auto t = rule.find("times"); t != rule.end() && t->is_number_integer() && used_[i] >= t->get<int>()) {
        continue;
      }
      ++used_[i];
      Alter(rule, res);
      if (auto d = rule.find("delay_ms"); d != rule.end() && d->is_number_integer()) delay_ms = d->get<int>();
      break;
    }
  }
  if (delay_ms > 0) {
    // Said before the wait, so that a test knows the request is in flight.
    std::fprintf(stderr, "zoderavi-standin: test fault: the answer to %s %s waits %d ms\n", req.method.c_str(),
                 req.path.c_str(), delay_ms);
    // Slept outside the lock, so other requests are answered meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }
}

}  // namespace standin
