// Process exit and thread stacks for tests: the exit is recorded (and the
// calling thread goes on), the stack dump is whatever the test sets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process_exit.h"
#include "platform/process/thread_stacks.h"

namespace orvel::platform::sim {

class RecordingProcessExit final : public ProcessExit {
 public:
  void Exit(uint32_t code) override;
  std::optional<uint32_t> Code();
  // Blocks until Exit was called; false after `real_timeout` without it.
  bool WaitForExit(std::chrono::milliseconds real_timeout);

 private:
  std::mutex mutex_;
  std::condition_variable called_;
  std::optional<uint32_t> code_;
};

class FixedThreadStacks final : public ThreadStacks {
 public:
  explicit FixedThreadStacks(std::string dump) : dump_(std::move(dump)) {}
  std::string DumpAllThreads() override;
  // How many dumps were asked for.
  int Calls() const;
  // Makes dumps hang, as one does that stops a thread holding a lock the
  // walk needs, until Release.
  void Hang();
  void Release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::string dump_;
  int calls_ = 0;
  bool hanging_ = false;
};

}  // namespace orvel::platform::sim
