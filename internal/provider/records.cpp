#include "internal/provider/records.h"

#include <string>
#include <string_view>

namespace zoderavi::provider::internal {

tfplugin::String CommentOfPublicKey(const tfplugin::String& public_key) {
  if (!public_key.IsKnown()) return tfplugin::String::Null();
  std::string_view text = public_key.ValueString();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // "type key comment": one space after each of the first two fields; the
  // comment is the rest, exactly (it may hold spaces).
  const std::size_t type_end = text.find(' ');
  if (type_end == std::string_view::npos) return tfplugin::String::Known("");
  const std::size_t key_end = text.find(' ', type_end + 1);
  if (key_end == std::string_view::npos) return tfplugin::String::Known("");
  return tfplugin::String::Known(std::string(text.substr(key_end + 1)));
}

}  // namespace zoderavi::provider::internal
