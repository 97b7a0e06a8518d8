// The comment an authorized key carries, which fills the comment of an
// imported SSH key.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/provider/records.h"
#include "tests/support/tfplugin_printers.h"

namespace zoderavi::provider::internal {
namespace {

using tfplugin::String;

TEST(SshKeyCommentTest, IsEverythingAfterTheTypeAndTheKey) {
  struct Case {
    String key;
    String comment;
  };
  const std::vector<Case> cases = {
      {String::Known("ssh-ed25519 AAAAC3Nza deploy@example.com"), String::Known("deploy@example.com")},
      {String::Known("ssh-rsa AAAAB3Nza deploy team <ops> & co"), String::Known("deploy team <ops> & co")},
      {String::Known("ssh-rsa AAAAB3Nza  two spaces kept "), String::Known(" two spaces kept ")},
      {String::Known("ssh-rsa AAAAB3Nza ci\r\n"), String::Known("ci")},
      {String::Known("ssh-rsa AAAAB3Nza "), String::Known("")},
      {String::Known("ssh-rsa AAAAB3Nza"), String::Known("")},
      {String::Known(""), String::Known("")},
      {String::Null(), String::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.IsKnown() ? c.key.ValueString() : "null");
    const String got = CommentOfPublicKey(c.key);
    EXPECT_EQ(got.IsNull(), c.comment.IsNull());
    if (c.comment.IsKnown()) {
      EXPECT_EQ(got.ValueString(), c.comment.ValueString());
    }
  }
}

}  // namespace
}  // namespace zoderavi::provider::internal
