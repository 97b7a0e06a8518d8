// A process locale that writes numbers with a decimal comma (de_DE.UTF-8), as
// GUI and many command-line programs switch to with setlocale. The locale is
// compiled with localedef into a temporary LOCPATH, so the test machine needs
// no locales installed; without localedef the test is skipped.
#pragma once

#include <string>

namespace testsupport {

class CommaDecimalLocale {
 public:
  // Switches LC_ALL to de_DE.UTF-8; available() is false (and the locale
  // unchanged) when it cannot be made, with the reason in why_not().
  CommaDecimalLocale();
  // Back to the "C" locale, the temporary locale folder removed.
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  bool available() const { return available_; }
  const std::string& why_not() const { return why_not_; }

 private:
  bool available_ = false;
  std::string why_not_;
  std::string dir_;
};

}  // namespace testsupport
