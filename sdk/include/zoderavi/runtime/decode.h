// decode: fills an operation's result or error model from an answer body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoderavi/runtime/error.h"
#include "zoderavi/runtime/json.h"

namespace zoderavi::internal {

// Compiled once before any operation runs.
bool MatchesJsonCheck(std::string_view contentType);  // (?i:(?:application|text)/(?:[^;]+\+)?json)
bool MatchesXmlCheck(std::string_view contentType);   // (?i:(?:application|text)/(?:[^;]+\+)?xml)

// Targets: std::string (the whole body, any content type), std::optional<Model>
// and std::vector<Model>. An empty body leaves the target unchanged. XML is
// tried before JSON; another content type fails with "undefined response type".
template <class T>
Error decode(T& target, std::string_view body, std::string_view contentType);

// A list answer one element at a time: `each(M&&)` gets every element in the
// answer's order as soon as it is decoded, and returns false to read no
// further. The elements before a failure (a malformed or mistyped element, a
// text that is not a list) have been handed over when the error returns. An
// empty body or null is an empty list.
template <class M, class Each>
Error decodeEach(std::string_view body, std::string_view contentType, Each&& each);

// The text of an error answer: the status line, then the model's Title and
// Detail when it has them ("400 Bad Request t (d)"), trimmed.
std::string formatErrorMessage(std::string_view status, std::string_view title_and_detail);
template <class M>
std::string formatErrorMessage(std::string_view status, const M* model);

}  // namespace zoderavi::internal

#include "zoderavi/runtime/decode_inl.h"
