// One connection of the socket transport: a TCP socket, optionally with TLS
// on top, driven without blocking so that every wait ends promptly when the
// request's context is cancelled or its deadline passes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zoderavi/runtime/context.h"
#include "zoderavi/runtime/error.h"

typedef struct ssl_st SSL;

namespace zoderavi::internal {

// The waits of one exchange. Each wait polls in short slices and looks at the
// context between them.
// The stall limit runs from the last byte that moved, either way.
class ExchangeWaits {
 public:
  using Clock = Context::Clock;
  ExchangeWaits(const Context& ctx, std::chrono::milliseconds stall_limit)
      : ctx_(ctx), stall_limit_(stall_limit), last_progress_(Clock::now()) {}

  // No error once `fd` is ready for `events` (POLLIN, POLLOUT); the context's
  // error once it is done; a kStalled error once the stall limit passed
  // without progress; "i/o timeout" once `until` passed.
  // `ready`, when given, receives the events that ended the wait.
  Error Wait(int fd, short events, std::optional<Clock::time_point> until = std::nullopt, short* ready = nullptr) const;
  // The context's error, or the stall, as Wait() reports them.
  Error Check() const;
  // Bytes moved: the stall limit starts again.
  void Progress() const { last_progress_ = Clock::now(); }
  const Context& ctx() const { return ctx_; }

 private:
  // When the next wait must end at the latest, for the stall limit.
  std::optional<Clock::time_point> StallAt() const;

  const Context& ctx_;
  const std::chrono::milliseconds stall_limit_;
  mutable Clock::time_point last_progress_;  // an exchange runs on one thread
};

class Resolver;

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Resolves `host` (a name or an IP address) with `resolver` and connects
  // to the first of its addresses that answers, within 30 seconds.
  static std::pair<std::unique_ptr<Connection>, Error> Dial(const std::string& host, int port,
                                                            const ExchangeWaits& waits, Resolver& resolver);

  // Starts TLS with the service `server_name` (a name or an IP address): the
  // certificate chain is verified against the system trust store (or
  // SSL_CERT_FILE and SSL_CERT_DIR) and must name the server.
  Error StartTls(const std::string& server_name, const ExchangeWaits& waits);

  // Takes what the peer sends while a write is under way; returns true once
  // that holds the answer, so that the rest need not be sent, or an error
  // when the bytes are no answer at all.
  using Incoming = std::function<std::pair<bool, Error>(std::string_view bytes)>;

  // Writes all of `data`. With `incoming`, whatever the peer sends meanwhile
  // is read and handed to it, and the write ends early, without an error,
  // once it says the answer is there (a server may refuse a request before
  // reading its body, and then stops reading).
  Error WriteAll(std::string_view data, const ExchangeWaits& waits, const Incoming& incoming = nullptr);
  // At least one byte, or zero at the end of the stream.
  std::pair<std::size_t, Error> Read(char* buffer, std::size_t size, const ExchangeWaits& waits);

  // True when the peer neither closed the connection nor sent anything
  // unasked since the last answer: it can carry another request.
  bool StillUsable();

  bool tls() const { return ssl_ != nullptr; }
  Context::Clock::time_point idle_since;  // when its last exchange ended

 private:
  // One read without waiting: bytes, or nothing yet (`would_block`, with
  // the events to wait for), or the end of the stream (0 bytes).
  struct ReadOnce {
    std::size_t got = 0;
    bool would_block = false;
    short wait_for = 0;  // POLLIN, or POLLOUT when TLS must write first
    Error error;
  };
  ReadOnce TryRead(char* buffer, std::size_t size, const ExchangeWaits& waits);
  // Reads what has come while a write is under way and hands it on.
  enum class Heard { kNothing, kAnswer, kClosed };
  Heard TakeIncoming(const Incoming& incoming, const ExchangeWaits& waits, Error& error);

  explicit Connection(int fd) : fd_(fd) {}
  int fd_ = -1;
  SSL* ssl_ = nullptr;
};

}  // namespace zoderavi::internal
