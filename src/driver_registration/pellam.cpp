#include "driver_registration/pellam.h"

#include <string>

#include "driver_registration/command_line.h"

namespace orvel::driver_registration {

int Main(const char* command_line, platform::AnsiText& text, platform::MessageBoxApi& message_box,
         platform::NetsieveLibrary& netsieve) {
  const std::optional<DriverCommand> command = ParseCommandLine(command_line, text);
  if (!command) {
    // There is no console and no log to report to; a box that cannot be
    // shown leaves the exit status as the only answer.
    (void)message_box.ShowMessageBox(std::string(kUsageText), std::string(kUsageCaption),
                                     platform::kMessageBoxOk);
    return kExitUsage;
  }
  const std::string name(command->name);
  const platform::NetsieveStatus status = command->operation == DriverOperation::kUnregister
                                              ? netsieve.UnregisterDriver(name)
                                              : netsieve.RegisterDriver(name);
  return status == platform::kNetsieveSuccess ? kExitSuccess : kExitLibraryFailure;
}

}  // namespace orvel::driver_registration
