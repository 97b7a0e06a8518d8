// The process-wide HTTP transport on libcurl.
//
// libcurl keeps its cache of open connections in a multi handle, and a multi
// handle may be driven by one thread at a time. So the transport keeps a pool
// of multi handles: each exchange borrows one, drives its transfer on it and
// hands it back, and the connections it opened stay there for the next one.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "header_lines.h"
#include "request_checks.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi {
namespace {

using Clock = Context::Clock;

// How long one wait for network activity may last before the request's
// context is looked at again.
constexpr std::chrono::milliseconds kPollSlice{20};
constexpr long kConnectTimeoutMs = 30000;
// Idle multi handles kept beyond this are closed with their connections.
constexpr std::size_t kMaxIdleMultis = 32;

class MultiPool {
 public:
  MultiPool() = default;
  MultiPool(const MultiPool&) = delete;
  MultiPool& operator=(const MultiPool&) = delete;
  ~MultiPool() {
    for (CURLM* m : idle_) curl_multi_cleanup(m);
  }

  // A multi handle for the caller alone, or nullptr when none can be made.
  CURLM* Acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        // The most recently returned one has the warmest connections.
        CURLM* m = idle_.back();
        idle_.pop_back();
        return m;
      }
    }
    return curl_multi_init();
  }

  void Release(CURLM* m) {
    {
      std::lock_guard lock(mu_);
      if (idle_.size() < kMaxIdleMultis) {
        idle_.push_back(m);
        return;
      }
    }
    curl_multi_cleanup(m);
  }

 private:
  std::mutex mu_;
  std::vector<CURLM*> idle_;
};

// What the callbacks collect while the answer arrives.
struct Answer {
  std::vector<std::string> header_lines;  // of the last header block (the final answer)
  std::string status_line;
  std::string body;
  bool head_done = false;       // the final answer's status line and headers are complete
  std::uint64_t received = 0;   // bytes of status lines, headers and body so far
  std::uint64_t announced = 0;  // the final answer's Content-Length, when it gave one
};

// Room reserved up front for an announced body: a long answer is then not
// copied as it grows. Beyond this the body grows as it arrives, so a wrong
// Content-Length cannot make the client reserve without bound.
constexpr std::uint64_t kMaxReserve = 256ull << 20;

// The value of a "Content-Length: N" line; 0 for any other line.
std::uint64_t ContentLength(const std::string& line) {
  constexpr std::string_view kName = "content-length:";
  if (line.size() <= kName.size()) return 0;
  for (std::size_t i = 0; i < kName.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return 0;
  }
  std::uint64_t n = 0;
  std::size_t i = kName.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (n > kMaxReserve) return 0;
    n = n * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  return n;
}

// True for "HTTP/1.1 100 Continue" and the other interim answers.
bool IsInterim(const std::string& status_line) {
  const auto sp = status_line.find(' ');
  return sp != std::string::npos && sp + 1 < status_line.size() && status_line[sp + 1] == '1';
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  answer->received += size * count;
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    // A new block starts (after an interim 1xx answer, for instance).
    answer->status_line = line;
    answer->header_lines.clear();
    answer->head_done = false;
    answer->announced = 0;
  } else if (line.empty()) {
    if (!IsInterim(answer->status_line)) answer->head_done = true;
  } else {
    if (const std::uint64_t n = ContentLength(line)) answer->announced = n;
    answer->header_lines.push_back(std::move(line));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<Answer*>(user);
  answer->received += size * count;
  if (answer->body.empty() && answer->announced > size * count && answer->announced <= kMaxReserve) {
    answer->body.reserve(static_cast<std::size_t>(answer->announced));
  }
  answer->body.append(data, size * count);
  return size * count;
}

std::string ProtoName(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2.0";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3.0";
    default:
      return "HTTP/1.1";
  }
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

class CurlHttpTransport final : public HttpTransport {
 public:
  CurlHttpTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  RoundTripResult RoundTrip(HttpRequest request) const override {
    if (Error err = internal::CheckRequest(request)) return {nullptr, internal::RequestError(request, err)};
    if (Error err = request.ctx.Err()) return {nullptr, internal::RequestError(request, err)};

    CURLM* multi = pool_.Acquire();
    if (multi == nullptr) return {nullptr, internal::RequestError(request, Error::Transport("out of memory"))};
    bool multi_sound = true;
    RoundTripResult result = Exchange(multi, request, multi_sound);
    if (multi_sound) {
      pool_.Release(multi);
    } else {
      curl_multi_cleanup(multi);
    }
    return result;
  }

 private:
  RoundTripResult Exchange(CURLM* multi, const HttpRequest& request, bool& multi_sound) const {
    auto fail = [&](const Error& reason) { return RoundTripResult{nullptr, internal::RequestError(request, reason)}; };
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(Error::Transport("out of memory"));
    CURL* e = easy.get();

    Answer answer;
    char error_text[CURL_ERROR_SIZE] = {0};
    const std::string method = request.method.empty() ? "GET" : request.method;
    // The fragment never goes on the wire; user info becomes Basic
    // authorization unless the request carries its own "Authorization".
    Url target = request.url;
    target.fragment.clear();
    const std::string url = target.String();

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    auto add_header = [&](const std::string& line) {
      curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
      if (next == nullptr) return false;
      header_list.release();
      header_list.reset(next);
      return true;
    };
    bool headers_ok = true;
    for (const auto& [name, value] : request.headers.entries()) {
      // The transport frames the body itself.
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
      if (lower == "content-length" || lower == "transfer-encoding") continue;
      // "Name;" is libcurl's way of sending a header with an empty value.
      headers_ok = headers_ok && add_header(value.empty() ? name + ";" : name + ": " + value);
    }
    const bool sends_body = request.has_body || method == "POST" || method == "PUT" || method == "PATCH";
    // Keep libcurl from adding headers of its own.
    if (!request.headers.Has("Accept")) headers_ok = headers_ok && add_header("Accept:");
    if (!request.headers.Has("Expect")) headers_ok = headers_ok && add_header("Expect:");
    if (sends_body && !request.headers.Has("Content-Type")) headers_ok = headers_ok && add_header("Content-Type:");
    if (!headers_ok) return fail(Error::Transport("out of memory"));

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // The path goes out as the caller made it: "/servers/.." is a request for
    // the object "..", not for "/".
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    // The trust store's place, as OpenSSL-based programs let users move it.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
      curl_easy_setopt(e, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
      curl_easy_setopt(e, CURLOPT_CAPATH, dir);
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
    if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      // A POST, PUT or PATCH without a body still says "Content-Length: 0".
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.has_body ? request.body.size() : 0));
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
      multi_sound = false;
      return fail(Error::Transport("cannot start the transfer"));
    }
    CURLcode code = CURLE_OK;
    Error stopped;  // the context's error, or the stall
    // Bytes in either direction count as life; the stall limit runs from the
    // last of them.
    std::uint64_t progress = 0;
    Clock::time_point last_progress = Clock::now();
    const auto stall_limit = request.stall_limit;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        multi_sound = false;
        break;
      }
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
        }
        break;
      }
      if ((stopped = request.ctx.Err())) break;
      const auto now = Clock::now();
      curl_off_t uploaded = 0;
      curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      const std::uint64_t moved = answer.received + static_cast<std::uint64_t>(uploaded);
      if (moved != progress) {
        progress = moved;
        last_progress = now;
      }
      auto slice = kPollSlice;
      if (stall_limit.count() > 0) {
        const auto left = last_progress + stall_limit - now;
        if (left <= Clock::duration::zero()) {
          stopped = StallError(request);
          break;
        }
        slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(left));
      }
      if (auto deadline = request.ctx.Deadline()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now) + std::chrono::milliseconds(1);
        slice = std::clamp(left, std::chrono::milliseconds(1), slice);
      }
      if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(slice.count()), nullptr) != CURLM_OK) {
        multi_sound = false;
        break;
      }
      if ((stopped = request.ctx.Err())) break;
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(multi, e);
    Error failure;
    if (stopped) {
      failure = stopped.kind() == Error::Kind::kStalled ? stopped : internal::RequestError(request, stopped);
    } else if (!multi_sound) {
      failure = internal::RequestError(request, Error::Transport("transfer failed"));
    } else if (code != CURLE_OK) {
      const std::string text = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code);
      failure = internal::RequestError(request, Error::Transport(text));
    }
    // Once the status line and headers are in, the answer so far comes back
    // with the error: a cut-off error answer is still an answer.
    if (failure) return {answer.head_done ? MakeResponse(e, answer) : nullptr, failure};
    return {MakeResponse(e, answer), Error()};
  }

  static HttpResponsePtr MakeResponse(CURL* e, Answer& answer) {
    auto response = std::make_shared<HttpResponse>();
    long status = 0;
    long version = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
    response->status_code = static_cast<int>(status);
    response->proto = ProtoName(version);
    // "HTTP/1.1 404 Not Found": the reason is what follows the code.
    std::string reason;
    if (const auto sp1 = answer.status_line.find(' '); sp1 != std::string::npos) {
      if (const auto sp2 = answer.status_line.find(' ', sp1 + 1); sp2 != std::string::npos) {
        reason = answer.status_line.substr(sp2 + 1);
      }
    }
    if (reason.empty()) reason = std::string(StatusText(response->status_code));
    response->status = std::to_string(status) + (reason.empty() ? "" : " " + reason);
    response->headers = internal::ParseHeaderLines(answer.header_lines);
    response->body = std::move(answer.body);
    return response;
  }

  mutable MultiPool pool_;
};

}  // namespace

std::shared_ptr<const HttpTransport> CurlTransport() {
  static const std::shared_ptr<const HttpTransport> transport = std::make_shared<const CurlHttpTransport>();
  return transport;
}

}  // namespace zoderavi
