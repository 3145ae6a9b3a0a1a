// Linux equivalents: the parent process from /proc. A Linux process is never
// a Windows service, so its session is reported as the parent's session id
// (never 0 for an ordinary process) and the start-reason query is refused.
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/service/service_query.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

class PosixServiceQuery final : public ServiceQuery {
 public:
  Result<std::optional<ParentProcessInfo>> ParentProcess() override {
    const pid_t parent = getppid();
    std::ifstream comm("/proc/" + std::to_string(parent) + "/comm");
    if (!comm) return std::optional<ParentProcessInfo>();
    ParentProcessInfo info;
    std::getline(comm, info.image_name);
    const pid_t session = getsid(parent);
    info.session_id = session < 0 ? 1 : static_cast<uint32_t>(session);
    return std::optional<ParentProcessInfo>(std::move(info));
  }

  Result<uint32_t> QueryServiceStartReason(uintptr_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
};

}  // namespace

ServiceQuery& SystemServiceQuery() {
  static PosixServiceQuery query;
  return query;
}

}  // namespace orvel::platform
