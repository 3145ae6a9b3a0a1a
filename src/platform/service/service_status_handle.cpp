#include <atomic>

#include "platform/service/service_query.h"

namespace orvel::platform {
namespace {

// Written once by the service plumbing's thread and read from the service's
// own task, hence atomic.
std::atomic<uintptr_t> current_status_handle{0};

}  // namespace

void SetCurrentServiceStatusHandle(uintptr_t handle) { current_status_handle.store(handle); }

uintptr_t CurrentServiceStatusHandle() { return current_status_handle.load(); }

}  // namespace orvel::platform
