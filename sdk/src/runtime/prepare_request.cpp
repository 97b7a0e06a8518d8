// Building one complete HTTP request from an operation's parameters.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quote.h"
#include "request_internal.h"
#include "zoderavi/runtime/body.h"
#include "zoderavi/runtime/client_core.h"
#include "zoderavi/runtime/http.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {
namespace {

// Returns an empty string for an absent name, so prepareRequest treats a missing Content-Type and
// an empty one alike.
std::string HeaderParam(const HeaderParams& params, const std::string& name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

bool IsTokenChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The view's length leaves out the literal's terminating zero, so a NUL byte is not found here
  // and is rejected.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool ValidMethod(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

// Fills the body from at most one source: postBody, a multipart form or a URL-encoded form. Then
// it settles the URL, the method and the headers. The parameter maps are taken by value because
// the Content-Type is edited along the way. Every failure returns an empty request beside the
// error, so callers must look at the error first.
std::pair<HttpRequest, Error> APIClientCore::prepareRequest(const Context& ctx, std::string_view url,
                                                            std::string_view method, const RequestBody* postBody,
                                                            HeaderParams headerParams, QueryParams queryParams,
                                                            FormParams formParams,
                                                            const std::vector<formFile>& formFiles) const {
  static const std::string kContentType = "Content-Type";
  std::string body;
  bool has_body = false;

  // Body, with a detected content type when the operation gave none.
  if (postBody != nullptr) {
    std::string content_type = HeaderParam(headerParams, kContentType);
    if (content_type.empty()) {
      content_type = detectContentType(*postBody);
      // Written back into the map because the form checks below and the final header copy read the
      // type from there.
      headerParams[kContentType] = content_type;
    }
    auto [encoded, err] = setBody(*postBody, content_type);
    if (err) return {HttpRequest{}, err};
    body = std::move(encoded);
    has_body = true;
  }

  // Multipart form.
  if ((HeaderParam(headerParams, kContentType).starts_with("multipart/form-data") && !formParams.empty()) ||
      !formFiles.empty()) {
    // A postBody that is already multipart passes as long as formParams and formFiles are both
    // empty; only a mix of the two sources is refused.
    if (has_body) return {HttpRequest{}, Error::Plain("Cannot specify postBody and multipart form at the same time.")};
    MultipartWriter writer;
    for (const auto& [name, values] : formParams) {
      for (const std::string& value : values) {
        // A field named "@avatar" goes to addFile as "avatar" with its value; other names become
        // plain fields, one per value.
        if (name.starts_with("@")) {
          if (Error err = addFile(writer, std::string_view(name).substr(1), value)) return {HttpRequest{}, err};
        } else {
          writer.WriteField(name, value);
        }
      }
    }
    for (const formFile& file : formFiles) {
      // An entry lacking either its bytes or its file name is skipped without an error.
      if (!file.fileBytes.empty() && !file.fileName.empty()) {
        writer.WriteFile(file.formFileName, BaseName(file.fileName), file.fileBytes);
      }
    }
    // Replaces the caller's type, since the header must name the same boundary that separates the
    // parts in the body.
    headerParams[kContentType] = "multipart/form-data; boundary=" + writer.Boundary();
    body = writer.Close();
    has_body = true;
  }

  // URL-encoded form.
  if (HeaderParam(headerParams, kContentType).starts_with("application/x-www-form-urlencoded") && !formParams.empty()) {
    // After a multipart form the type no longer matches this branch, so has_body can only come
    // from postBody here.
    if (has_body) {
      return {HttpRequest{}, Error::Plain("Cannot specify postBody and x-www-form-urlencoded form at the same time.")};
    }
    body = EncodeQuery(formParams);
    has_body = true;
  }

  auto [parsed, parse_err] = Url::Parse(url);
  if (parse_err) return {HttpRequest{}, parse_err};
  const Configuration& cfg = GetConfig();
  // A configured host replaces the whole authority, port included: with "localhost:8080",
  // "api.test:443" becomes "localhost:8080".
  if (!cfg.Host.empty()) parsed.host = cfg.Host;
  if (!cfg.Scheme.empty()) parsed.scheme = cfg.Scheme;

  // The URL's own query first, then the operation's parameters.
  QueryParams query;
  ParseQueryInto(parsed.raw_query, query);
  for (auto& [name, values] : queryParams) {
    // Values are appended, so "?a=1" with a parameter a=2 gives "a=1&a=2" rather than an override.
    auto& target = query[name];
    target.insert(target.end(), values.begin(), values.end());
  }
  parsed.raw_query = RestoreQueryBrackets(EncodeQuery(query));

  std::string verb = method.empty() ? std::string("GET") : std::string(method);
  // Checked after the GET default, so an empty method passes while "GE T" is refused for its
  // space.
  if (!ValidMethod(verb)) return {HttpRequest{}, Error::Plain("net/http: invalid method " + Quote(verb))};

  HttpRequest request;
  request.method = std::move(verb);
  request.url = std::move(parsed);
  request.body = std::move(body);
  request.has_body = has_body;

  for (auto& [name, value] : headerParams) request.headers.Add(name, value);
  if (!cfg.UserAgent.empty()) request.headers.Add("User-Agent", cfg.UserAgent);

  if (ctx.valid()) request.ctx = ctx;
  // A zero or negative timeout leaves the request's own default in place, whereas the body limit
  // below is copied whatever its value.
  if (cfg.StallTimeout.count() > 0) request.stall_limit = cfg.StallTimeout;
  request.body_limit = cfg.ResponseBodyLimit;

  for (const auto& [name, value] : cfg.DefaultHeader) request.headers.Add(name, value);
  return {std::move(request), Error()};
}

}  // namespace zoderavi::internal
