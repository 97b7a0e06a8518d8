/*
 * Runs an httplib server on a background thread and turns each routed request into a record and a
 * scripted answer. The route lambda copies the request and passes it to Answer(), which logs it
 * and picks the response; the lambda then maps that response onto httplib, with content providers
 * for bodies that break off, trickle or carry no type. The log, queue, handler and stop flag are
 * shared by the test and httplib's threads under mu_. Hanging answers sleep on released_, so
 * Stop() must wake them before it joins the thread.
 */
#include "tests/support/recording_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal with three iterators reads as many characters from
  // b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char above 127 can be,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// httplib files the peer addresses among the headers; the client never sent them.
bool IsServerAnnotation(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins. A header sent with an empty value also gives "", so use HasHeader() to
    // tell it from an absent one.
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const { return HeaderCount(name) > 0; }

std::size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return EqualsIgnoreCase(h.first, name); }));
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  names.reserve(headers.size());
  for (const auto& h : headers) names.push_back(h.first);
  return names;
}

RecordingServer::RecordingServer() : server_(std::make_unique<httplib::Server>()) {
  // Answers go out in two writes; without it each waits out the delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  auto route = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    for (const auto& [key, value] : req.headers) {
      if (!IsServerAnnotation(key)) rec.headers.emplace_back(key, value);
    }
    rec.body = req.body;
    // Blocks here for a hanging response, before anything is set on `res`.
    auto [answer, delivery] = Answer(rec);
    res.status = answer.status;
    std::string content_type;
    for (const auto& [key, value] : answer.headers) {
      // The type is held back because httplib takes it together with the body; of several scripted
      // ones the last wins.
      if (EqualsIgnoreCase(key, "Content-Type")) {
        content_type = value;
      } else {
        res.set_header(key, value);
      }
    }
    // The cut is tested before the trickle, so when both are set the trickle is ignored.
    if (delivery.cut_after.has_value()) {
      // The provider runs after this lambda has returned, so it shares ownership of the body
      // instead of pointing into `answer`.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      // With a 10-byte body, a cut of 4 sends 4 bytes under a Content-Length of 10; a cut of 50 is
      // clamped to 10, which keeps the write inside the body.
      const std::size_t cut = std::min(*delivery.cut_after, body->size());
      const bool silent = delivery.silent_after_cut;
      res.set_content_provider(body->size(), content_type,
                               [this, body, cut, silent](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body->data(), cut);
                                 if (silent) {
                                   std::unique_lock<std::mutex> lock(mu_);
                                   // Waiting gives up mu_, so other requests can still be
                                   // recorded; if the server is already stopping, this returns at
                                   // once.
                                   released_.wait(lock, [this] { return stopping_; });
                                 }
                                 return false;  // closes the connection
                               });
    } else if (delivery.trickle.count() > 0) {
      auto body = std::make_shared<std::string>(std::move(answer.body));
      const auto pause = delivery.trickle;
      res.set_content_provider(body->size(), content_type,
                               [body, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // The pause comes before every byte, the first included: 5 bytes
                                 // at 20 ms take at least 100 ms. httplib calls again with the
                                 // next offset until the announced size is reached.
                                 std::this_thread::sleep_for(pause);
                                 sink.write(body->data() + offset, 1);
                                 return true;
                               });
    } else if (!content_type.empty()) {
      res.set_content(answer.body, content_type);
    } else if (!answer.body.empty()) {
      // httplib labels an unlabelled body text/plain; a provided body keeps the
      // empty label, which readers treat as no content type at all.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      res.set_content_provider(body->size(), "",
                               [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 sink.write(body->data() + offset, length);
                                 return true;
                               });
    }
  };
  const char* kAnyPath = ".*";
  server_->Get(kAnyPath, route);
  server_->Post(kAnyPath, route);
  server_->Put(kAnyPath, route);
  server_->Patch(kAnyPath, route);
  server_->Delete(kAnyPath, route);
  server_->Options(kAnyPath, route);
  // One request per connection: no idle connection holds up Stop().
  server_->set_keep_alive_max_count(1);
  // Binding happens before the thread starts, so the port is known and BaseUrl() is usable when
  // the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "RecordingServer: cannot bind a loopback port";
    return;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the loop runs, so wait for it (bounded).
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

RecordingServer::~RecordingServer() { Stop(); }

// May run twice, once from a test and again from the destructor: stopping_ stays true and the
// thread is joined only while joinable, which also covers a failed bind.
void RecordingServer::Stop() {
  {
    // Setting the flag under the lock keeps a waiter from testing it, missing the notification and
    // then sleeping forever.
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  released_.notify_all();
  // Waiters were woken first because the listening loop ends only after its workers do; a request
  // still hanging would block the join below.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string RecordingServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RecordingServer::Enqueue(ScriptedResponse response, BodyDelivery delivery) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.emplace_back(std::move(response), delivery);
}

std::size_t RecordingServer::DropQueued() {
  std::lock_guard<std::mutex> lock(mu_);
  const std::size_t dropped = queue_.size();
  queue_.clear();
  return dropped;
}

void RecordingServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> RecordingServer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

RecordedRequest RecordingServer::Last() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy, since a reference into requests_ could dangle once another request is
  // appended.
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

std::size_t RecordingServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

// Logs the request before choosing the answer, so even a request that hangs shows up in
// Requests(). Only queued responses bring their own delivery; what the handler returns goes out
// whole.
std::pair<ScriptedResponse, BodyDelivery> RecordingServer::Answer(const RecordedRequest& request) {
  ScriptedResponse answer;
  BodyDelivery delivery;
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
    if (!queue_.empty()) {
      answer = std::move(queue_.front().first);
      delivery = queue_.front().second;
      queue_.pop_front();
    } else {
      // Copied under the lock so that SetHandler() can replace the handler while this call is
      // still using the old one.
      handler = handler_;
    }
  }
  // The handler runs unlocked so that it may inspect the server itself.
  if (handler) answer = handler(request);
  if (answer.hang) {
    std::unique_lock<std::mutex> lock(mu_);
    released_.wait(lock, [this] { return stopping_; });
  }
  return {std::move(answer), delivery};
}

}  // namespace testsupport
