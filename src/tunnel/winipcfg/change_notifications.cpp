/*
 * Shares one system subscription for interface changes and one for route changes among any number
 * of callbacks. The first registration of a kind subscribes and the removal of the last one
 * cancels. A notification is copied once and handed to a new thread per callback, so callbacks can
 * overlap and finish out of order. Unregistering waits for running calls of that callback, except
 * one on the calling thread. The returned ChangeCallback reaches back into its multiplexer, so it
 * must be unregistered or destroyed before the ChangeNotifications object.
 */
#include "tunnel/winipcfg/change_notifications.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::winipcfg {

struct Notification {
  // At most one of the two rows is set, by the kind of subscription, and neither if the system
  // passed no row.
  uint32_t type = 0;
  std::optional<platform::IpInterfaceRow> interface_row;
  std::optional<platform::RouteRow> route_row;
};

class ChangeNotifications::Multiplexer {
 public:
  enum class Kind { kInterface, kRoute };

  Multiplexer(platform::IpHelper& ip_helper, Kind kind) : ip_helper_(ip_helper), kind_(kind) {}

  ~Multiplexer() {
    std::list<Task> tasks;
    {
      std::lock_guard lock(mutex_);
      // Swapping a list keeps its nodes in place, so the Task pointers held by the threads stay
      // valid. The joins run without mutex_, which each thread still needs to mark itself done.
      tasks.swap(tasks_);
    }
    for (Task& t : tasks) t.thread.join();
  }

  Result<uint64_t> Register(std::function<void(const Notification&)> callback) {
    // Held through the whole call, so two first registrations cannot both subscribe and a
    // cancellation cannot run in between.
    std::lock_guard registration(registration_mutex_);
    bool registered;
    {
      std::lock_guard lock(mutex_);
      registered = registered_;
    }
    if (!registered) {
      // Called without mutex_, because a notification arriving meanwhile takes it in dispatch. If
      // this fails nothing has been stored, and the next Register tries again.
      Result<platform::NotificationHandle> handle = subscribe();
      if (!handle.ok()) return std::move(handle).error();
      std::lock_guard lock(mutex_);
      handle_ = *handle;
      registered_ = true;
    }
    std::lock_guard lock(mutex_);
    const uint64_t id = next_id_++;
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(callback);
    entries_[id] = entry;
    return id;
  }

  size_t Size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  Status Unregister(uint64_t id) {
    {
      std::unique_lock lock(mutex_);
      auto it = entries_.find(id);
      // An unknown or already removed id counts as success.
      if (it == entries_.end()) return Ok();
      // This reference keeps the entry and its `running` list alive through the wait, after the
      // map has dropped it. Once erased, no later dispatch can start the callback.
      std::shared_ptr<Entry> entry = it->second;
      entries_.erase(it);
      const std::thread::id self = std::this_thread::get_id();
      // The calling thread's own id is left out, so a callback can unregister itself without
      // waiting for its own end.
      idle_.wait(lock, [&] {
        return std::all_of(entry->running.begin(), entry->running.end(),
                           [&](std::thread::id t) { return t == self; });
      });
    }
    std::lock_guard registration(registration_mutex_);
    platform::NotificationHandle handle;
    {
      std::lock_guard lock(mutex_);
      // Another callback may have registered after mutex_ was released above; the subscription
      // then stays for it.
      if (!entries_.empty() || !registered_) return Ok();
      // Cleared before the cancellation, but registration_mutex_ is still held, so a new Register
      // waits and then subscribes afresh.
      registered_ = false;
      handle = handle_;
      handle_ = 0;
    }
    // Cancelling waits for the system's running notification, which only
    // takes mutex_ briefly, so mutex_ is not held here.
    return ip_helper_.CancelMibChangeNotify2(handle);
  }

 private:
  struct Entry {
    std::function<void(const Notification&)> callback;
    // One id per call in progress; the same callback appears several times when notifications come
    // faster than it returns.
    std::vector<std::thread::id> running;
  };
  struct Task {
    std::thread thread;
    bool done = false;
  };

  Result<platform::NotificationHandle> subscribe() {
    if (kind_ == Kind::kInterface) {
      return ip_helper_.NotifyIpInterfaceChange(
          platform::kAfUnspec, [this](const platform::IpInterfaceRow* row, uint32_t type) {
            Notification n;
            n.type = type;
            // Copied because the callback threads use the row after this function has returned to
            // the system.
            if (row != nullptr) n.interface_row = *row;
            dispatch(std::move(n));
          });
    }
    return ip_helper_.NotifyRouteChange2(platform::kAfUnspec,
                                         [this](const platform::RouteRow* row, uint32_t type) {
                                           Notification n;
                                           n.type = type;
                                           if (row != nullptr) n.route_row = *row;
                                           dispatch(std::move(n));
                                         });
  }

  // On the system's notification thread: one task per registered callback,
  // each with the same copy of the notification.
  void dispatch(Notification notification) {
    auto shared = std::make_shared<const Notification>(std::move(notification));
    std::list<Task> finished;
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->done) {
        // Taken before the splice, after which `it` belongs to `finished` and would lead into the
        // wrong list.
        auto next = std::next(it);
        finished.splice(finished.end(), tasks_, it);
        it = next;
      } else {
        ++it;
      }
    }
    for (auto& [id, entry] : entries_) {
      tasks_.emplace_back();
      // List elements do not move when others are added or removed, so the thread can keep this
      // pointer.
      Task* task = &tasks_.back();
      // The task records itself as running before anyone can wait for it.
      std::shared_ptr<Entry> e = entry;
      std::thread thread([this, e, shared, task] {
        e->callback(*shared);
        // dispatch holds mutex_ until all threads are started and recorded, so even a callback
        // that returns at once finds its id in `running` here.
        std::lock_guard done_lock(mutex_);
        e->running.erase(
            std::find(e->running.begin(), e->running.end(), std::this_thread::get_id()));
        task->done = true;
        // Wakes every waiter, as several Unregister calls may wait for different entries on this
        // one condition variable.
        idle_.notify_all();
      });
      e->running.push_back(thread.get_id());
      task->thread = std::move(thread);
    }
    // Joined outside the loop above but still under mutex_: each finished
    // task has already released mutex_ for good.
    for (Task& t : finished) t.thread.join();
  }

  platform::IpHelper& ip_helper_;
  const Kind kind_;
  // Held across the system registration and its cancellation, never while
  // waiting for a callback.
  std::mutex registration_mutex_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool registered_ = false;
  platform::NotificationHandle handle_ = 0;
  std::map<uint64_t, std::shared_ptr<Entry>> entries_;
  // Counts up and is not reused, so an old id cannot remove a newer callback.
  uint64_t next_id_ = 1;
  std::list<Task> tasks_;
};

namespace {

// Ties one id to the object's lifetime: destroying it unregisters the callback if that has not
// been done.
class Registration final : public ChangeCallback {
 public:
  Registration(std::function<Status(uint64_t)> unregister, uint64_t id)
      : unregister_(std::move(unregister)), id_(id) {}
  ~Registration() override { (void)Unregister(); }
  Status Unregister() override {
    if (done_) return Ok();
    // Set before the call, so a later call or the destructor returns Ok without trying again; only
    // the first call reports a failed cancellation.
    done_ = true;
    return unregister_(id_);
  }

 private:
  std::function<Status(uint64_t)> unregister_;
  uint64_t id_;
  bool done_ = false;
};

}  // namespace

ChangeNotifications::ChangeNotifications(platform::IpHelper& ip_helper)
    : interfaces_(std::make_unique<Multiplexer>(ip_helper, Multiplexer::Kind::kInterface)),
      routes_(std::make_unique<Multiplexer>(ip_helper, Multiplexer::Kind::kRoute)) {}

ChangeNotifications::~ChangeNotifications() = default;

size_t ChangeNotifications::RegisteredCallbacks() const {
  // The two counts are taken under separate locks, one after the other, so the sum is not a single
  // snapshot while registrations change.
  return interfaces_->Size() + routes_->Size();
}

Result<std::unique_ptr<ChangeCallback>> ChangeNotifications::RegisterInterfaceChangeCallback(
    InterfaceChangeCallback callback) {
  auto id = interfaces_->Register([callback = std::move(callback)](const Notification& n) {
    callback(n.type, n.interface_row);
  });
  if (!id.ok()) return std::move(id).error();
  Multiplexer* m = interfaces_.get();
  return std::unique_ptr<ChangeCallback>(
      new Registration([m](uint64_t i) { return m->Unregister(i); }, *id));
}

Result<std::unique_ptr<ChangeCallback>> ChangeNotifications::RegisterRouteChangeCallback(
    RouteChangeCallback callback) {
  auto id = routes_->Register(
      [callback = std::move(callback)](const Notification& n) { callback(n.type, n.route_row); });
  if (!id.ok()) return std::move(id).error();
  Multiplexer* m = routes_.get();
  return std::unique_ptr<ChangeCallback>(
      new Registration([m](uint64_t i) { return m->Unregister(i); }, *id));
}

}  // namespace orvel::winipcfg
