// The service plumbing between the service control manager and a service
// handler: the dispatcher for one own-process service, the control handler
// that turns controls into requests, and the task that turns the handler's
// status records into status reports. Requests and statuses cross through
// two unbuffered queues, so each status waits until it has been taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/queue.h"
#include "base/result.h"
#include "platform/service/service_dispatcher.h"
#include "services/error_codes.h"

namespace orvel::services {

// One control request as the handler receives it: the control code, its
// event type and data, the status as last reported, and a context value.
struct ChangeRequest {
  uint32_t Cmd = 0;
  uint32_t EventType = 0;
  uintptr_t EventData = 0;
  platform::ServiceStatus CurrentStatus;
  uintptr_t Context = 0;
};

class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  // Runs the service on a task of its own. Returns the exit status that the
  // plumbing reports with the stopped state.
  virtual ExitCode Execute(const std::vector<std::string>& args, Queue<ChangeRequest>& requests,
                           Queue<platform::ServiceStatus>& changes) = 0;
};

// How many controls may wait for the handler to read them before further
// ones are refused.
inline constexpr size_t kPendingControls = 16;

// Enters the dispatcher with the one service `name` served by `handler`;
// returns when the service has stopped, or the dispatcher's error.
Status RunService(platform::ServiceDispatcher& control, std::string_view name,
                  ServiceHandler& handler);

// The stopped status that carries `exit`: a service-specific code goes in
// ServiceSpecificExitCode under the Windows code 1066.
platform::ServiceStatus StoppedStatus(const ExitCode& exit);

}  // namespace orvel::services
