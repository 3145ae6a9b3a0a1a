// The real adapters of the process-environment, file, and local-time ports,
// on whichever system the tests are built for (Linux, or Windows under Wine).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/windows_path.h"
#include "platform/files/file_io.h"
#include "platform/process/process_environment.h"
#include "platform/time/local_time.h"

namespace orvel::platform {
namespace {

std::string ReadAll(File& file) {
  std::string out;
  char buffer[3];  // small, so reading takes several calls
  for (;;) {
    Result<size_t> n = file.Read(buffer, sizeof buffer);
    EXPECT_TRUE(n.ok());
    if (!n.ok() || *n == 0) return out;
    out.append(buffer, *n);
  }
}

TEST(SystemProcessPortsTest, ProcessEnvironment) {
  ProcessEnvironment& environment = SystemProcessEnvironment();
  Result<std::string> executable = environment.ExecutablePath();
  ASSERT_TRUE(executable.ok());
  EXPECT_NE(executable->find("platform_tests"), std::string::npos) << *executable;
  EXPECT_GT(environment.CurrentProcessId(), 0);
  EXPECT_FALSE(environment.CommandLine().empty());
  Result<std::string> full = environment.FullPathName("relative.txt");
  ASSERT_TRUE(full.ok());
  EXPECT_GT(full->size(), std::string("relative.txt").size());
  Result<std::string> temp =
      environment.HasTempPath2() ? environment.TempPath2() : environment.TempPath();
  ASSERT_TRUE(temp.ok());
  EXPECT_FALSE(temp->empty());
}

TEST(SystemProcessPortsTest, FilesAppendReadTruncateAndAttributes) {
  ProcessEnvironment& environment = SystemProcessEnvironment();
  const std::string path =
      WindowsPathJoin(*environment.TempPath(),
                      "orvel_file_io_" + std::to_string(environment.CurrentProcessId()) + ".txt");
  FileIo& files = SystemFileIo();

  Result<std::unique_ptr<File>> missing = files.OpenReadWrite(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().WindowsCode(), kErrorFileNotFound);
  EXPECT_FALSE(files.OpenTruncated(path).ok());  // never creates

  for (const char* line : {"one\n", "two\n"}) {
    Result<std::unique_ptr<File>> file = files.OpenForAppend(path);
    ASSERT_TRUE(file.ok());
    // Even from the start of the file, a write lands at its end.
    EXPECT_EQ(*(*file)->Write(line), 4u);
    EXPECT_NE((*file)->NativeHandle(), 0u);
    EXPECT_TRUE((*file)->Close().ok());
  }
  {
    Result<std::unique_ptr<File>> file = files.OpenReadWrite(path);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(*(*file)->Size(), 8);
    EXPECT_EQ(ReadAll(**file), "one\ntwo\n");
    EXPECT_EQ(*(*file)->Seek(-4, SeekOrigin::kEnd), 4);
    EXPECT_EQ(ReadAll(**file), "two\n");
    EXPECT_TRUE((*file)->Close().ok());
    EXPECT_FALSE((*file)->Close().ok());
  }

  ASSERT_TRUE(files.SetAttributes(path, kFileAttributeReadOnly).ok());
  EXPECT_NE(*files.GetAttributes(path) & kFileAttributeReadOnly, 0u);
  ASSERT_TRUE(files.SetAttributes(path, 0).ok());
  EXPECT_EQ(*files.GetAttributes(path) & kFileAttributeReadOnly, 0u);

  {
    Result<std::unique_ptr<File>> file = files.OpenTruncated(path);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(*(*file)->Size(), 0);
  }
  std::string native = path;
#ifndef _WIN32
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
#endif
  EXPECT_EQ(std::remove(native.c_str()), 0);
}

TEST(SystemProcessPortsTest, LocalZoneOffsetIsWithinTheWorldsZones) {
  const int32_t offset = SystemLocalTime().ZoneOffsetSeconds(1'700'000'000'000'000'000);
  EXPECT_LE(offset, 14 * 3600);
  EXPECT_GE(offset, -12 * 3600);
  EXPECT_EQ(offset % 60, 0);
}

}  // namespace
}  // namespace orvel::platform
