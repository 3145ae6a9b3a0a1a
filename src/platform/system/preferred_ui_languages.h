// The user's preferred user-interface languages, most preferred first, as
// language names of the form language-region ("en-US").
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace orvel::platform {

class PreferredUILanguages {
 public:
  virtual ~PreferredUILanguages() = default;
  // GetUserPreferredUILanguages with MUI_LANGUAGE_NAME.
  virtual Result<std::vector<std::string>> UserPreferredUILanguages() = 0;
};

// The system's list; lives for the whole process.
PreferredUILanguages& SystemPreferredUILanguages();

}  // namespace orvel::platform
