#include "services/plumbing.h"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/format.h"
#include "platform/service/service_query.h"
#include "platform/windows_errors.h"

namespace orvel::services {
namespace {

// What the control handler shares with the service's main function. The
// manager may call the handler after the service stopped, so the handler
// keeps this alive by itself.
struct controlState {
  Queue<ChangeRequest> pending{kPendingControls};
  std::mutex mutex;
  platform::ServiceStatus current;
};

Status serviceMain(platform::ServiceDispatcher& control, std::string_view name,
                   ServiceHandler& handler, const std::vector<std::string>& args) {
  auto state = std::make_shared<controlState>();
  Result<uintptr_t> status_handle = control.RegisterServiceCtrlHandlerEx(
      name, [state](uint32_t cmd, uint32_t event_type, uintptr_t event_data) -> uint32_t {
        ChangeRequest request;
        request.Cmd = cmd;
        request.EventType = event_type;
        request.EventData = event_data;
        {
          std::lock_guard lock(state->mutex);
          request.CurrentStatus = state->current;
        }
        return state->pending.TrySend(request) ? 0 : platform::kErrorServiceCannotAcceptCtrl;
      });
  // Without a status handle nothing can be reported and the service never
  // starts; the caller learns why once the dispatcher returns.
  if (!status_handle.ok()) {
    return Errorf("unable to register the service control handler: %w", status_handle.error());
  }
  platform::SetCurrentServiceStatusHandle(*status_handle);

  auto report = [&](platform::ServiceStatus status) {
    status.ServiceType = platform::kServiceWin32OwnProcess;
    {
      std::lock_guard lock(state->mutex);
      state->current = status;
    }
    (void)control.SetServiceStatus(*status_handle, status);
  };

  Queue<ChangeRequest> requests(0);
  Queue<platform::ServiceStatus> changes(0);
  Queue<ExitCode> exited(1);
  std::thread execute([&] { exited.Send(handler.Execute(args, requests, changes)); });
  // Hands each control to the handler when it next reads; a control it
  // never reads is dropped when the queue closes.
  std::thread forward([&] {
    while (std::optional<ChangeRequest> request = state->pending.Receive()) {
      if (!requests.Send(*request)) break;
    }
  });

  ExitCode exit;
  for (;;) {
    ReceiveCase<platform::ServiceStatus> change(changes);
    ReceiveCase<ExitCode> done(exited);
    const int which = Select({&change, &done});
    if (which == 0 && change.value) {
      report(*change.value);
      continue;
    }
    if (which == 1 && done.value) exit = *done.value;
    break;
  }
  requests.Close();
  state->pending.Close();
  forward.join();
  execute.join();
  report(StoppedStatus(exit));
  return Ok();
}

}  // namespace

platform::ServiceStatus StoppedStatus(const ExitCode& exit) {
  platform::ServiceStatus status;
  status.State = platform::kServiceStopped;
  if (exit.service_specific) {
    status.Win32ExitCode = platform::kErrorServiceSpecificError;
    status.ServiceSpecificExitCode = exit.code;
  } else {
    status.Win32ExitCode = exit.code;
  }
  return status;
}

Status RunService(platform::ServiceDispatcher& control, std::string_view name,
                  ServiceHandler& handler) {
  const std::string service_name(name);
  // Written by the service's main function, which has ended when the
  // dispatcher returns.
  std::optional<orvel::Error> not_started;
  Status dispatched = control.StartServiceCtrlDispatcher(
      service_name,
      [&control, &handler, &not_started, service_name](std::vector<std::string> args) {
        if (Status s = serviceMain(control, service_name, handler, args); !s.ok()) {
          not_started = s.error();
        }
      });
  if (!dispatched.ok()) return dispatched;
  if (not_started) return *not_started;
  return Ok();
}

}  // namespace orvel::services
