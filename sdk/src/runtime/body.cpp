// Request bodies: construction, encoding by content type, and the content
// type of a body whose operation gave none.
#include "zoderavi/runtime/body.h"

#include <exception>
#include <istream>
#include <iterator>
#include <string>
#include <utility>

#include "request_internal.h"
#include "zoderavi/runtime/decode.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {

// The factories set the kind and just the members that belong to it. text_ is shared: content for
// bytes and strings, the path for a file, the name for a model, so check the kind before reading
// it.
RequestBody RequestBody::Bytes(std::string bytes) {
  RequestBody b;
  b.kind_ = Kind::kBytes;
  b.text_ = std::move(bytes);
  return b;
}

RequestBody RequestBody::String(std::string text) {
  RequestBody b;
  b.kind_ = Kind::kString;
  b.text_ = std::move(text);
  return b;
}

RequestBody RequestBody::Stream(std::shared_ptr<std::istream> stream) {
  RequestBody b;
  b.kind_ = Kind::kStream;
  b.stream_ = std::move(stream);
  return b;
}

// Stores the path only; the file is read when setBody runs, so later changes to it are still
// picked up.
RequestBody RequestBody::File(std::string path) {
  RequestBody b;
  b.kind_ = Kind::kFile;
  b.text_ = std::move(path);
  return b;
}

// The value's type is not checked here; EncodeStructured refuses a non-object when it writes JSON.
RequestBody RequestBody::Map(nlohmann::json object) {
  RequestBody b;
  b.kind_ = Kind::kMap;
  b.json_ = std::move(object);
  return b;
}

RequestBody RequestBody::List(nlohmann::json array) {
  RequestBody b;
  b.kind_ = Kind::kList;
  b.json_ = std::move(array);
  return b;
}

RequestBody RequestBody::Null() { return RequestBody(); }

// A failed map form is kept in the body and reported by EncodeStructured, so building a body does
// not fail.
RequestBody RequestBody::ModelMap(std::string name, nlohmann::json map_form, Error map_error) {
  RequestBody b;
  b.kind_ = Kind::kModel;
  b.text_ = std::move(name);
  b.json_ = std::move(map_form);
  b.map_error_ = std::move(map_error);
  return b;
}

namespace {

// Reads from the current position to the end and leaves the stream there, so a second encoding of
// the same body does not see these bytes again. A null stream gives empty text, which setBody
// turns into an error.
std::pair<std::string, Error> ReadStream(const std::shared_ptr<std::istream>& stream) {
  if (!stream) return {"", Error()};
  try {
    std::string out{std::istreambuf_iterator<char>(*stream), std::istreambuf_iterator<char>()};
    if (stream->bad()) return {"", Error::Plain("read body: stream error")};
    return {std::move(out), Error()};
  } catch (const std::exception& e) {
    return {"", Error::Plain(std::string("read body: ") + e.what())};
  }
}

// JSON is tried before XML. A content type that matches neither gives empty text without an error,
// and setBody then reports the invalid body type.
std::pair<std::string, Error> EncodeStructured(const RequestBody& body, std::string_view contentType) {
  const bool is_model = body.kind() == RequestBody::Kind::kModel;
  try {
    if (MatchesJsonCheck(contentType)) {
      if (is_model && body.map_error()) return {"", body.map_error()};
      // Null is let through, while an array such as [1, 2] fails with "not array".
      if (body.kind() == RequestBody::Kind::kMap && !body.json().is_object() && !body.json().is_null()) {
        return {"", Error::Plain(std::string("json: a free-form object must be a JSON object, not ") +
                                 body.json().type_name())};
      }
      const nlohmann::json& value = body.kind() == RequestBody::Kind::kNull ? nlohmann::json() : body.json();
      // The added newline keeps the result from being empty, so even an absent value passes the
      // check in setBody.
      return {EncodeJson(value) + "\n", Error()};
    }
    if (MatchesXmlCheck(contentType)) {
      switch (body.kind()) {
        case RequestBody::Kind::kModel:
          if (body.map_error()) return {"", body.map_error()};
          return {EncodeXml(body.name(), body.json()), Error()};
        case RequestBody::Kind::kNull:
          return {"", Error()};  // an absent model writes nothing
        default:
          // XML needs element names, which a free-form object or list lacks.
          return {"", Error::Plain("xml: unsupported type: " +
                                   std::string(body.kind() == RequestBody::Kind::kMap ? "map" : "list"))};
      }
    }
  } catch (const std::exception& e) {
    return {"", Error::Plain(e.what())};
  }
  return {"", Error()};
}

}  // namespace

// The content type steers the encoding of models, maps, lists and null only; the other kinds go
// out as they are. Empty text counts as a failure whatever the kind: an empty string body with
// "text/plain" ends as "invalid body type text/plain" plus a newline.
std::pair<std::string, Error> setBody(const RequestBody& body, std::string_view contentType) {
  std::pair<std::string, Error> result;
  switch (body.kind()) {
    case RequestBody::Kind::kStream:
      result = ReadStream(body.stream());
      break;
    case RequestBody::Kind::kFile:
      result = ReadWholeFile(body.text());
      break;
    case RequestBody::Kind::kBytes:
    case RequestBody::Kind::kString:
      result = {body.text(), {}};
      break;
    case RequestBody::Kind::kModel:
    case RequestBody::Kind::kMap:
    case RequestBody::Kind::kList:
    case RequestBody::Kind::kNull:
      result = EncodeStructured(body, contentType);
      break;
  }
  if (result.second) return {"", result.second};
  if (result.first.empty()) {
    return {"", Error::Plain("invalid body type " + std::string(contentType) + "\n")};
  }
  return result;
}

// Only raw bytes are inspected. The other kinds are judged by kind alone, so a stream or file is
// neither opened nor consumed here.
std::string detectContentType(const RequestBody& body) {
  switch (body.kind()) {
    case RequestBody::Kind::kBytes:
      return SniffContentType(body.text());
    case RequestBody::Kind::kString:
      return "text/plain; charset=utf-8";
    default:
      // Models, maps, lists and references (streams, files, absent values).
      return "application/json; charset=utf-8";
  }
}

}  // namespace zoderavi::internal
