#pragma once

// A loopback HTTP server for tests: records every request exactly as it
// arrived and answers as the test scripts it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // the raw request target, exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names as received
  std::string body;

  // Case-insensitive lookup; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  std::vector<std::string> HeaderNames() const;
  // Every header with that name (case-insensitive), in order.
  std::size_t HeaderCount(std::string_view name) const;
};

// Without a scripted Content-Type a non-empty body goes out with an empty
// Content-Type field: httplib labels every body, and empty is the nearest to none.
struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;  // accept and never answer until the server stops
};

// How the body of a scripted answer goes out, for answers that break off or
// arrive slowly. The status line and headers (announcing the whole body)
// always go out at once.
struct BodyDelivery {
  // Only the first `cut_after` bytes of the body are sent; then the
  // connection closes, or with `silent_after_cut` stays open and silent
  // until the server stops.
  std::optional<std::size_t> cut_after;
  bool silent_after_cut = false;
  // When not zero, the body goes out one byte at a time, this long apart.
  std::chrono::milliseconds trickle{0};
};

class RecordingServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  RecordingServer();
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  // "http://127.0.0.1:PORT"
  std::string BaseUrl() const;
  int Port() const { return port_; }

  // Scripted responses are used in order; once the queue is empty the
  // handler answers (when set), else 200 with an empty body.
  void Enqueue(ScriptedResponse response, BodyDelivery delivery = {});
  void SetHandler(Handler handler);
  // Drops the scripted responses not used yet; answers how many there were.
  std::size_t DropQueued();

  std::vector<RecordedRequest> Requests() const;
  // The most recent request; an empty record when none arrived yet.
  RecordedRequest Last() const;
  std::size_t RequestCount() const;

  // Stops the server; hanging requests are released. Called by the destructor.
  void Stop();

 private:
  std::pair<ScriptedResponse, BodyDelivery> Answer(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::deque<std::pair<ScriptedResponse, BodyDelivery>> queue_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace testsupport
