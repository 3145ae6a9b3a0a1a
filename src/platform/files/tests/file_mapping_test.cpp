/*
 * Takes one file through its whole life in the in-memory mapping: a refused open, creation,
 * sizing, two views of one mapping, resizing and teardown. The fault recorder attached at the
 * start logs the calls, and the closing comparison checks them in order.
 */
#include "platform/files/sim/file_mapping.h"

#include <gtest/gtest.h>

#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

TEST(MemoryFileMapping, ViewsShareTheFilesBytesAndHoldItsSize) {
  MemoryFileMapping files;
  CallFaults faults;
  files.faults = &faults;
  const std::string path = "C:\\Data\\log.bin";
  // Read-only mode does not create the file, so the open has to fail here; the attempt still
  // counts as "CreateFileW(log.bin)#1" in the list below.
  EXPECT_EQ(FindWindowsCode(files.CreateFile(path, FileOpenMode::kReadOnlyExisting).error()),
            kErrorFileNotFound);
  auto file = files.CreateFile(path, FileOpenMode::kReadWriteCreate);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(files.SetFileSize(*file, 64).ok());
  auto mapping = files.CreateFileMapping(*file, MappingProtection::kReadWrite);
  ASSERT_TRUE(mapping.ok());
  auto writer = files.MapViewOfFile(mapping->handle, kFileMapWrite, 0);
  auto reader = files.MapViewOfFile(mapping->handle, kFileMapRead, 0);
  ASSERT_TRUE(writer.ok() && reader.ok());
  EXPECT_EQ(writer->size, 64u);
  static_cast<char*>(writer->address)[10] = 'x';
  EXPECT_EQ(static_cast<const char*>(reader->address)[10], 'x');

  // Both views have to go before the size may change, while the mapping handle may stay open.
  EXPECT_EQ(FindWindowsCode(files.SetFileSize(*file, 128).error()), kErrorUserMappedFile);
  files.UnmapViewOfFile(*writer);
  files.UnmapViewOfFile(*reader);
  EXPECT_TRUE(files.SetFileSize(*file, 128).ok());
  EXPECT_EQ(files.FileSize(path), 128u);
  files.CloseHandle(mapping->handle);
  files.CloseHandle(*file);
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_EQ(files.MappedViews(), 0);

  // The refused resize is recorded as well, hence three SetEndOfFile entries: 64, 128 refused, 128
  // done.
  EXPECT_EQ(faults.Calls(),
            (std::vector<std::string>{"CreateFileW(log.bin)#1", "CreateFileW(log.bin)#2",
                                      "SetEndOfFile#1", "CreateFileMappingW#1", "MapViewOfFile#1",
                                      "MapViewOfFile#2", "SetEndOfFile#2", "SetEndOfFile#3"}));
}

}  // namespace
}  // namespace orvel::platform::sim
