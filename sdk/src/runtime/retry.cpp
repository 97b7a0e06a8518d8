#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "request_checks.h"
#include "retry_send.h"

namespace zoderavi::internal {
namespace {

using namespace std::chrono;

// The methods that do no more harm when sent twice.
bool SafeToRepeat(std::string_view method) {
  return method.empty() || method == "GET" || method == "HEAD" || method == "DELETE";
}

bool WorthAnotherAttempt(const RoundTripResult& result, std::string_view method, const RetryPolicy& policy) {
  // A call that never reached the service, whatever its method; not a
  // cancellation, a passed deadline or a stall (the caller's limits), nor a
  // refused certificate (which would be refused again).
  if (result.error) return result.error.kind() == Error::Kind::kTransport && result.error.NotSent();
  if (!result.response || !SafeToRepeat(method)) return false;
  return std::find(policy.Statuses.begin(), policy.Statuses.end(), result.response->status_code) !=
         policy.Statuses.end();
}

// A wait drawn at random from the upper half of `backoff`.
milliseconds Jittered(milliseconds backoff) {
  if (backoff.count() <= 0) return milliseconds(0);
  thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> pick(backoff.count() / 2, backoff.count());
  return milliseconds(pick(random));
}

// Waits `wait`, or until the context ends; its error then.
Error Sleep(const Context& ctx, milliseconds wait) {
  constexpr milliseconds kSlice{20};
  const auto until = steady_clock::now() + wait;
  for (;;) {
    if (ctx.valid() && ctx.Done()) return ctx.Err();
    const auto now = steady_clock::now();
    if (now >= until) return Error();
    std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, kSlice));
  }
}

bool Number(std::string_view text, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// An HTTP date in its preferred form, "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<sys_seconds> HttpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto comma = text.find(", ");
  if (comma == std::string_view::npos) return std::nullopt;
  text.remove_prefix(comma + 2);
  // "06 Nov 1994 08:49:37 GMT"
  if (text.size() != 24 || text[2] != ' ' || text[6] != ' ' || text[11] != ' ' || text[14] != ':' || text[17] != ':' ||
      text.substr(20) != " GMT") {
    return std::nullopt;
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(3, 3));
  if (month == kMonths.end() || !Number(text.substr(0, 2), day) || !Number(text.substr(7, 4), year) ||
      !Number(text.substr(12, 2), hour) || !Number(text.substr(15, 2), minute) || !Number(text.substr(18, 2), second)) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month - kMonths.begin() + 1)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace

std::optional<milliseconds> RetryAfter(const HttpResponse& response, system_clock::time_point now) {
  const std::string value = response.headers.Get("Retry-After");
  std::string_view text = value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string_view::npos) {
    // Any count of seconds beyond a day is as good as for ever.
    std::int64_t secs = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), secs);
    if (ec == std::errc::result_out_of_range || secs > 86400) return hours(24);
    return ec == std::errc() ? std::optional<milliseconds>(seconds(secs)) : std::nullopt;
  }
  const std::optional<sys_seconds> at = HttpDate(text);
  if (!at) return std::nullopt;
  return std::max(milliseconds(0), duration_cast<milliseconds>(*at - now));
}

RoundTripResult SendWithRetries(const APIClientCore& client, HttpRequest request, const RetryPolicy& policy) {
  if (policy.MaxAttempts <= 1) return client.callAPI(std::move(request));
  milliseconds backoff = policy.InitialBackoff;
  for (int attempt = 1;; ++attempt) {
    RoundTripResult result = client.callAPI(request);
    if (attempt >= policy.MaxAttempts || !WorthAnotherAttempt(result, request.method, policy)) return result;
    milliseconds wait = Jittered(backoff);
    if (result.response && !result.error) {
      if (const std::optional<milliseconds> asked = RetryAfter(*result.response, system_clock::now())) {
        // Longer than the policy waits for: the answer is the outcome.
        if (*asked > policy.MaxRetryAfter) return result;
        wait = std::max(wait, *asked);
      }
    }
    // A wait the deadline would cut short leads nowhere.
    if (request.ctx.valid()) {
      if (const auto deadline = request.ctx.Deadline(); deadline && steady_clock::now() + wait >= *deadline) {
        return result;
      }
    }
    if (Error stopped = Sleep(request.ctx, wait)) return {nullptr, RequestError(request, stopped)};
    const double next = static_cast<double>(backoff.count()) * policy.Multiplier;
    backoff = milliseconds(static_cast<std::int64_t>(std::min(next, static_cast<double>(policy.MaxBackoff.count()))));
  }
}

}  // namespace zoderavi::internal
