#include "internal/provider/log_redact.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zoderavi::provider {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPem =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\nAAAAMwAAAAtzc2gtZW\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

TEST(LogRedactTest, CredentialHeadersInAnyCase) {
  for (const char* name : {"Authorization", "authorization", "X-API-KEY", "x-api-key", "X-ORG-KEY", "X-Org-Secret",
                           "Cookie", "Set-Cookie", "Proxy-Authorization"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsCredentialHeader(name));
  }
  for (const char* name : {"X-Org-ID", "Content-Type", "Accept", "X-API-KEYS", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsCredentialHeader(name));
  }
}

TEST(LogRedactTest, SecretMembers) {
  for (const char* name : {"private_key", "private_key_pem", "org_secret", "org_key", "access_token", "refresh_token",
                           "plain", "password", "client_secret", "API_KEY"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsSecretMember(name));
  }
  for (const char* name : {"key", "value", "public_key", "fingerprint", "token_type", "name", "id", "org_id"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsSecretMember(name));
  }
}

TEST(LogRedactTest, HeadersMaskCredentialsAndSecretsInOtherValues) {
  Headers h;
  h.Add("Authorization", "Bearer tok-123456");
  h.Add("X-ORG-SECRET", "s3cr3t");
  h.Add("X-Org-ID", "org-1");
  h.Add("X-Echo", "saw tok-123456 here");
  const std::string out = LogRedactor({"tok-123456", "s3cr3t"}).Headers(h);
  EXPECT_EQ(out, "Authorization: [MASKED]\nX-ORG-SECRET: [MASKED]\nX-Org-ID: org-1\nX-Echo: saw [MASKED] here");
}

TEST(LogRedactTest, BodiesMaskSecretMembersAtAnyDepth) {
  const nlohmann::json body = {
      {"id", "k1"},
      {"private_key", kPem},
      {"items", nlohmann::json::array({{{"org_secret", "os"}, {"name", "n"}}, {{"access_token", "at"}}})},
      {"token_type", "Bearer"},
      {"public_key", "ssh-ed25519 AAAA"},
      {"refresh_token", nullptr}};
  const auto out = nlohmann::json::parse(LogRedactor({}).Body(body.dump()));
  EXPECT_EQ(out["id"], "k1");
  EXPECT_EQ(out["private_key"], "[MASKED]");
  EXPECT_EQ(out["items"][0]["org_secret"], "[MASKED]");
  EXPECT_EQ(out["items"][0]["name"], "n");
  EXPECT_EQ(out["items"][1]["access_token"], "[MASKED]");
  EXPECT_EQ(out["token_type"], "Bearer");
  EXPECT_EQ(out["public_key"], "ssh-ed25519 AAAA");
  EXPECT_TRUE(out["refresh_token"].is_null());
}

TEST(LogRedactTest, BodiesNestedTooDeeplyAreNotShown) {
  // An answer can nest without end; its members are then not walked, and
  // nothing of it is shown (a secret might sit at the bottom).
  for (const int depth : {256, 257, 200000}) {
    SCOPED_TRACE(depth);
    std::string body;
    for (int i = 0; i < depth - 1; ++i) body += "[";
    body += "{\"password\":\"p4ss\"}";
    for (int i = 0; i < depth - 1; ++i) body += "]";
    const std::string out = LogRedactor({}).Body(body);
    EXPECT_THAT(out, Not(HasSubstr("p4ss")));
    if (depth <= 256) {
      EXPECT_THAT(out, HasSubstr("\"password\":\"[MASKED]\""));
    } else {
      EXPECT_EQ(out,
                "[MASKED: a JSON body of " + std::to_string(body.size()) + " bytes nested deeper than 256 levels]");
    }
  }
}

TEST(LogRedactTest, BodiesWithoutSecretsStayAsSent) {
  const std::string body = "{\"b\":1,  \"a\":\"x\"}";
  EXPECT_EQ(LogRedactor({}).Body(body), body);
  EXPECT_EQ(LogRedactor({}).Body(""), "");
}

TEST(LogRedactTest, PrivateKeyBlocksInAnyTextAreMasked) {
  struct Case {
    std::string name, in, want;
  } cases[] = {
      {"plain text", std::string("key:\n") + kPem + "done", "key:\n[MASKED]\ndone"},
      {"cut off", "x -----BEGIN RSA PRIVATE KEY-----\nMIIE", "x [MASKED]"},
      {"json escaped", "{\"k\":\"-----BEGIN EC PRIVATE KEY-----\\nMHc\\n-----END EC PRIVATE KEY-----\\n\"",
       "{\"k\":\"[MASKED]\\n\""},
      {"public key untouched", "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----"},
      {"two blocks",
       "-----BEGIN PRIVATE KEY-----\na\n-----END PRIVATE KEY-----|-----BEGIN PRIVATE KEY-----\nb\n-----END PRIVATE "
       "KEY-----",
       "[MASKED]|[MASKED]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogRedactor({}).Text(c.in), c.want);
  }
}

TEST(LogRedactTest, ConfiguredSecretsAreMaskedWhereverTheyAppear) {
  const LogRedactor redact({"", "abc", "abcdef"});
  EXPECT_EQ(redact.Text("x abcdef y abc z"), "x [MASKED] y [MASKED] z");
  EXPECT_EQ(redact.Body("{\"message\":\"bad token abcdef\"}"), "{\"message\":\"bad token [MASKED]\"}");
  EXPECT_EQ(redact.Text("nothing"), "nothing");
}

TEST(LogRedactTest, ASecretThatLooksLikeTheMaskDoesNotLoop) {
  EXPECT_EQ(LogRedactor({"MASK"}).Text("MASK MASK"), "[MASKED] [MASKED]");
}

}  // namespace
}  // namespace zoderavi::provider
