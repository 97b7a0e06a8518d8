// The header fields of an answer from the lines the transport received.
#pragma once

#include <string>
#include <vector>

#include "zoderavi/runtime/http.h"

namespace zoderavi::internal {

// "Name: value" lines (without line ends) into fields: values trimmed of
// spaces and tabs, folded continuation lines joined to the field before them
// with one space, lines without a name skipped.
Headers ParseHeaderLines(const std::vector<std::string>& lines);

}  // namespace zoderavi::internal
