/*
 * Each construction step needs the one before it: a folder, the compiled locale in it, LOCPATH
 * pointing there, then setlocale. The first step that fails records its reason and returns.
 */
#include "tests/support/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

CommaDecimalLocale::CommaDecimalLocale() {
  char tmpl[] = "/tmp/zoderavi-locale-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    why_not_ = "cannot make a temporary folder for the locale";
    return;
  }
  // Kept before the later steps can fail, so that the destructor removes the folder in those cases
  // too.
  dir_ = tmpl;
  // A missing charmap or locale source makes localedef fail: nothing else to look for.
  const std::string command = "localedef -i de_DE -f UTF-8 '" + dir_ + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    why_not_ = "localedef cannot make de_DE.UTF-8 (the locales package provides its sources)";
    return;
  }
  ::setenv("LOCPATH", dir_.c_str(), 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    why_not_ = "setlocale refuses the de_DE.UTF-8 made by localedef";
    return;
  }
  const std::lconv* conv = std::localeconv();
  if (conv == nullptr || std::string(conv->decimal_point) != ",") {
    // setlocale has already succeeded here, so the switch must be undone.
    std::setlocale(LC_ALL, "C");
    why_not_ = "de_DE.UTF-8 has no decimal comma";
    return;
  }
  available_ = true;
}

CommaDecimalLocale::~CommaDecimalLocale() {
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  if (!dir_.empty()) {
    // The overload with an error code does not throw for a failed removal, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

}  // namespace testsupport
