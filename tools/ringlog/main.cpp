// ringlog dump FILE | ringlog follow FILE: prints a ring log file.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "ringlog_tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "base/utf.h"
#endif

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

static int run(std::vector<std::string> args) {
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  StreamSink out(stdout);
  StreamSink err(stderr);
  const orvel::ringlog_tool::ToolEnv env{orvel::ringlogger::RingloggerEnv::System(), &out, &err,
                                         &g_stop};
  return orvel::ringlog_tool::RunRinglog(args, env);
}

#ifdef _WIN32
// UTF-16 arguments, so any file name reaches the program intact; the output
// is the log's bytes as they are, without line-feed translation.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(orvel::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
  }
  return run(std::move(args));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
