// IP-interface and route change notifications shared by every user of the
// process: one system registration per kind, taken with the first callback
// and cancelled with the last. Each notification is copied and every
// registered callback of its kind runs on a task of its own, so a slow
// callback holds up neither the system's notification thread nor the others.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/net/ip_helper.h"

namespace orvel::winipcfg {

using InterfaceChangeCallback =
    std::function<void(uint32_t type, const std::optional<platform::IpInterfaceRow>& row)>;
using RouteChangeCallback =
    std::function<void(uint32_t type, const std::optional<platform::RouteRow>& row)>;

// One registered callback. Unregister (or destruction) removes it and
// returns once its running invocations have returned; an invocation that
// unregisters its own callback is not waited for.
class ChangeCallback {
 public:
  virtual ~ChangeCallback() = default;
  // Results of cancelling the system registration are the last
  // unregister's; later calls do nothing.
  virtual Status Unregister() = 0;
};

class ChangeNotifications {
 public:
  explicit ChangeNotifications(platform::IpHelper& ip_helper);
  // Joins every callback task; every registration must be gone by then.
  ~ChangeNotifications();
  ChangeNotifications(const ChangeNotifications&) = delete;
  ChangeNotifications& operator=(const ChangeNotifications&) = delete;

  Result<std::unique_ptr<ChangeCallback>> RegisterInterfaceChangeCallback(
      InterfaceChangeCallback callback);
  Result<std::unique_ptr<ChangeCallback>> RegisterRouteChangeCallback(RouteChangeCallback callback);

  // Callbacks registered right now, of both kinds.
  size_t RegisteredCallbacks() const;
  // Blocks until no callback invocation runs (for tests: with the system's
  // notifications delivered, everything they started has finished).
  void WaitForCallbacks();

 private:
  class Multiplexer;
  std::unique_ptr<Multiplexer> interfaces_;
  std::unique_ptr<Multiplexer> routes_;
};

}  // namespace orvel::winipcfg
