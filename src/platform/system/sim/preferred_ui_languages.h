// A fixed answer for the preferred UI languages, or a fixed failure.
#pragma once

#include <optional>

#include "platform/system/preferred_ui_languages.h"

namespace orvel::platform::sim {

class FixedPreferredUILanguages final : public PreferredUILanguages {
 public:
  explicit FixedPreferredUILanguages(std::vector<std::string> names) : names_(std::move(names)) {}
  explicit FixedPreferredUILanguages(Error error) : error_(std::move(error)) {}

  Result<std::vector<std::string>> UserPreferredUILanguages() override {
    if (error_) return *error_;
    return names_;
  }

 private:
  std::vector<std::string> names_;
  std::optional<Error> error_;
};

}  // namespace orvel::platform::sim
