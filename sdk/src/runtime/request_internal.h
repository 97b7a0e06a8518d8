// Helpers shared by the request-building files of the runtime.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/params.h"

namespace zoderavi::internal {

// Adds the pairs of an encoded query ("a=1&b=x+y") to `out`, decoding names
// and values; pairs with a ";" or an invalid escape are skipped, as they
// cannot be read back unambiguously.
void ParseQueryInto(std::string_view raw_query, QueryParams& out);

// Decodes form encoding ("+" is a space); false on an invalid "%" escape.
bool QueryUnescape(std::string_view text, std::string& out);

// Restores literal "[" and "]" in the names of an encoded query; values keep
// their escapes.
std::string RestoreQueryBrackets(const std::string& encoded);

}  // namespace zoderavi::internal

namespace zoderavi::internal {

// Reads a whole file; errors read "open <path>: <reason>" or "read <path>: <reason>".
std::pair<std::string, Error> ReadWholeFile(const std::string& path);

// The last element of a slash-separated path ("." for an empty one).
std::string BaseName(std::string_view path);

}  // namespace zoderavi::internal
