#include "standins/system/library_client.h"

#include "standins/system/standin_files.h"

namespace orvel::standin {

LibraryCounters LibraryClient::counters() {
  std::lock_guard lock(mutex_);
  return {static_cast<uint32_t>(handed_out_.size()), wrong_frees_};
}

SystemReply LibraryClient::Call(SystemCall which, const MessageWriter& arguments) {
  return CallSystemProcess(library_, which, arguments, counters());
}

uint32_t LibraryClient::Finish(const char* name, uint32_t code) {
  NoteCall(library_, name, code, counters());
  return code;
}

void LibraryClient::HandOut(void* block) {
  {
    std::lock_guard lock(mutex_);
    handed_out_.insert(block);
  }
  UpdateCounters(library_, counters());
}

bool LibraryClient::TakeBack(void* block) {
  std::lock_guard lock(mutex_);
  if (handed_out_.erase(block) != 0) return true;
  ++wrong_frees_;
  return false;
}

}  // namespace orvel::standin
