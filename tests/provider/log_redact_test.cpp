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

// The token is "tok-123456"; each row writes it (or a private key) another way.
TEST(LogRedactTest, SecretsAreFoundInTheDecodedText) {
  const LogRedactor redact({"tok-123456"});
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } text_cases[] = {
      {"one JSON escape", R"({"message":"bad tok\u002d123456 here"})", R"({"message":"bad [MASKED] here"})"},
      {"wholly escaped", R"(x \u0074\u006f\u006b\u002d\u0031\u0032\u0033\u0034\u0035\u0036 y)", "x [MASKED] y"},
      {"escaped twice", R"({"m":"{\"t\":\"tok\\u002d123456\"}"})", R"({"m":"{\"t\":\"[MASKED]\"}"})"},
      {"XML decimal reference", "<error>token &#116;ok-123456</error>", "<error>token [MASKED]</error>"},
      {"XML hex references", "<t>&#x74;&#x6F;&#x6b;&#x2d;123456</t>", "<t>[MASKED]</t>"},
      {"XML entity inside", "<t>tok&#45;123456&amp;more</t>", "<t>[MASKED]&amp;more</t>"},
      {"percent escapes", "key=tok%2D123456&x=1", "key=[MASKED]&x=1"},
      {"PEM with escaped dashes",
       R"({"k":"\u002d\u002d\u002d\u002d\u002dBEGIN RSA PRIVATE KEY\u002d\u002d\u002d\u002d\u002d\nMIIE\n)"
       R"(\u002d\u002d\u002d\u002d\u002dEND RSA PRIVATE KEY\u002d\u002d\u002d\u002d\u002d"})",
       R"({"k":"[MASKED]"})"},
      {"PEM as XML references", "<k>&#45;&#45;&#45;&#45;&#45;BEGIN PRIVATE KEY&#45;&#45;&#45;&#45;&#45;\nMC4C</k>",
       "<k>[MASKED]"},
  };
  for (const Case& c : text_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact.Text(c.in), c.want);
  }
  const Case body_cases[] = {
      {"one JSON escape", R"({"message":"bad tok\u002d123456 here"})", R"({"message":"bad [MASKED] here"})"},
      {"split across members", R"({"a":"tok-12","b":"3456","c":"ok"})", R"({"a":"[MASKED]","b":"[MASKED]","c":"ok"})"},
      {"split across elements", R"(["x","to","k-1234","56","y"])", R"(["x","[MASKED]","[MASKED]","[MASKED]","y"])"},
      {"split and escaped", R"(["tok\u002d","123456"])", R"(["[MASKED]","[MASKED]"])"},
      {"a private key in pieces",
       R"({"lines":["-----BEGIN EC PRIVATE KEY-----","MHcCAQEE","-----END EC PRIVATE KEY-----"],"n":1})",
       R"({"lines":["[MASKED]","[MASKED]","[MASKED]"],"n":1})"},
      {"a duplicate member", R"({"m":"x","m":"tok\u002d123456"})", R"({"m":"x","m":"[MASKED]"})"},
      {"in a member name", R"({"tok-123456":true})", R"({"[MASKED]":true})"},
      {"order and numbers kept", R"({"z":1.50,"a":[true,null,-2],"s":"tok-123456"})",
       R"({"z":1.50,"a":[true,null,-2],"s":"[MASKED]"})"},
      {"not JSON", "token tok\u002d123456", "token [MASKED]"},
  };
  for (const Case& c : body_cases) {
    SCOPED_TRACE(std::string("body: ") + c.name);
    EXPECT_EQ(redact.Body(c.in), c.want);
  }
  EXPECT_EQ(LogRedactor({"123456789"}).Body(R"({"pin":123456789})"), R"({"pin":"[MASKED]"})");
}

TEST(LogRedactTest, UrlsShowNeitherUserInfoNorParameterValues) {
  const LogRedactor redact({});
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"transport error", R"(Get "http://u:p@h:8080/api/v1/servers?token=abc&role=web": dial tcp: refused)",
       R"(Get "http://[MASKED]@h:8080/api/v1/servers?token=[MASKED]&role=[MASKED]": dial tcp: refused)"},
      {"user without password", "https://alice@h/x", "https://[MASKED]@h/x"},
      {"bare parameter and empty value", "http://h/x?secret&a=&b=2", "http://h/x?[MASKED]&a=&b=[MASKED]"},
      {"fragment", "see https://h/cb#access_token=xyz&state=1.",
       "see https://h/cb#access_token=[MASKED]&state=[MASKED]."},
      {"a question mark in the fragment", "http://h/#a?b=c", "http://h/#a?b=[MASKED]"},
      {"JSON escaped", R"({"next":"https:\/\/u:pw@h\/p?k=v"})", R"({"next":"https:\/\/[MASKED]@h\/p?k=[MASKED]"})"},
      {"in parentheses", "(at http://h/x?t=1)", "(at http://h/x?t=[MASKED])"},
      {"nothing to hide", "http://127.0.0.1:8080/api/v1/servers/abc", "http://127.0.0.1:8080/api/v1/servers/abc"},
      {"no URL", "a :// b", "a :// b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redact.Text(c.in), c.want);
  }
  Headers h;
  h.Add("Location", "http://admin:hunter2@h/api/v1/servers?sig=s1");
  EXPECT_EQ(redact.Headers(h), "Location: http://[MASKED]@h/api/v1/servers?sig=[MASKED]");
}

TEST(LogRedactTest, ASecretThatLooksLikeTheMaskDoesNotLoop) {
  EXPECT_EQ(LogRedactor({"MASK"}).Text("MASK MASK"), "[MASKED] [MASKED]");
}

}  // namespace
}  // namespace zoderavi::provider
