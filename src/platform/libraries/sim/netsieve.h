// A packet-filter control library in memory, behind the same port as
// Netsieve.dll. It keeps the kernel-driver registrations the service control
// manager would keep (service name -> driver file) and refuses what the
// service control manager refuses: a name that is already registered, a name
// with a path separator, removing a name that is not registered.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/libraries/netsieve.h"

namespace orvel::platform::sim {

class Netsieve final : public NetsieveLibrary {
 public:
  enum class Operation { kRegister, kUnregister };
  struct Call {
    Operation operation;
    std::string name;
  };

  // `drivers_directory` is where the driver files are taken to lie.
  explicit Netsieve(std::string drivers_directory = "C:\\Windows\\system32\\drivers");

  // Every later call fails with `status` (recorded all the same).
  void FailWith(NetsieveStatus status);

  std::vector<Call> Calls() const;
  // The driver file registered under `name`, or empty.
  std::optional<std::string> DriverFile(const std::string& name) const;

  NetsieveStatus RegisterDriver(const std::string& name) override;
  NetsieveStatus UnregisterDriver(const std::string& name) override;

 private:
  const std::string drivers_directory_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, std::string> registered_;
  std::optional<NetsieveStatus> failure_;
};

}  // namespace orvel::platform::sim
