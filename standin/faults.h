// Test-only answer faults for the stand-in: answers that the service would
// never give (an empty object, a page, a record without fields, another
// spelling), so that acceptance tests can show how the provider copes. Off
// unless the stand-in starts with -test-faults=FILE; the rules are read from
// that file on every request, so only whoever may write it can alter answers.
//
// The file holds a JSON array of rules; the first rule that matches a request
// alters its answer:
//   {"method": "GET",                  optional, exact
//    "path": "/api/v1/labels/[^/]+",   required, matches the whole path
//    "times": 1,                       optional: alter only so many answers
//    "status": 200,                    optional: the new status
//    "content_type": "text/html",      optional: the new Content-Type
//    "body": "<html></html>",          optional: the new body
//    "body_latin1": "<p>caf\u00e9</p>",  optional: the new body in ISO 8859-1, one
//                                      byte per character (none past U+00FF)
//    "set": {"role": "AGENT"},         optional: members set in a JSON object answer
//    "remove": ["value"],              optional: members removed from it
//    "delay_ms": 30000}                optional: the answer waits so long (the
//                                      stand-in says so on standard error first)
#pragma once

#include <map>
#include <mutex>
#include <string>

#include <httplib.h>

namespace standin {

class Faults {
 public:
  explicit Faults(std::string rules_file);
  // Installs the rules as the server's last step before an answer goes out.
  void Install(httplib::Server& server);
  // Alters `res` by the first matching rule, if any.
  void Apply(const httplib::Request& req, httplib::Response& res);

 private:
  std::string rules_file_;
  std::mutex mu_;
  std::string loaded_;               // the rules text the counts belong to
  std::map<std::size_t, int> used_;  // rule index -> answers altered
};

}  // namespace standin
