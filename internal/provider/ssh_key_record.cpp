#include "internal/provider/ssh_key_record.h"

#include <string>
#include <string_view>

#include "internal/tfplugin/validators.h"
#include "internal/tfplugin/value.h"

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

// An empty type leaves the choice to the service.
tfplugin::ValidatorPtr KeyTypeIsRsaOrEd25519() { return tfplugin::validators::OneOf({"rsa", "ed25519", ""}); }

tfplugin::ValidatorPtr BitsIsAnRsaSize() { return tfplugin::validators::OneOfInt64({2048, 3072, 4096}); }

tfplugin::PlanModifierPtr SizeChangeReplacesUnlessEd25519() {
  return tfplugin::planmodifiers::RequiresReplaceIf([](const tfplugin::PlanModifyRequest& req) {
    const tfplugin::Value ed25519 = tfplugin::Value::String("ed25519");
    const bool before = req.state_object != nullptr && req.state_object->GetAttr("type") == ed25519;
    const bool after = req.plan_object != nullptr && req.plan_object->GetAttr("type") == ed25519;
    return !(before && after);
  });
}

}  // namespace zoderavi::provider::internal
