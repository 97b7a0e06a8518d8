#include <cstddef>
#include <string>
#include <string_view>

#include "internal/provider/frame.h"

namespace zoderavi::provider {
namespace {

// Where a quoted body is cut: before `limit`, but never inside a UTF-8
// sequence, so the text stays valid wherever the body was.
std::size_t CutPoint(std::string_view body, std::size_t limit) {
  if (body.size() <= limit) return body.size();
  auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(body[i]) & 0xC0) == 0x80; };
  if (!continuation(limit)) return limit;
  // The first byte left out continues a sequence: find its lead byte among
  // the last three kept and cut before it when the sequence reaches past the cut.
  for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
    const std::size_t lead = limit - back;
    const auto b = static_cast<unsigned char>(body[lead]);
    if (continuation(lead)) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return lead + length > limit ? lead : limit;
  }
  return limit;  // not UTF-8 here: any cut is as good as another
}

}  // namespace

std::string httpErr(const Error& err, const HttpResponsePtr& response) {
  if (response == nullptr) return err.message();
  // The operation already holds the whole body in memory; status, status line
  // and body are all the user needs to see what the service refused. A big
  // body (an error page of a proxy, say) is cut: its start tells what it is,
  // and the rest would only flood the host's output.
  const std::string_view body = response->body;
  const std::size_t kept = CutPoint(body, kMaxQuotedBodyBytes);
  std::string quoted(body.substr(0, kept));
  if (kept < body.size()) {
    const std::size_t left_out = body.size() - kept;
    quoted += "... [" + std::to_string(left_out) + (left_out == 1 ? " more byte left out]" : " more bytes left out]");
  }
  std::string text =
      "status=" + std::to_string(response->status_code) + ": " + response->status + " (body=" + quoted + ")";
  // An answer whose body broke off (closed, cancelled, stalled) is incomplete:
  // why it ended is the part the user needs.
  const Error::Kind kind = err.kind();
  if (kind == Error::Kind::kTransport || kind == Error::Kind::kCanceled || kind == Error::Kind::kDeadlineExceeded ||
      kind == Error::Kind::kStalled) {
    text += "; the answer broke off: " + err.message();
  }
  return text;
}

}  // namespace zoderavi::provider
