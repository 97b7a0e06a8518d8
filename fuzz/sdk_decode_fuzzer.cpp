// The client library's answer decoding: a body read as JSON, XML or text into
// the result and error models of the API (first input byte picks the content
// type and the target). A model read from JSON must write JSON that reads back
// to the same model.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoderavi/model/model_dto_jwks.h"
#include "zoderavi/model/model_dto_page_job.h"
#include "zoderavi/model/model_dto_server_response.h"
#include "zoderavi/model/model_dto_ssh_response.h"
#include "zoderavi/model/model_handlers_me_response.h"
#include "zoderavi/model/model_utils_error_response.h"
#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/decode.h"

namespace {

constexpr std::string_view kContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "application/problem+json",
    "application/xml",
    "text/xml; charset=utf-8",
    "text/plain",
    "",
    "text/html",
};
constexpr std::size_t kContentTypeCount = sizeof(kContentTypes) / sizeof(kContentTypes[0]);

template <class M>
void CheckJsonRoundTrip(const M& model) {
  auto [json, err] = model.MarshalJSON();
  if (err) return;
  M back;
  if (back.UnmarshalJSON(json) || !(back == model)) __builtin_trap();
}

template <class M>
void DecodeOne(std::string_view body, std::string_view content_type) {
  std::optional<M> one;
  if (zoderavi::internal::decode(one, body, content_type)) return;
  if (!one.has_value()) return;
  if (zoderavi::internal::MatchesJsonCheck(content_type) && !zoderavi::internal::MatchesXmlCheck(content_type)) {
    CheckJsonRoundTrip(*one);
  } else {
    (void)one->MarshalJSON();
  }
  (void)zoderavi::internal::formatErrorMessage("400 Bad Request", &*one);
}

template <class M>
void DecodeList(std::string_view body, std::string_view content_type) {
  std::vector<M> list;
  if (zoderavi::internal::decode(list, body, content_type)) return;
  for (const M& m : list) (void)m.MarshalJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view content_type = kContentTypes[data[0] % kContentTypeCount];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  switch ((data[0] / kContentTypeCount) % 9) {
    case 0: {
      std::string text;
      if (zoderavi::internal::decode(text, body, content_type) || text != body) __builtin_trap();
      (void)zoderavi::internal::SniffContentType(body);
      break;
    }
    case 1:
      DecodeOne<zoderavi::DtoServerResponse>(body, content_type);
      break;
    case 2:
      DecodeList<zoderavi::DtoServerResponse>(body, content_type);
      break;
    case 3:
      DecodeOne<zoderavi::DtoPageJob>(body, content_type);
      break;
    case 4:
      DecodeOne<zoderavi::UtilsErrorResponse>(body, content_type);
      break;
    case 5:
      DecodeOne<zoderavi::HandlersMeResponse>(body, content_type);
      break;
    case 6:
      DecodeList<zoderavi::DtoSshResponse>(body, content_type);
      break;
    case 7:
      DecodeOne<zoderavi::DtoJWKS>(body, content_type);
      break;
    default:
      DecodeOne<zoderavi::DtoSshResponse>(body, content_type);
      break;
  }
  return 0;
}
