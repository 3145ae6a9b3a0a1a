#include "base/queue.h"

namespace orvel {

// SelectCase's hooks are protected; these two functions are its friends and
// do all the work.
int Select(std::initializer_list<SelectCase*> cases) {
  for (int i = 0; SelectCase * c : cases) {
    if (c->TryTake()) return i;
    ++i;
  }
  auto waiter = std::make_shared<queue_internal::Waiter>();
  for (int i = 0; SelectCase * c : cases) c->Register(waiter, i++);
  int index;
  {
    std::unique_lock lock(waiter->mutex);
    waiter->woken.wait(lock, [&] { return waiter->done; });
    index = waiter->index;
  }
  for (SelectCase* c : cases) c->Unregister(waiter);
  return index;
}

int Select(std::initializer_list<SelectCase*> cases, platform::Clock& clock,
           std::chrono::nanoseconds timeout) {
  for (int i = 0; SelectCase * c : cases) {
    if (c->TryTake()) return i;
    ++i;
  }
  auto waiter = std::make_shared<queue_internal::Waiter>();
  for (int i = 0; SelectCase * c : cases) c->Register(waiter, i++);
  std::unique_ptr<platform::Timer> timer;
  {
    std::unique_lock lock(waiter->mutex);
    if (!waiter->done) {
      lock.unlock();
      timer = clock.AfterFunc(timeout, [waiter] {
        std::lock_guard timer_lock(waiter->mutex);
        if (waiter->done) return;
        waiter->done = true;
        waiter->index = kSelectTimedOut;
        waiter->woken.notify_all();
      });
      lock.lock();
    }
    waiter->woken.wait(lock, [&] { return waiter->done; });
  }
  if (timer) timer->Stop();
  for (SelectCase* c : cases) c->Unregister(waiter);
  std::lock_guard lock(waiter->mutex);
  return waiter->index;
}

}  // namespace orvel
