// When a call is sent again: the retry policy of a configuration.
#pragma once

#include <chrono>
#include <vector>

namespace zoderavi {

// Off by default (one attempt). A call is sent again only when that is safe:
// a GET, HEAD or DELETE answered with one of `Statuses`, and a call of any
// method that never reached the service (the connection was refused, the
// name did not resolve). Other failures (TLS, an answer that broke off) are
// not sent again. Every
// attempt and every wait stays within the request context's deadline and
// ends when it is cancelled; the last answer (or error) is what the call
// returns.
struct RetryPolicy {
  // How many times a call is sent at most; 1 sends it once.
  int MaxAttempts = 1;
  // The answers worth another attempt: the service sheds load or a gateway
  // in front of it could not reach it.
  std::vector<int> Statuses = {429, 502, 503, 504};
  // The wait before the second attempt; each later wait is `Multiplier`
  // times the one before, up to `MaxBackoff`. Each is drawn at random from
  // its upper half, so that clients that failed together come back apart.
  std::chrono::milliseconds InitialBackoff{250};
  double Multiplier = 2.0;
  std::chrono::milliseconds MaxBackoff{8000};
  // An answer's Retry-After (seconds, or an HTTP date) is waited for when it
  // is at most this long; a longer one is not, and the answer is returned.
  std::chrono::milliseconds MaxRetryAfter{30000};
};

}  // namespace zoderavi
