// Double-quoted text with escapes, as error messages show URLs and values.
#pragma once

#include <string>
#include <string_view>

namespace zoderavi::internal {

// `text` between double quotes; quotes, backslashes, control characters and
// invalid UTF-8 are escaped ("\n", "\x00", "\u0085"), so that an error text
// stays on one line whatever the input held.
std::string Quote(std::string_view text);

}  // namespace zoderavi::internal
