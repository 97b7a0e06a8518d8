// Settings shared by all operations of one APIClient, and base-URL selection.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/credentials.h"
#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/log_sink.h"
#include "zoderavi/runtime/retry.h"

namespace zoderavi {

struct ServerVariable {
  std::string Description;
  std::string DefaultValue;
  std::vector<std::string> EnumValues;  // empty: any value
};

struct ServerConfiguration {
  std::string URL;  // may hold placeholders such as {region}
  std::string Description;
  std::map<std::string, ServerVariable> Variables;
};

// An ordered list of base URLs, chosen by zero-based position.
class ServerConfigurations : public std::vector<ServerConfiguration> {
 public:
  using std::vector<ServerConfiguration>::vector;
  // The templated URL of entry `index`; errors carry the messages callers match on.
  std::pair<std::string, Error> URL(int index, const std::map<std::string, std::string>& variables = {}) const;
};

// The stall limit of a new configuration: long enough that no legitimate call
// meets it, short enough that a silent service does not block for ever.
inline constexpr std::chrono::milliseconds kDefaultStallTimeout{std::chrono::seconds(60)};

// The answer body limit of a new configuration: 1 GiB, nearly three times a
// list of a million servers (about 390 bytes each), so that no legitimate
// answer meets it while a runaway one cannot take all the memory.
inline constexpr std::uint64_t kDefaultResponseBodyLimit = std::uint64_t{1} << 30;

struct Configuration {
  std::string Host;
  std::string Scheme;
  std::map<std::string, std::string> DefaultHeader;
  std::string UserAgent;
  // With no Log: when true, every request and answer is dumped to standard
  // error (credential headers masked).
  bool Debug = false;
  ServerConfigurations Servers;
  std::map<std::string, ServerConfigurations> OperationServers;
  std::shared_ptr<HttpClient> HTTPClient;
  // How long a request may go on without a byte from the service before it
  // fails with a kStalled error naming the operation; zero: no limit. Applies
  // to whatever transport the HTTP client uses.
  std::chrono::milliseconds StallTimeout = kDefaultStallTimeout;
  // The most bytes an answer's body may have: a longer one fails the
  // operation with a kTooLarge error naming the operation and the limit, and
  // is not kept; zero: no limit. Applies to whatever transport the HTTP
  // client uses.
  std::uint64_t ResponseBodyLimit = kDefaultResponseBodyLimit;
  // The organisation of every call that has the "X-Org-ID" header parameter
  // and sets none of its own (the servers, SSH keys, labels, annotations and
  // taints areas); empty: none. It also stands in for the parameter where an
  // operation requires it (DownloadSSHKey).
  std::string DefaultOrgID;
  // Where every exchange of the client's operations is told, each attempt
  // of a retried call on its own; it takes the place of Debug's dumps
  // (DumpLogSink(write) sends those where `write` says). Empty: none.
  std::shared_ptr<LogSink> Log;
  // When a call is sent again; by default never.
  RetryPolicy Retry;

  void AddDefaultHeader(std::string key, std::string value);
  // Points every operation at one base URL ("https://api.example.com/api/v1"):
  // Servers becomes that one entry and OperationServers is emptied.
  Configuration& SetBaseURL(std::string url);
  std::pair<std::string, Error> ServerURL(int index, const std::map<std::string, std::string>& variables = {}) const;
  // The base URL for one operation key ("ServersAPIService.UpdateServer").
  std::pair<std::string, Error> ServerURLWithContext(const Context& ctx, std::string_view endpoint) const;
};

// The default settings: two local servers, the library's user agent, no debug.
std::shared_ptr<Configuration> NewConfiguration();

// Reads a stall limit as users write it: a whole number of seconds ("90"), or
// a number with the unit ms, s, m or h ("1500ms", "90s", "2m"); "0" turns
// the limit off.
std::pair<std::chrono::milliseconds, Error> ParseStallTimeout(std::string_view text);

// Reads a size as users write it: a whole number of bytes ("1048576"), or a
// whole number with the unit KiB, MiB, GiB or TiB (powers of 1024) or kB, MB,
// GB or TB (powers of 1000), such as 512MiB or "2 GiB"; "0" turns the limit off.
std::pair<std::uint64_t, Error> ParseByteSize(std::string_view text);

// The library's own product token, "OpenAPI-Generator/1.0.0/cpp".
extern const char* const kDefaultUserAgent;

}  // namespace zoderavi
