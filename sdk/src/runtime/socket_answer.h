// Reads one HTTP/1.1 answer from the bytes of a connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/http.h"

namespace zoderavi::internal {

class AnswerReader {
 public:
  // `no_body`: the answer to a HEAD request (or to CONNECT) has none,
  // whatever its headers say. `body_limit`: the most bytes of body taken
  // (zero: no limit); a longer body, or a Content-Length that announces one,
  // fails Feed with a kTooLarge error.
  explicit AnswerReader(bool no_body, std::uint64_t body_limit = 0);
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Takes the next bytes of the stream; an error when they are not HTTP.
  // Interim answers (100 Continue and the like) are passed over.
  Error Feed(std::string_view bytes);
  // The stream ended; an error when that cut the answer off.
  Error End();

  bool received_anything() const { return received_ > 0; }
  bool head_done() const;  // status line and headers of the final answer are in
  bool done() const;
  // Whether the connection can carry another request after this answer.
  bool keep_alive() const;
  // The answer so far (once the head is done).
  std::shared_ptr<HttpResponse> Take();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::size_t received_ = 0;
};

}  // namespace zoderavi::internal
