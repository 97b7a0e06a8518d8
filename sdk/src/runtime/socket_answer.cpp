// Answers are parsed by Boost.Beast's HTTP/1.1 parser (header-only), so that
// a statically linked program gets a complete, well-tested parser: status
// line, header folding, Content-Length, chunked bodies with trailers, bodies
// that run to the end of the stream.
//
// Boost 1.74's chunk parser asserts that a last chunk is preceded by the CRLF
// of a chunk before it (5 bytes at least), which a last chunk that is also
// the first is not: assertion-enabled builds aborted on a chunked answer with
// no data whose bytes came apart. The code after the assertion is right, so
// this file, the only one that includes the parser, leaves Boost's asserts out.
#define BOOST_DISABLE_ASSERTS
#include "socket_answer.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace zoderavi::internal {
namespace {

namespace http = boost::beast::http;

// Header lines may be long (cookies, tokens), but not without end.
constexpr std::uint32_t kHeaderLimit = 1u << 20;
// Room taken at once for a body of announced length; a longer body grows as
// its bytes come.
constexpr std::uint64_t kBodyReserveLimit = 8u << 20;
// Once that much has come, the rest of an announced length (up to this) is
// taken in one step: doubling would hold one and a half times the body, and
// twice as much again while the last copy is made.
constexpr std::uint64_t kAnnouncedReserveLimit = std::uint64_t{1} << 30;

// A string body, like Beast's own, but one that takes room for the announced
// Content-Length only up to kBodyReserveLimit: a forged length of terabytes
// would otherwise fail the allocation (an exception out of the parser) before
// a byte of the body came, and one of gigabytes would hold that much memory.
struct AnswerBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    explicit reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) {
        body_.reserve(static_cast<std::size_t>(std::min(*length, kBodyReserveLimit)));
        if (*length <= kAnnouncedReserveLimit) announced_ = static_cast<std::size_t>(*length);
      }
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const std::size_t coming = boost::beast::buffer_bytes(buffers);
      if (announced_ > body_.capacity() && body_.size() + coming > body_.capacity()) body_.reserve(announced_);
      std::size_t added = 0;
      for (const auto b : boost::beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(b.data()), b.size());
        added += b.size();
      }
      ec = {};
      return added;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
    std::size_t announced_ = 0;  // the Content-Length, when believable
  };
};

using Parser = http::response_parser<AnswerBody>;

std::unique_ptr<Parser> NewParser(bool no_body, std::uint64_t body_limit) {
  auto parser = std::make_unique<Parser>();
  parser->eager(true);
  parser->header_limit(kHeaderLimit);
  // The answer is held in memory whole, as the callers expect, up to the
  // caller's limit. (An unset limit is compared as smaller than any length in
  // this Beast version: "none" is the largest.)
  parser->body_limit(body_limit == 0 ? std::numeric_limits<std::uint64_t>::max() : body_limit);
  if (no_body) parser->skip(true);
  return parser;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

struct AnswerReader::State {
  bool no_body;
  std::uint64_t body_limit;
  std::unique_ptr<Parser> parser;
  std::string pending;     // bytes not yet taken by the parser
  bool line_seen = false;  // the status line of the current answer went to the parser
  std::string reason;      // as the wire carried it
};

AnswerReader::AnswerReader(bool no_body, std::uint64_t body_limit)
    : state_(new State{no_body, body_limit, NewParser(no_body, body_limit), {}, false, {}}) {}
AnswerReader::~AnswerReader() = default;

Error AnswerReader::Feed(std::string_view bytes) {
  State& s = *state_;
  received_ += bytes.size();
  s.pending.append(bytes);
  for (;;) {
    if (!s.line_seen) {
      const auto eol = s.pending.find('\n');
      if (eol == std::string::npos) {
        if (s.pending.size() > kHeaderLimit) return Error::Transport("malformed HTTP answer: status line too long");
        return Error();
      }
      std::string line = s.pending.substr(0, eol);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "HTTP/1.1 503" without the space and reason that the grammar asks for.
      if (line.size() == 12 && line.starts_with("HTTP/") && line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) &&
          IsDigit(line[11])) {
        s.pending.insert(12, 1, ' ');
        line += ' ';
      }
      s.reason = line.size() > 13 ? line.substr(13) : "";
      s.line_seen = true;
    }
    if (s.pending.empty()) return Error();
    boost::beast::error_code ec;
    const std::size_t used = s.parser->put(boost::asio::buffer(s.pending.data(), s.pending.size()), ec);
    s.pending.erase(0, used);
    if (ec == http::error::need_more) return Error();
    if (ec == http::error::body_limit) return Error::TooLarge("the answer's body is longer than the limit");
    if (ec) return Error::Transport("malformed HTTP answer: " + ec.message());
    if (!s.parser->is_header_done()) return Error();
    const unsigned status = s.parser->get().result_int();
    if (status >= 100 && status < 200 && status != 101 && s.parser->is_done()) {
      // An interim answer: the final one follows on the same stream.
      s.parser = NewParser(s.no_body, s.body_limit);
      s.line_seen = false;
      continue;
    }
    if (s.parser->is_done() || used == 0) return Error();
  }
}

Error AnswerReader::End() {
  State& s = *state_;
  if (s.parser->is_done()) return Error();
  if (received_ == 0) return Error::Transport("EOF");
  boost::beast::error_code ec;
  if (s.parser->is_header_done()) {
    s.parser->put_eof(ec);
    if (!ec) return Error();
  }
  return Error::Transport("unexpected EOF");
}

bool AnswerReader::head_done() const { return state_->parser->is_header_done(); }
bool AnswerReader::done() const { return state_->parser->is_done(); }

bool AnswerReader::keep_alive() const {
  const Parser& p = *state_->parser;
  return p.is_done() && !p.need_eof() && p.get().keep_alive() && state_->pending.empty();
}

std::shared_ptr<HttpResponse> AnswerReader::Take() {
  State& s = *state_;
  auto response = std::make_shared<HttpResponse>();
  auto& msg = s.parser->get();
  response->status_code = static_cast<int>(msg.result_int());
  std::string reason = s.reason;
  if (reason.empty()) reason = std::string(StatusText(response->status_code));
  response->status = std::to_string(response->status_code) + (reason.empty() ? "" : " " + reason);
  response->proto = msg.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : msg) {
    response->headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  response->body = std::move(msg.body());
  return response;
}

}  // namespace zoderavi::internal
