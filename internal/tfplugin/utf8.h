// Text the host receives must be UTF-8: protobuf strings are checked by the
// host's decoder, which refuses the whole answer over one stray byte, and
// msgpack strings become the host's string values.
#pragma once

#include <string>
#include <string_view>

namespace tfplugin {

// True for well-formed UTF-8: no stray continuation bytes, no cut-off or
// overlong sequences, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text);

// `text` with each maximal ill-formed part (as Unicode counts them) replaced
// by U+FFFD; well-formed text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

// The same in place; true when something was replaced.
bool MakeValidUtf8(std::string& text);

}  // namespace tfplugin
