#include "ringlogger/ringlogger.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/format.h"
#include "platform/windows_errors.h"
#include "ringlogger/record_text.h"
#include "ringlogger/trim.h"

namespace orvel::ringlogger {
namespace {

// Writers that can be in the middle of a record at once: one per thread that
// logs, far more than the service has.
constexpr uint32_t kMaxWritersInFlight = 64;

Error TagTooLong() { return Error::FromWindows(platform::kErrorLabelTooLong); }

}  // namespace

RingloggerEnv RingloggerEnv::System() {
  return RingloggerEnv{&platform::SystemFileMapping(), &platform::SystemClock(),
                       &platform::SystemLocalTime()};
}

Ringlogger::Ringlogger(const RingloggerEnv& env, std::string_view tag) : env_(env) {
  std::memcpy(tag_, tag.data(), tag.size());
  tagLength_ = tag.size();
}

Ringlogger::~Ringlogger() { (void)Close(); }

WriteResult Ringlogger::Write(std::string_view bytes) {
  return WriteWithTimestamp(bytes, env_.clock->UnixNanos());
}

WriteResult Ringlogger::WriteWithTimestamp(std::string_view bytes, int64_t timestamp_ns) {
  if (readOnly_) return {0, Error::OfKind(kShortWrite)};
  std::string_view message = TrimSpace(bytes);
  if (message.empty()) return {bytes.size(), Ok()};
  logMem* log = log_;
  if (log == nullptr) return {0, Error::OfKind(kEndOfFile)};

  const uint32_t index = std::atomic_ref<uint32_t>(log->nextIndex).fetch_add(1);
  logLine& record = log->lines[index % kMaxLines];
  // Time 0 and a NUL first byte mark the record as unfinished for readers
  // until the last store below.
  std::atomic_ref<int64_t>(record.timeNs).store(0);
  // The text stores below must not be moved ahead of clearing the time;
  // the processor keeps stores in order on x86-64, the compiler must too.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memset(record.line, 0, sizeof record.line);

  size_t length = message.size() + tagLength_ + 3;
  if (length > kMaxLogLineLength - 1) {
    message = message.substr(0, kMaxLogLineLength - 1 - 3 - tagLength_);
    length = kMaxLogLineLength - 1;
  }
  record.line[length] = '\0';
  std::atomic_ref<char>(record.line[0]).store('\0', std::memory_order_relaxed);
  std::memcpy(record.line + 1, tag_, tagLength_);
  record.line[1 + tagLength_] = ']';
  record.line[2 + tagLength_] = ' ';
  std::memcpy(record.line + 3 + tagLength_, message.data(), message.size());
  std::atomic_ref<char>(record.line[0]).store('[', std::memory_order_release);
  std::atomic_ref<int64_t>(record.timeNs).store(timestamp_ns);
  return {bytes.size(), Ok()};
}

WriteResult Ringlogger::WriteTo(ByteSink& sink) {
  if (log_ == nullptr) return {0, Error::OfKind(kEndOfFile)};
  // Work on a private copy, so writers are never held up and every record
  // is judged on one consistent set of bytes.
  std::unique_ptr<logMem> copy(new logMem);
  std::memcpy(copy.get(), log_, sizeof(logMem));
  return writeRecords(*copy, copy->nextIndex, kMaxLines, sink);
}

WriteResult Ringlogger::WriteTo(ByteSink& sink, FollowStart& start) {
  if (log_ == nullptr) return {0, Error::OfKind(kEndOfFile)};
  std::atomic_ref<uint32_t> live_index(log_->nextIndex);
  const uint32_t before = live_index.load();
  std::unique_ptr<logMem> copy(new logMem);
  std::memcpy(copy.get(), log_, sizeof(logMem));
  // The copy's loads must stay ahead of reading the counter again; the
  // processor keeps loads in order on x86-64, the compiler must too.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const uint32_t after = live_index.load();
  // Records claimed while the copy was taken may sit in it finished, half
  // written or not at all, and their slots held the oldest records before.
  // Those slots are left to the follower, which reads them from `before`
  // on.
  start.next_index = before;
  start.first_unsettled = before;
  start.slot_times.assign(kMaxLines, 0);
  const uint32_t claimed = after - before;
  if (claimed >= kMaxLines) return {};
  const uint32_t settled = kMaxLines - claimed;
  for (uint32_t i = 0; i < settled; ++i) {
    const uint32_t slot = (after + i) % kMaxLines;
    if (!RecordMessage(copy->lines[slot]).empty()) {
      start.slot_times[slot] = copy->lines[slot].timeNs;
    }
  }
  // A writer that claimed its slot before `before` was read may not have
  // finished it yet; in the copy the slot then looks unfinished, or still
  // holds the record it replaces. The follower watches the last few slots
  // and prints any of them once it shows a record the dump did not.
  start.first_unsettled = before - std::min({settled, before, kMaxWritersInFlight});
  return writeRecords(*copy, after, settled, sink);
}

WriteResult Ringlogger::writeRecords(const logMem& copy, uint32_t first, uint32_t count,
                                     ByteSink& sink) const {
  char text[kRecordTextRoom];
  WriteResult total;
  for (uint32_t i = 0; i < count; ++i) {
    const logLine& record = copy.lines[(first + i) % kMaxLines];
    const std::string_view message = RecordMessage(record);
    if (message.empty()) continue;
    const size_t length = FormatRecordText(record.timeNs, *env_.local_time, message, text);
    WriteResult written = sink.Write(std::string_view(text, length));
    total.count += written.count;
    if (!written.status.ok()) {
      total.status = std::move(written.status);
      return total;
    }
  }
  return total;
}

Status Ringlogger::Close() {
  file_.Reset();
  log_ = nullptr;
  view_.Reset();
  mapping_.Reset();
  return Ok();
}

Result<std::unique_ptr<Ringlogger>> newRingloggerFromMappingHandle(platform::UniqueHandle mapping,
                                                                   std::string_view tag,
                                                                   uint32_t access,
                                                                   const RingloggerEnv& env) {
  // The tag is copied into a fixed room; a longer one could never be written.
  if (tag.size() > kMaxTagLength) return TagTooLong();
  Result<platform::MappedView> mapped = env.files->MapViewOfFile(mapping.get(), access, 0);
  if (!mapped.ok()) return mapped.error();
  platform::UniqueView view(env.files, *mapped);
  // A mapping smaller than the layout would be read past its end.
  if (view.size() < kLogMemSize) {
    return Errorf("the ring log is %d bytes long, not %d", view.size(), kLogMemSize);
  }

  const bool readOnly = (access & platform::kFileMapWrite) == 0;
  logMem* log = static_cast<logMem*>(view.address());
  if (std::atomic_ref<uint32_t>(log->magic).load() != kMagic) {
    // A reader has no right to reinitialise someone else's log, and a store
    // into its view would fault.
    if (readOnly) return Error("not a ring log: the magic number is missing");
    std::memset(log, 0, kLogMemSize);
    std::atomic_ref<uint32_t>(log->magic).store(kMagic);
    // Only asks for the pages to reach the disk early; the mapping itself is
    // already coherent for every process, so a failure loses nothing.
    (void)env.files->FlushViewOfFile(view.get(), kLogMemSize);
  }

  std::unique_ptr<Ringlogger> logger(new Ringlogger(env, tag));
  logger->mapping_ = std::move(mapping);
  logger->view_ = std::move(view);
  logger->log_ = log;
  logger->readOnly_ = readOnly;
  return logger;
}

Result<std::unique_ptr<Ringlogger>> NewRinglogger(std::string_view file_name, std::string_view tag,
                                                  const RingloggerEnv& env) {
  if (tag.size() > kMaxTagLength) return TagTooLong();
  platform::FileMappingApi* files = env.files;

  Result<platform::NativeHandle> opened =
      files->CreateFile(file_name, platform::FileOpenMode::kReadWriteCreate);
  if (!opened.ok()) return opened.error();
  platform::UniqueHandle file(files, *opened);

  ORVEL_RETURN_IF_ERROR(files->SetFileSize(file.get(), kLogMemSize));

  // A mapping that already existed still comes with a usable handle.
  Result<platform::FileMappingApi::NewMapping> mapping =
      files->CreateFileMapping(file.get(), platform::MappingProtection::kReadWrite);
  if (!mapping.ok()) return mapping.error();

  Result<std::unique_ptr<Ringlogger>> logger = newRingloggerFromMappingHandle(
      platform::UniqueHandle(files, mapping->handle), tag, platform::kFileMapWrite, env);
  if (!logger.ok()) return logger;
  (*logger)->file_ = std::move(file);
  return logger;
}

}  // namespace orvel::ringlogger
