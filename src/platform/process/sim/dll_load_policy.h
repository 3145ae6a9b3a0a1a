// A DLL load policy that records what was set, with failures a test can
// arrange.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/dll_load_policy.h"

namespace orvel::platform::sim {

class SimDllLoadPolicy final : public DllLoadPolicy {
 public:
  std::optional<Error> set_dll_directory_error;
  std::optional<Error> set_default_dll_directories_error;

  // The calls in order, as "SetDllDirectoryW(<text>)" and
  // "SetDefaultDllDirectories(0x<flags>)".
  std::vector<std::string> calls;

  Status SetDllDirectory(std::string_view directory) override {
    calls.push_back("SetDllDirectoryW(" + std::string(directory) + ")");
    if (set_dll_directory_error) return *set_dll_directory_error;
    return Ok();
  }
  Status SetDefaultDllDirectories(uint32_t flags) override {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", flags);
    calls.push_back("SetDefaultDllDirectories(" + std::string(text) + ")");
    if (set_default_dll_directories_error) return *set_default_dll_directories_error;
    return Ok();
  }
};

}  // namespace orvel::platform::sim
