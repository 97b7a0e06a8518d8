// HTTP/1.1 answers as the socket transport reads them off a connection (the
// first input byte: bit 0 asks for the answer to a HEAD request, bits 1-7 give
// the size of the pieces the bytes arrive in, less one). However the bytes are
// split, the outcome must be the same: the same answer, or a refusal (whose
// words may differ: a header cut off by the end of the stream may be refused
// for what it holds or for its end, depending on what the parser saw first).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "socket_answer.h"
#include "zoderavi/runtime/decode.h"
#include "zoderavi/runtime/http.h"

namespace {

struct Outcome {
  bool failed = false;
  bool done = false;
  bool head_done = false;
  int status_code = 0;
  std::string status;
  std::string proto;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  bool operator==(const Outcome&) const = default;
};

// The header set the caller gets: named fields whose accessors agree, and
// values the content-type checks can take.
void CheckHeaders(const zoderavi::Headers& headers) {
  for (const auto& [name, value] : headers.entries()) {
    if (name.empty() || name.find(':') != std::string::npos) __builtin_trap();
    if (!headers.Has(name) || headers.Values(name).empty()) __builtin_trap();
    (void)zoderavi::internal::MatchesJsonCheck(value);
    (void)zoderavi::internal::MatchesXmlCheck(value);
  }
  if (headers.empty()) return;
  zoderavi::Headers copy = headers;
  const std::string first = headers.entries().front().first;
  copy.Set(first, "x");
  if (copy.Get(first) != "x" || copy.Values(first).size() != 1) __builtin_trap();
  copy.Del(first);
  if (copy.Has(first)) __builtin_trap();
}

// Feeds `stream` as the transport does: until the answer is done, the reader
// refuses the bytes, or the stream ends. `piece` 0 feeds it whole.
Outcome Read(std::string_view stream, bool no_body, std::size_t piece) {
  zoderavi::internal::AnswerReader reader(no_body);
  Outcome out;
  zoderavi::Error err;
  std::size_t at = 0;
  while (!reader.done()) {
    if (at == stream.size()) {
      err = reader.End();
      break;
    }
    const std::size_t n = piece == 0 ? stream.size() - at : std::min(piece, stream.size() - at);
    err = reader.Feed(stream.substr(at, n));
    at += n;
    if (err) break;
  }
  out.failed = static_cast<bool>(err);
  out.done = reader.done();
  out.head_done = reader.head_done();
  if (out.head_done) {
    const auto answer = reader.Take();
    if (answer->status_code < 0 || answer->status_code > 999) __builtin_trap();
    out.status_code = answer->status_code;
    out.status = answer->status;
    out.proto = answer->proto;
    out.headers = answer->headers.entries();
    out.body = answer->body;
    CheckHeaders(answer->headers);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool no_body = (data[0] & 1) != 0;
  const std::size_t piece = 1 + (data[0] >> 1);
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!(Read(stream, no_body, 0) == Read(stream, no_body, piece))) __builtin_trap();
  return 0;
}
