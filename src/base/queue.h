// Queues between tasks, with the semantics of Go channels.
//
//   Queue<T> q(0);   // unbuffered: Send returns only once a receiver has
//                    // taken the value (a hand-over)
//   Queue<T> q(4);   // buffered: Send waits only while four values wait
//
// `Receive` blocks until a value is there and returns it, or returns an empty
// optional once the queue is closed and every buffered value has been taken.
// `Send` on a closed queue (or one closed while the sender waits) returns
// false and drops the value. `Close` wakes every waiting task.
//
// A `Select` clears every case's `value` when it starts, so after it returns
// only the chosen case holds something.
//
// `Select` waits on several queues at once and takes from the first one that
// has a value (or is closed); with a Clock and a timeout it gives up after
// that long on that clock, so tests drive it with a ManualClock:
//
//   ReceiveCase<Request> requests(control);
//   ReceiveCase<int> started(watcher_started);
//   switch (Select({&requests, &started}, clock, 5s)) {
//     case 0: ... requests.value ...   // empty optional: `control` closed
//     case 1: ... started.value ...
//     case kSelectTimedOut: ...
//   }
//
// Cases are tried in the order given, so an earlier case wins when several
// are ready at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/clock.h"

namespace orvel {

inline constexpr int kSelectTimedOut = -1;

namespace queue_internal {

// One waiting Select (or Receive). Whoever sets `done` first (a sender, a
// Close, the timer) decides the outcome. Lock order: a queue's mutex before
// a waiter's mutex, never the other way round.
struct Waiter {
  std::mutex mutex;
  std::condition_variable woken;
  bool done = false;
  int index = kSelectTimedOut;
};

class SelectRegistration;

}  // namespace queue_internal

// One receive case of a Select; `value` holds what was received (empty when
// the queue was closed and drained).
class SelectCase {
 public:
  virtual ~SelectCase() = default;

 protected:
  friend int Select(std::initializer_list<SelectCase*> cases);
  friend int Select(std::initializer_list<SelectCase*> cases, Clock& clock,
                    std::chrono::nanoseconds timeout);
  friend class queue_internal::SelectRegistration;

  // Empties `value`.
  virtual void Clear() = 0;
  // Takes a value now if the queue has one or is closed.
  virtual bool TryTake() = 0;
  // Takes a value if ready (unless `waiter` is already done), else leaves a
  // record on the queue that a sender or Close completes.
  virtual void Register(const std::shared_ptr<queue_internal::Waiter>& waiter, int index) = 0;
  virtual void Unregister(const std::shared_ptr<queue_internal::Waiter>& waiter) = 0;
};

template <typename T>
class ReceiveCase;

// Waits until one of `cases` has a value or its queue is closed; returns the
// case's position in the list.
int Select(std::initializer_list<SelectCase*> cases);

// The same, but gives up after `timeout` on `clock` and returns
// kSelectTimedOut.
int Select(std::initializer_list<SelectCase*> cases, Clock& clock,
           std::chrono::nanoseconds timeout);

template <typename T>
class Queue {
 public:
  explicit Queue(size_t capacity = 0) : capacity_(capacity) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Blocks until a receiver takes the value (unbuffered) or the buffer has
  // room. False when the queue is or becomes closed first.
  bool Send(T value) { return SendImpl(value, /*wait=*/true); }

  // Sends only if that needs no waiting: a receiver is waiting, or the buffer
  // has room. On false, `value` is left as it was.
  bool TrySend(T& value) { return SendImpl(value, /*wait=*/false); }
  bool TrySend(T&& value) { return SendImpl(value, /*wait=*/false); }

  std::optional<T> Receive() {
    ReceiveCase<T> one(*this);
    Select({&one});
    return std::move(one.value);
  }

  // A value if one can be taken without waiting.
  std::optional<T> TryReceive() {
    std::lock_guard lock(mutex_);
    std::optional<T> value;
    TakeLocked(value);
    return value;
  }

  // No more values will be sent. Buffered values can still be received.
  void Close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    for (const Record& r : receivers_) {
      std::lock_guard waiter_lock(r.waiter->mutex);
      if (r.waiter->done) continue;
      r.waiter->done = true;
      r.waiter->index = r.index;
      r.waiter->woken.notify_all();
    }
    receivers_.clear();
    // Waiting senders give up with their values: nothing sent after Close
    // is received.
    senders_.clear();
    senders_changed_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  size_t Capacity() const { return capacity_; }

  // How many senders wait in Send, and how many Receive or Select calls wait
  // on this queue, right now.
  size_t WaitingSenders() const {
    std::lock_guard lock(mutex_);
    return senders_.size();
  }
  size_t WaitingReceivers() const {
    std::lock_guard lock(mutex_);
    return receivers_.size();
  }

  // Blocks until at least `senders` senders and `receivers` receivers wait,
  // or `timeout` of real time has passed; true when they do. Lets a test act
  // exactly when the task it drives is blocked on this queue.
  bool WaitUntilWaiting(size_t senders, size_t receivers, std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    return waiting_changed_.wait_for(lock, timeout, [&] {
      return senders_.size() >= senders && receivers_.size() >= receivers;
    });
  }

 private:
  friend class ReceiveCase<T>;

  struct Record {
    std::shared_ptr<queue_internal::Waiter> waiter;
    int index;
    std::optional<T>* slot;
  };
  struct BlockedSender {
    T* value;
    bool taken = false;
  };

  bool SendImpl(T& value, bool wait) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    // A waiting receiver takes the value directly.
    while (!receivers_.empty()) {
      Record r = receivers_.front();
      receivers_.pop_front();
      std::lock_guard waiter_lock(r.waiter->mutex);
      if (r.waiter->done) continue;
      *r.slot = std::move(value);
      r.waiter->done = true;
      r.waiter->index = r.index;
      r.waiter->woken.notify_all();
      return true;
    }
    if (buffer_.size() < capacity_) {
      buffer_.push_back(std::move(value));
      return true;
    }
    if (!wait) return false;
    BlockedSender self{&value};
    senders_.push_back(&self);
    waiting_changed_.notify_all();
    // Close takes the record off the list; a sender only ever leaves by
    // being taken or by Close.
    senders_changed_.wait(lock, [&] { return self.taken || closed_; });
    return self.taken;
  }

  // Under mutex_: true when a value was taken or the queue is closed and
  // drained (then `out` stays empty).
  bool TakeLocked(std::optional<T>& out) {
    if (!buffer_.empty()) {
      out = std::move(buffer_.front());
      buffer_.pop_front();
      if (!senders_.empty()) {
        BlockedSender* s = senders_.front();
        senders_.pop_front();
        buffer_.push_back(std::move(*s->value));
        s->taken = true;
        senders_changed_.notify_all();
      }
      return true;
    }
    if (!senders_.empty()) {
      BlockedSender* s = senders_.front();
      senders_.pop_front();
      out = std::move(*s->value);
      s->taken = true;
      senders_changed_.notify_all();
      return true;
    }
    return closed_;
  }

  void RegisterReceiver(const std::shared_ptr<queue_internal::Waiter>& waiter, int index,
                        std::optional<T>* slot) {
    std::lock_guard lock(mutex_);
    if (!buffer_.empty() || !senders_.empty() || closed_) {
      std::lock_guard waiter_lock(waiter->mutex);
      if (waiter->done) return;
      TakeLocked(*slot);
      waiter->done = true;
      waiter->index = index;
      return;
    }
    receivers_.push_back(Record{waiter, index, slot});
    waiting_changed_.notify_all();
  }

  void UnregisterReceiver(const std::shared_ptr<queue_internal::Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    receivers_.erase(std::remove_if(receivers_.begin(), receivers_.end(),
                                    [&](const Record& r) { return r.waiter == waiter; }),
                     receivers_.end());
  }

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable senders_changed_;
  std::condition_variable waiting_changed_;  // a sender or receiver began to wait
  std::deque<T> buffer_;
  std::deque<BlockedSender*> senders_;
  std::deque<Record> receivers_;
  bool closed_ = false;
};

template <typename T>
class ReceiveCase final : public SelectCase {
 public:
  explicit ReceiveCase(Queue<T>& queue) : queue_(queue) {}

  // What the last Select took from this case's queue; empty when the queue
  // was closed and drained.
  std::optional<T> value;

 protected:
  void Clear() override { value.reset(); }
  bool TryTake() override {
    std::lock_guard lock(queue_.mutex_);
    value.reset();
    return queue_.TakeLocked(value);
  }
  void Register(const std::shared_ptr<queue_internal::Waiter>& waiter, int index) override {
    queue_.RegisterReceiver(waiter, index, &value);
  }
  void Unregister(const std::shared_ptr<queue_internal::Waiter>& waiter) override {
    queue_.UnregisterReceiver(waiter);
  }

 private:
  Queue<T>& queue_;
};

}  // namespace orvel
