/*
 * Fills gaps in a credential set with random values and turns the result into shell text.
 * FillMissing edits the caller's set in place and returns flags for what it made up; DevBanner
 * needs those same flags to decide which values it may print. ExportLines formats both the
 * banner's lines and the full listing, so names and quoting are kept in one place.
 */
#include "standin/dev_credentials.h"

#include <cstdio>
#include <random>

namespace standin {
namespace {

// Inside single quotes the shell expands nothing. An inner quote closes the string, adds an
// escaped quote and reopens it: a'b gives 'a'\''b'.
std::string ShellQuoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives two digits for each byte, so Hex(24) is 48 characters long.
std::string Hex(std::size_t bytes) {
  std::random_device rd;  // the kernel's random source
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const unsigned v = rd() & 0xff;
    out += kDigits[v >> 4];
    out += kDigits[v & 0xf];
  }
  return out;
}

}  // namespace

std::string RandomToken() { return "standin-" + Hex(24); }

std::string RandomUuid() {
  std::string h = Hex(16);
  h[12] = '4';  // version 4
  // The low two bits of the random digit pick the variant digit: 'e' is 14, 14 & 3 is 2, which
  // gives 'a'.
  const auto low_bits = std::string("0123456789abcdef").find(h[16]) & 3;
  h[16] = "89ab"[low_bits];  // the RFC 4122 variant
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

Generated FillMissing(Credentials& creds) {
  Generated g;
  // Half of an organisation pair counts as no credential; main applies the same test after this
  // call.
  if (creds.bearer.empty() && creds.api_key.empty() && (creds.org_key.empty() || creds.org_secret.empty())) {
    creds.bearer = RandomToken();
    g.bearer = true;
  }
  if (creds.org_id.empty()) {
    creds.org_id = RandomUuid();
    g.org_id = true;
  }
  return g;
}

std::string ExportLines(const std::string& addr, const Credentials& creds) {
  std::string out = "export ZODERAVI_ADDR=" + ShellQuoted(addr) + "\n";
  const std::pair<const char*, const std::string*> vars[] = {{"ZODERAVI_TOKEN", &creds.bearer},
                                                             {"ZODERAVI_API_KEY", &creds.api_key},
                                                             {"ZODERAVI_ORG_KEY", &creds.org_key},
                                                             {"ZODERAVI_ORG_SECRET", &creds.org_secret},
                                                             {"ZODERAVI_ORG_ID", &creds.org_id}};
  for (const auto& [name, value] : vars) {
    if (!value->empty()) out += std::string("export ") + name + "=" + ShellQuoted(*value) + "\n";
  }
  return out;
}

std::string DevBanner(const std::string& addr, const Credentials& creds, const Generated& generated) {
  // Starts empty, and ExportLines skips empty values, so a credential taken from the environment
  // does not reach the printed lines.
  Credentials shown;
  shown.bearer = generated.bearer ? creds.bearer : "";
  shown.org_id = generated.org_id ? creds.org_id : "";
  std::string out = "The Zoderavi stand-in listens on " + addr + "\n";
  out += "For Terraform in another shell (the provider reads the same variables):\n\n";
  std::string lines = ExportLines(addr, shown);
  std::size_t start = 0;
  while (start < lines.size()) {
    // ExportLines ends each line with a newline, so the search succeeds for the last line too.
    const std::size_t end = lines.find('\n', start);
    out += "  " + lines.substr(start, end - start) + "\n";
    start = end + 1;
  }
  std::string from_env;
  if (!generated.bearer && !creds.bearer.empty()) from_env += " ZODERAVI_TOKEN";
  if (!creds.api_key.empty()) from_env += " ZODERAVI_API_KEY";
  if (!creds.org_key.empty()) from_env += " ZODERAVI_ORG_KEY ZODERAVI_ORG_SECRET";
  if (!generated.org_id) from_env += " ZODERAVI_ORG_ID";
  if (!from_env.empty())
    out += "\nIt also accepts what this shell set:" + from_env + " (export the same values there).\n";
  out += "\nEverything it holds lives in memory and is gone when it stops (Ctrl-C).\n";
  return out;
}

}  // namespace standin
