// For running the stand-in by hand (-dev): fresh credentials where the
// environment gives none, and the shell lines that hand them, with the
// address, to the Terraform that is to use them.
#pragma once

#include <string>

#include "standin/service.h"

namespace standin {

// What -dev made up; the rest came from the environment.
struct Generated {
  bool bearer = false;
  bool org_id = false;
};

// A token when no credential is set, an organisation ID when none is set.
Generated FillMissing(Credentials& creds);

// "export NAME='value'" lines for the address and every credential accepted.
std::string ExportLines(const std::string& addr, const Credentials& creds);

// The text -dev prints once listening: the address, the lines to paste, and
// which credentials came from the environment (their values are not shown).
std::string DevBanner(const std::string& addr, const Credentials& creds, const Generated& generated);

// A fresh random token / UUID (version 4) from the system's random source.
std::string RandomToken();
std::string RandomUuid();

}  // namespace standin
