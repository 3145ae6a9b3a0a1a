// What each stand-in library that speaks to the simulated system process
// keeps for its calls: the memory it handed out, which comes back only
// through its own free function, and the wrong frees it saw; both go with
// every call, so the system process shows them with its state. Calls are
// named by the port's tables, so a library writes no call's name itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "standins/system/standin_files.h"
#include "standins/system/system_client.h"

namespace orvel::standin {

class LibraryClient {
 public:
  explicit LibraryClient(Library library) : library_(library) {}

  // One call to the system process.
  SystemReply Call(SystemCall which, const MessageWriter& arguments = {});
  template <typename PortCall>
  SystemReply Call(PortCall call, const MessageWriter& arguments = {}) {
    return Call(MessageOf(call), arguments);
  }

  // A call the library answers itself (an argument it refused, a free),
  // recorded with the system's; its code.
  uint32_t Finish(const char* name, uint32_t code);
  template <typename PortCall>
  uint32_t Finish(PortCall call, uint32_t code) {
    return Finish(platform::NameOf(call), code);
  }

  // The failure fail.txt plans for the call, recorded as its answer.
  template <typename PortCall>
  std::optional<uint32_t> Injected(PortCall call) {
    std::optional<uint32_t> code = TakeInjectedFailure(platform::NameOf(call));
    if (code) Finish(call, *code);
    return code;
  }

  // `block` is the caller's until it comes back through TakeBack; the
  // system process learns of it at once.
  void HandOut(void* block);
  // Whether `block` was handed out and not yet taken back; anything else
  // is counted as a wrong free (freeing it would corrupt the heap).
  bool TakeBack(void* block);

 private:
  LibraryCounters counters();

  const Library library_;
  std::mutex mutex_;
  std::set<void*> handed_out_;
  uint32_t wrong_frees_ = 0;
};

}  // namespace orvel::standin

// Returns from the export with the planned failure of `call`, if any.
#define ORVEL_STANDIN_INJECT(client, call) \
  if (auto injected = (client).Injected(call)) return *injected
