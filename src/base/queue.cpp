#include "base/queue.h"

#include <vector>

namespace orvel {
namespace queue_internal {

// The part of a Select that leaves records on the queues. The records hold
// pointers into the callers' cases, so they are taken off again on every
// way out, an exception included; the destructor does that.
class SelectRegistration {
 public:
  explicit SelectRegistration(std::initializer_list<SelectCase*> cases) : cases_(cases) {}
  SelectRegistration(const SelectRegistration&) = delete;
  SelectRegistration& operator=(const SelectRegistration&) = delete;
  ~SelectRegistration() {
    if (!waiter_) return;
    for (SelectCase* c : cases_) c->Unregister(waiter_);
  }

  // Clears every case, then takes a value from the first ready case; its
  // position, or kSelectTimedOut when none is ready.
  int TakeReady() {
    for (SelectCase* c : cases_) c->Clear();
    for (int i = 0; SelectCase * c : cases_) {
      if (c->TryTake()) return i;
      ++i;
    }
    return kSelectTimedOut;
  }

  const std::shared_ptr<Waiter>& Register() {
    waiter_ = std::make_shared<Waiter>();
    for (int i = 0; SelectCase * c : cases_) c->Register(waiter_, i++);
    return waiter_;
  }

  // After an exception: the case a sender or Close already completed, so
  // that a value handed over is not lost with the exception; else
  // kSelectTimedOut, and no sender can complete the waiter any more.
  int Completed() {
    if (!waiter_) return kSelectTimedOut;
    std::lock_guard lock(waiter_->mutex);
    if (!waiter_->done) {
      waiter_->done = true;
      waiter_->index = kSelectTimedOut;
    }
    return waiter_->index;
  }

 private:
  std::initializer_list<SelectCase*> cases_;
  std::shared_ptr<Waiter> waiter_;
};

}  // namespace queue_internal

using queue_internal::SelectRegistration;
using queue_internal::Waiter;

// SelectCase's hooks are protected; these two functions and the
// registration are its friends and do all the work.
int Select(std::initializer_list<SelectCase*> cases) {
  SelectRegistration registration(cases);
  try {
    if (int ready = registration.TakeReady(); ready != kSelectTimedOut) return ready;
    const std::shared_ptr<Waiter>& waiter = registration.Register();
    std::unique_lock lock(waiter->mutex);
    waiter->woken.wait(lock, [&] { return waiter->done; });
    return waiter->index;
  } catch (...) {
    if (int completed = registration.Completed(); completed != kSelectTimedOut) return completed;
    throw;
  }
}

int Select(std::initializer_list<SelectCase*> cases, Clock& clock,
           std::chrono::nanoseconds timeout) {
  SelectRegistration registration(cases);
  try {
    if (int ready = registration.TakeReady(); ready != kSelectTimedOut) return ready;
    const std::shared_ptr<Waiter>& waiter = registration.Register();
    std::unique_lock lock(waiter->mutex);
    // Whoever sets `done` first decides; a timeout decides only if no sender
    // or Close did while the lock was let go.
    if (!clock.WaitFor(lock, waiter->woken, timeout, [&] { return waiter->done; })) {
      waiter->done = true;
      waiter->index = kSelectTimedOut;
    }
    return waiter->index;
  } catch (...) {
    if (int completed = registration.Completed(); completed != kSelectTimedOut) return completed;
    throw;
  }
}

}  // namespace orvel
