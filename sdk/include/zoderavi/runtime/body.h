// Request bodies: the kinds a caller can send and their encoding.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zoderavi/runtime/error.h"

namespace zoderavi::internal {

class RequestBody {
 public:
  enum class Kind {
    kBytes,   // raw bytes, sent as they are
    kString,  // a text
    kStream,  // a byte stream, read to its end
    kFile,    // a file, read to its end
    kModel,   // a model: its map form (ToMap), written as JSON or XML
    kMap,     // a free-form object
    kList,    // a list of values
    kNull,    // an absent map or model reference: JSON null
  };

  static RequestBody Bytes(std::string bytes);
  static RequestBody String(std::string text);
  static RequestBody Stream(std::shared_ptr<std::istream> stream);
  static RequestBody File(std::string path);
  static RequestBody Map(nlohmann::json object);
  static RequestBody List(nlohmann::json array);
  static RequestBody Null();
  // `map_form` is the model's ToMap() result; `name` is the XML root element.
  static RequestBody ModelMap(std::string name, nlohmann::json map_form, Error map_error);
  template <class M>
  static RequestBody Model(const M& model) {
    auto [map, err] = model.ToMap();
    return ModelMap(std::string(M::kName), std::move(map), std::move(err));
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }  // kBytes, kString, kFile (path)
  const std::shared_ptr<std::istream>& stream() const { return stream_; }
  const nlohmann::json& json() const { return json_; }  // kModel, kMap, kList
  const std::string& name() const { return text_; }     // kModel
  const Error& map_error() const { return map_error_; }

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
  std::shared_ptr<std::istream> stream_;
  nlohmann::json json_;
  Error map_error_;
};

// Encodes by kind and content type; JSON bodies end with one newline. An empty
// result fails with "invalid body type %s\n".
std::pair<std::string, Error> setBody(const RequestBody& body, std::string_view contentType);
// The content type for a body whose operation gave none.
std::string detectContentType(const RequestBody& body);
// The WHATWG MIME sniffing algorithm over the first 512 bytes.
std::string SniffContentType(std::string_view data);

// One file for a multipart body.
struct formFile {
  std::string fileBytes;
  std::string fileName;      // only its last path element is sent
  std::string formFileName;  // the form field
};

// Writes multipart/form-data with a random boundary.
class MultipartWriter {
 public:
  MultipartWriter();
  const std::string& Boundary() const { return boundary_; }
  void WriteField(std::string_view name, std::string_view value);
  void WriteFile(std::string_view field, std::string_view file_name, std::string_view content);
  // Appends the final boundary and returns the body.
  std::string Close();

 private:
  void BeginPart(std::string_view headers);

  std::string boundary_;
  std::string out_;
  std::size_t parts_ = 0;
  bool closed_ = false;
};

// Adds the file at `path` (lexically cleaned) as a part named `fieldName`.
Error addFile(MultipartWriter& writer, std::string_view fieldName, std::string_view path);

// "a/./b//../c" -> "a/c", as Go's path/filepath.Clean.
std::string CleanPath(std::string_view path);

}  // namespace zoderavi::internal
