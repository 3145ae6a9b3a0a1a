// ringlog dump FILE | ringlog follow FILE: prints a ring log file.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ringlog_tool.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void requestStop(int) { g_stop.store(true); }

class StreamSink final : public orvel::ringlogger::ByteSink {
 public:
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}
  orvel::ringlogger::WriteResult Write(std::string_view bytes) override {
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    std::fflush(stream_);
    if (written != bytes.size()) return {written, orvel::Error("cannot write the output")};
    return {written, orvel::Ok()};
  }

 private:
  std::FILE* stream_;
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  StreamSink out(stdout);
  StreamSink err(stderr);
  const orvel::ringlog_tool::ToolEnv env{orvel::ringlogger::RingloggerEnv::System(), &out, &err,
                                         &g_stop};
  return orvel::ringlog_tool::RunRinglog(std::vector<std::string>(argv + 1, argv + argc), env);
}
