/*
 * Checks the ring log through two views: the raw bytes of its file, read back and compared field
 * by field, and the text that a dump passes to a sink. The fixture supplies a fixed clock, a
 * settable zone offset and a scratch path, so times and offsets can be asserted exactly. Tests
 * write through one logger, often read the file while that logger is still open, and then reopen,
 * close or dump it. A substitute mapping port injects failures and counts open resources, which
 * requires it to outlive the logger that uses it.
 */
#include "ringlogger/ringlogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/time/sim/fixed_local_time.h"
#include "platform/time/sim/manual_clock.h"
#include "ringlogger/layout.h"
#include "ringlogger/read_only.h"
#include "test_files.h"

namespace orvel::ringlogger {
namespace {

using ::testing::ElementsAre;
using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

constexpr int64_t kNow = 1'700'000'000'123'456'789;  // 2023-11-14 22:13:20.123456789 UTC

// Collects a whole dump in memory and reports every byte as taken, so a dump into it is never
// stopped by the sink.
class StringSink final : public ByteSink {
 public:
  WriteResult Write(std::string_view bytes) override {
    text.append(bytes);
    return {bytes.size(), Ok()};
  }
  std::string text;
};

// Splits dump output into its lines (without line feeds).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line feed yields no empty last entry: for "a\n" the first pass stores "a" and moves
  // `start` to 2, the size of the text, which ends the loop. Text without a final line feed still
  // yields its last piece.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The record in slot `slot` of a ring log file's bytes.
struct FileRecord {
  int64_t timeNs;
  std::string line;  // all 512 bytes
};
// Copies the time with memcpy because the file bytes are a plain char buffer with no promised
// alignment for an int64_t. The text keeps its trailing zeros, so a comparison with Padded also
// catches stale bytes behind a message.
FileRecord RecordAt(const std::string& file, uint32_t slot) {
  FileRecord record{};
  const size_t offset = RecordOffset(slot);
  std::memcpy(&record.timeNs, file.data() + offset, 8);
  record.line = file.substr(offset + kRecordTextOffset, kMaxLogLineLength);
  return record;
}
// Reads a header word: offset 0 holds the magic number and offset 4 the count of records claimed
// so far.
uint32_t Word(const std::string& file, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, file.data() + offset, 4);
  return value;
}
// The 512 text bytes a record should hold: `text`, then zeros.
std::string Padded(const std::string& text) { return text + std::string(512 - text.size(), '\0'); }

// Each test gets a fresh fixture, and with it its own directory and log file. Loggers are locals
// of the test body, so they are destroyed before the clock, zone and directory they depend on.
class RingloggerTest : public ::testing::Test {
 protected:
  // `env_` keeps the addresses of `clock_` and `utc_`, so a later change to either member affects
  // loggers that are already open. `path_` is built from `dir_` and must stay declared after it.
  RingloggerTest()
      : env_{&platform::SystemFileMapping(), &clock_, &utc_}, path_(dir_.File("log.bin")) {}

  std::unique_ptr<Ringlogger> Open(std::string_view tag = "TUN") {
    auto logger = NewRinglogger(path_, tag, env_);
    EXPECT_TRUE(logger.ok()) << logger.error().Message();
    return std::move(logger).value();
  }

  platform::sim::ManualClock clock_{kNow};
  platform::sim::FixedLocalTime utc_{0};
  RingloggerEnv env_;
  ScratchDir dir_;
  std::string path_;
};

// The size is an 8-byte header plus 2048 records of 520 bytes (8 for the time, 512 for the text):
// 8 + 1,064,960 = 1,064,968. The expected header is built with an explicit length because the
// literal contains zero bytes, which would otherwise end it early.
TEST_F(RingloggerTest, NewFileHasTheFixedLayoutAndMagic) {
  auto logger = Open();
  const std::string file = ReadFile(path_);
  ASSERT_EQ(file.size(), 1'064'968u);
  EXPECT_EQ(file.substr(0, 8), std::string("\xBE\xBA\xAD\x0B\0\0\0\0", 8));
  EXPECT_EQ(file.find_first_not_of('\0', 4), std::string::npos);
}

struct WriteCase {
  const char* name;
  std::string tag;
  std::string message;
  std::string text;  // expected record text
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the object's raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteTextTest : public RingloggerTest, public ::testing::WithParamInterface<WriteCase> {};

// The returned count is the length of the message as given, even where trimming or cutting stored
// less of it.
TEST_P(WriteTextTest, StoresTheRecordByteForByte) {
  const WriteCase& c = GetParam();
  auto logger = Open(c.tag);
  const WriteResult written = logger->Write(c.message);
  EXPECT_TRUE(written.status.ok());
  EXPECT_EQ(written.count, c.message.size());

  const std::string file = ReadFile(path_);
  EXPECT_EQ(Word(file, 4), 1u);
  const FileRecord record = RecordAt(file, 0);
  EXPECT_EQ(record.timeNs, kNow);
  EXPECT_EQ(record.line, Padded(c.text));
}

const std::string k600(600, 'x');
// Prefix and message share 511 bytes, which leaves a zero as byte 512. "[TUN] " takes 6 and leaves
// 505; "[ABCDE] " takes 8 and leaves 503. In the split case 6 + 504 bytes leave room for one more,
// so \xC3 is kept and \xA9 is dropped. A lone \xA0 or \xC2 is not a valid UTF-8 sequence and
// therefore stays, while the complete sequence \xC2\xA0 is trimmed as a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTextTest,
    ::testing::Values(
        WriteCase{"SpacesAndLineFeedTrimmed", "TUN", "  hello\n", "[TUN] hello"},
        WriteCase{"LongMessageCutTo511", "TUN", k600, "[TUN] " + k600.substr(0, 505)},
        WriteCase{"LongestTagLeavesLessRoom", "ABCDE", k600, "[ABCDE] " + k600.substr(0, 503)},
        WriteCase{"ExactlyFullIsNotCut", "TUN", k600.substr(0, 505),
                  "[TUN] " + k600.substr(0, 505)},
        // The cut counts bytes and may split a character.
        WriteCase{"CutSplitsCharacter", "TUN", std::string(504, 'x') + "\xC3\xA9",
                  "[TUN] " + std::string(504, 'x') + "\xC3"},
        WriteCase{"UnicodeSpacesTrimmed", "TUN", "\xE3\x80\x80\xC2\xA0hi there\xE2\x80\xA9\xC2\x85",
                  "[TUN] hi there"},
        WriteCase{"IllFormedBytesAreNotSpace", "TUN", "\xA0hi\xC2", "[TUN] \xA0hi\xC2"},
        WriteCase{"EmptyTag", "", " x ", "[] x"},
        WriteCase{"InnerLineFeedsKept", "TUN", "a\nb", "[TUN] a\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter must stay 0, so the check for an empty message has to come before a slot is claimed.
// The third message is U+2000 followed by a line feed, which covers white space outside ASCII.
TEST_F(RingloggerTest, WhiteSpaceOnlyUsesNoSlot) {
  auto logger = Open();
  for (std::string message : {"", " \t\r\n", "\xE2\x80\x80\n"}) {
    const WriteResult written = logger->Write(message);
    EXPECT_TRUE(written.status.ok());
    EXPECT_EQ(written.count, message.size());
  }
  const std::string file = ReadFile(path_);
  EXPECT_EQ(Word(file, 4), 0u);
  EXPECT_EQ(file.find_first_not_of('\0', 4), std::string::npos);
}

// The hidden record still claims slot 0 and advances the counter to 2; only the dump leaves it
// out, and its byte count covers just the printed line.
TEST_F(RingloggerTest, TimestampZeroIsWrittenButSkippedByReaders) {
  auto logger = Open();
  EXPECT_TRUE(logger->WriteWithTimestamp("hidden", 0).status.ok());
  EXPECT_TRUE(logger->WriteWithTimestamp("shown", kNow).status.ok());

  const std::string file = ReadFile(path_);
  EXPECT_EQ(Word(file, 4), 2u);
  EXPECT_EQ(RecordAt(file, 0).line, Padded("[TUN] hidden"));
  EXPECT_EQ(RecordAt(file, 0).timeNs, 0);

  StringSink sink;
  const WriteResult dumped = logger->WriteTo(sink);
  EXPECT_TRUE(dumped.status.ok());
  EXPECT_EQ(sink.text, "2023-11-14 22:13:20.123456: [TUN] shown\n");
  EXPECT_EQ(dumped.count, sink.text.size());
}

// Record i lands in slot (i - 1) % 2048, so 2049 and 2050 overwrite slots 0 and 1, and slot 2
// holds the oldest survivor, record 3. The counter itself is not wrapped and reads 2050. Record
// 2050 is written 2049 seconds, or 34:09, after the start, which gives 22:47:29.
TEST_F(RingloggerTest, RingWrapsAndDumpStartsWithOldestRecord) {
  auto logger = Open();
  for (int i = 1; i <= 2050; ++i) {
    ASSERT_TRUE(logger->Write("record " + std::to_string(i)).status.ok());
    clock_.Advance(std::chrono::seconds(1));
  }
  const std::string file = ReadFile(path_);
  EXPECT_EQ(Word(file, 4), 2050u);
  EXPECT_EQ(RecordAt(file, 0).line, Padded("[TUN] record 2049"));
  EXPECT_EQ(RecordAt(file, 1).line, Padded("[TUN] record 2050"));
  EXPECT_EQ(RecordAt(file, 2).line, Padded("[TUN] record 3"));

  StringSink sink;
  ASSERT_TRUE(logger->WriteTo(sink).status.ok());
  const std::vector<std::string> lines = Lines(sink.text);
  ASSERT_EQ(lines.size(), 2048u);
  // Record 3 was written two seconds after the start.
  EXPECT_EQ(lines.front(), "2023-11-14 22:13:22.123456: [TUN] record 3");
  EXPECT_EQ(lines.back(), "2023-11-14 22:47:29.123456: [TUN] record 2050");
}

// Times before 1970 must round down, not toward zero: -1 ns is the last microsecond of 1969. The
// last case is one day and 1 ns before the epoch, 1969-12-30 23:59:59.999999 UTC, and the one-hour
// offset moves it to 00:59:59 the next day.
TEST_F(RingloggerTest, DumpFormatsLocalTimeWithTruncatedMicroseconds) {
  struct Case {
    int64_t ns;
    int32_t zone_offset;
    const char* stamp;
  };
  const Case cases[] = {
      {1, 0, "1970-01-01 00:00:00.000000"},
      {999'999'999, 0, "1970-01-01 00:00:00.999999"},
      {1'234'567'890'000'001'000, 0, "2009-02-13 23:31:30.000001"},
      {4'102'444'799'999'999'999, 0, "2099-12-31 23:59:59.999999"},
      {1'234'567'890'000'001'000, 8 * 3600, "2009-02-14 07:31:30.000001"},
      {1'234'567'890'000'001'000, -(23 * 3600 + 1800), "2009-02-13 00:01:30.000001"},
      {-1, 0, "1969-12-31 23:59:59.999999"},
      {-86'400'000'000'001, 3600, "1969-12-31 00:59:59.999999"},
  };
  auto logger = Open();
  for (const Case& c : cases) {
    ASSERT_TRUE(logger->WriteWithTimestamp("t", c.ns).status.ok());
    // The offset is set after the write because the zone matters only when dumping. Records of
    // earlier cases are printed again under the new offset, so only the last line is compared.
    utc_.SetOffset(c.zone_offset);
    StringSink sink;
    ASSERT_TRUE(logger->WriteTo(sink).status.ok());
    EXPECT_EQ(Lines(sink.text).back(), std::string(c.stamp) + ": [TUN] t") << c.ns;
  }
}

TEST_F(RingloggerTest, FileWithoutMagicIsReinitialised) {
  // Wrong magic, a non-zero counter and records, and the wrong size.
  std::string junk(2000, 'j');
  WriteFile(path_, junk);
  auto logger = Open();
  const std::string file = ReadFile(path_);
  ASSERT_EQ(file.size(), 1'064'968u);
  EXPECT_EQ(Word(file, 0), 0x0BADBABEu);
  EXPECT_EQ(file.find_first_not_of('\0', 4), std::string::npos);
}

// The inner block closes the first logger before the file is rewritten. The counter of 3 survives
// the reopening, so "four" goes to slot 3 instead of overwriting slot 0.
TEST_F(RingloggerTest, FileWithMagicKeepsRecordsAndCounter) {
  {
    auto logger = Open();
    for (const char* m : {"one", "two", "three"}) ASSERT_TRUE(logger->Write(m).status.ok());
  }
  // A longer file is cut back to the layout's size without losing records.
  WriteFile(path_, ReadFile(path_) + std::string(100, 'z'));
  auto logger = Open();
  ASSERT_TRUE(logger->Write("four").status.ok());
  const std::string file = ReadFile(path_);
  ASSERT_EQ(file.size(), 1'064'968u);
  EXPECT_EQ(Word(file, 4), 4u);
  EXPECT_EQ(RecordAt(file, 0).line, Padded("[TUN] one"));
  EXPECT_EQ(RecordAt(file, 3).line, Padded("[TUN] four"));
}

// 154 is ERROR_LABEL_TOO_LONG. The missing file shows that the tag is checked before anything is
// created.
TEST_F(RingloggerTest, TagLongerThanFiveBytesFailsWithoutCreatingTheFile) {
  auto logger = NewRinglogger(path_, "TUNNEL", env_);
  ASSERT_FALSE(logger.ok());
  EXPECT_EQ(FindWindowsCode(logger.error()), 154u);
  EXPECT_FALSE(testing::FileExists(path_));
}

// A second Close succeeds as well, so closing can be repeated without tracking whether it was
// already done.
TEST_F(RingloggerTest, ClosedLoggerReportsEndOfFile) {
  auto logger = Open();
  EXPECT_TRUE(logger->Close().ok());
  EXPECT_TRUE(logger->Close().ok());
  const WriteResult written = logger->Write("late");
  EXPECT_EQ(written.count, 0u);
  ASSERT_FALSE(written.status.ok());
  EXPECT_TRUE(IsKind(written.status.error(), kEndOfFile));
  StringSink sink;
  const WriteResult dumped = logger->WriteTo(sink);
  EXPECT_EQ(dumped.count, 0u);
  ASSERT_FALSE(dumped.status.ok());
  EXPECT_TRUE(IsKind(dumped.status.error(), kEndOfFile));
}

TEST_F(RingloggerTest, ReadOnlyLoggerDumpsButRefusesWrites) {
  auto writer = Open();
  ASSERT_TRUE(writer->Write("from the writer").status.ok());
  auto reader = OpenRingloggerReadOnly(path_, env_);
  ASSERT_TRUE(reader.ok()) << reader.error().Message();
  EXPECT_TRUE((*reader)->readOnly());

  const WriteResult written = (*reader)->Write("from the reader");
  EXPECT_EQ(written.count, 0u);
  ASSERT_FALSE(written.status.ok());
  EXPECT_TRUE(IsKind(written.status.error(), kShortWrite));

  // The reader sees what the writer adds later through its own mapping.
  clock_.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(writer->Write("later").status.ok());
  StringSink sink;
  ASSERT_TRUE((*reader)->WriteTo(sink).status.ok());
  EXPECT_THAT(Lines(sink.text), ElementsAre("2023-11-14 22:13:20.123456: [TUN] from the writer",
                                            "2023-11-14 22:13:21.123456: [TUN] later"));
}

// The first case has the right size but no magic number; the 1000-byte and one-byte-longer cases
// start with a valid header and fail on size alone. Reading the file back after each refusal shows
// that opening neither resized nor reinitialised it.
TEST_F(RingloggerTest, ReadOnlyOpenRefusesOtherFilesAndChangesNothing) {
  std::string valid;
  {
    auto logger = Open();
    ASSERT_TRUE(logger->Write("x").status.ok());
  }
  valid = ReadFile(path_);
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {std::string(1'064'968, '\x5A'), "not a ring log: the magic number is missing"},
      {valid.substr(0, 1000), "not a ring log: the file is 1000 bytes long, not 1064968"},
      {valid + "!", "not a ring log: the file is 1064969 bytes long, not 1064968"},
      {"", "not a ring log: the file is 0 bytes long, not 1064968"},
  };
  for (const Case& c : cases) {
    WriteFile(path_, c.bytes);
    auto reader = OpenRingloggerReadOnly(path_, env_);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().Message(), c.message);
    EXPECT_EQ(ReadFile(path_), c.bytes);
  }
  auto missing = OpenRingloggerReadOnly(dir_.File("missing.bin"), env_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(FindWindowsCode(missing.error()), 2u);
  EXPECT_FALSE(testing::FileExists(dir_.File("missing.bin")));
}

// Accepts one call in full, then fails each later one while claiming 3 bytes taken, as a sink does
// that breaks off in the middle of a line.
class FailingSink final : public ByteSink {
 public:
  WriteResult Write(std::string_view bytes) override {
    if (lines_left_-- > 0) return {bytes.size(), Ok()};
    return {3, Error("disk full")};
  }

 private:
  int lines_left_ = 1;
};

// The count must include the partial write: the first line has 36 bytes, the second call adds 3,
// and the dump ends at 39 without trying the third record.
TEST_F(RingloggerTest, DumpStopsAtTheSinksErrorWithTheCountSoFar) {
  auto logger = Open();
  for (const char* m : {"a", "b", "c"}) ASSERT_TRUE(logger->Write(m).status.ok());
  FailingSink sink;
  const WriteResult dumped = logger->WriteTo(sink);
  const size_t line = std::string("2023-11-14 22:13:20.123456: [TUN] a\n").size();
  EXPECT_EQ(dumped.count, line + 3);
  ASSERT_FALSE(dumped.status.ok());
  EXPECT_EQ(dumped.status.error().Message(), "disk full");
}

// Passes calls to the real port, fails the one chosen, and counts what is
// open, to show that nothing is left open on any way out.
class FaultyFiles final : public platform::FileMappingApi {
 public:
  enum class Fail { kNone, kCreateFile, kSetFileSize, kCreateFileMapping, kMapView };
  explicit FaultyFiles(Fail fail) : fail_(fail) {}

  // An injected failure returns before the real call, so it opens nothing and leaves the count
  // unchanged.
  Result<platform::NativeHandle> CreateFile(std::string_view path,
                                            platform::FileOpenMode mode) override {
    if (fail_ == Fail::kCreateFile) return Error::FromWindows(5);
    auto r = real_.CreateFile(path, mode);
    if (r.ok()) ++open_;
    return r;
  }
  Result<uint64_t> GetFileSize(platform::NativeHandle file) override {
    return real_.GetFileSize(file);
  }
  Status SetFileSize(platform::NativeHandle file, uint64_t size) override {
    if (fail_ == Fail::kSetFileSize) return Error::FromWindows(112);
    return real_.SetFileSize(file, size);
  }
  Result<NewMapping> CreateFileMapping(platform::NativeHandle file,
                                       platform::MappingProtection protection) override {
    if (fail_ == Fail::kCreateFileMapping) return Error::FromWindows(8);
    auto r = real_.CreateFileMapping(file, protection);
    if (r.ok()) {
      ++open_;
      // The handle Windows gives with ERROR_ALREADY_EXISTS is as good as new.
      r->already_existed = true;
    }
    return r;
  }
  Result<platform::MappedView> MapViewOfFile(platform::NativeHandle mapping, uint32_t access,
                                             size_t bytes) override {
    if (fail_ == Fail::kMapView) return Error::FromWindows(8);
    auto r = real_.MapViewOfFile(mapping, access, bytes);
    if (r.ok()) ++open_;
    return r;
  }
  Status FlushViewOfFile(const platform::MappedView& view, size_t bytes) override {
    return real_.FlushViewOfFile(view, bytes);
  }
  // Closing and unmapping lower the same count that the successful opens raise, so a leak leaves
  // it above zero and a double release below.
  void UnmapViewOfFile(const platform::MappedView& view) override {
    --open_;
    real_.UnmapViewOfFile(view);
  }
  void CloseHandle(platform::NativeHandle handle) override {
    --open_;
    real_.CloseHandle(handle);
  }

  int open() const { return open_; }

 private:
  platform::FileMappingApi& real_ = platform::SystemFileMapping();
  Fail fail_;
  int open_ = 0;
};

// Each step fails with more already open: nothing at CreateFile, the file at the next two, and the
// file and mapping at MapViewOfFile. The codes are distinct where possible, so the error returned
// can be traced to the injected one.
TEST_F(RingloggerTest, EveryFailureReleasesWhatWasOpened) {
  struct Case {
    FaultyFiles::Fail fail;
    uint32_t code;
  };
  for (const Case& c :
       {Case{FaultyFiles::Fail::kCreateFile, 5}, Case{FaultyFiles::Fail::kSetFileSize, 112},
        Case{FaultyFiles::Fail::kCreateFileMapping, 8}, Case{FaultyFiles::Fail::kMapView, 8}}) {
    FaultyFiles files(c.fail);
    auto logger = NewRinglogger(path_, "TUN", RingloggerEnv{&files, &clock_, &utc_});
    ASSERT_FALSE(logger.ok());
    EXPECT_EQ(FindWindowsCode(logger.error()), c.code);
    EXPECT_EQ(files.open(), 0);
  }
  // Declared outside the block so that the logger's destructor can still call it, and so that the
  // count can be read once the logger is gone.
  FaultyFiles files(FaultyFiles::Fail::kNone);
  {
    auto logger = NewRinglogger(path_, "TUN", RingloggerEnv{&files, &clock_, &utc_});
    ASSERT_TRUE(logger.ok());
    EXPECT_EQ(files.open(), 3);  // file, mapping, view
    ASSERT_TRUE((*logger)->Write("works").status.ok());
  }
  EXPECT_EQ(files.open(), 0);
}

}  // namespace
}  // namespace orvel::ringlogger
