// The shared log against a file planted under its name, on the real file
// system (run under Wine). Wine makes hard links but no reparse points that
// read as such, so the reparse-point refusal is shown on the simulated file
// port only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/files/file_io.h"
#include "platform/process/sim/process_environment.h"
#include "platform/process/sim/std_handles.h"
#include "platform/security/file_security.h"
#include "platform/win32/wide_text.h"
#include "shared/process/process.h"

namespace orvel::process {
namespace {

using platform::win32::FromWide;
using platform::win32::ToWide;

// The file's bytes, read through the file port.
std::string Content(const std::string& path) {
  auto file = platform::SystemFileIo().OpenReadWrite(path);
  if (!file.ok()) return std::string();
  std::string content;
  char buffer[65536];
  for (;;) {
    Result<size_t> n = (*file)->Read(buffer, sizeof buffer);
    if (!n.ok() || *n == 0) break;
    content.append(buffer, *n);
  }
  return content;
}

// A fresh directory under the temporary directory, and the ports of a
// runtime whose shared log lies in it.
struct LogDirectory {
  explicit LogDirectory(const std::string& name) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    dir = FromWide(base) + name + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(ToWide(dir).c_str(), nullptr);
    environment.has_temp_path2 = false;
    environment.temp_path = dir + "\\";
    ports.environment = &environment;
    ports.std_handles = &handles;
  }
  ~LogDirectory() { RemoveDirectoryW(ToWide(dir).c_str()); }

  std::string dir;
  platform::sim::SimProcessEnvironment environment;
  platform::sim::SimStdHandles handles;
  Ports ports = SystemPorts();
};

TEST(SharedLogWindows, HardLinkPlantedAsTheLogIsRefused) {
  LogDirectory directory("orvel_planted_");
  const std::string& dir = directory.dir;
  const std::string victim = dir + "\\victim.txt";
  const std::string log = dir + "\\orvel.log";
  DeleteFileW(ToWide(log).c_str());
  DeleteFileW(ToWide(victim).c_str());
  // Larger than the clean-up limit, so a followed link would also be cut.
  const std::string content(10'485'761, 'v');
  {
    auto file = platform::SystemFileIo().OpenForAppend(victim);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(*(*file)->Write(content), content.size());
  }
  ASSERT_TRUE(CreateHardLinkW(ToWide(log).c_str(), ToWide(victim).c_str(), nullptr))
      << GetLastError();

  Runtime runtime(directory.ports);
  ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
  runtime.Log("a line");
  const Status status = runtime.writeLogLine("another");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "the log file has more than one name");
  EXPECT_EQ(directory.handles.SetCalls(), 0);
  EXPECT_EQ(runtime.RedirectedHandle(), 0u);
  EXPECT_TRUE(Content(victim) == content);

  // An ordinary log file in the same place is written as always.
  DeleteFileW(ToWide(log).c_str());
  EXPECT_TRUE(runtime.writeLogLine("now it works").ok());
  EXPECT_NE(Content(log).find("] now it works\n"), std::string::npos);

  DeleteFileW(ToWide(log).c_str());
  DeleteFileW(ToWide(victim).c_str());
}

// A read-only log is made writable through the handle the runtime opened,
// and while the redirected log is open no file can be renamed over it.
TEST(SharedLogWindows, ReadOnlyLogIsMadeWritableAndCannotBeReplaced) {
  LogDirectory directory("orvel_readonly_");
  const std::string& dir = directory.dir;
  const std::string log = dir + "\\orvel.log";
  const std::string planted = dir + "\\planted.txt";
  {
    auto file = platform::SystemFileIo().OpenForAppend(log);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(*(*file)->Write("old\n"), 4u);
    auto other = platform::SystemFileIo().OpenForAppend(planted);
    ASSERT_TRUE(other.ok());
  }
  ASSERT_TRUE(SetFileAttributesW(ToWide(log).c_str(), FILE_ATTRIBUTE_READONLY));

  {
    Runtime runtime(directory.ports);
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    EXPECT_NE(runtime.RedirectedHandle(), 0u);
    EXPECT_EQ(GetFileAttributesW(ToWide(log).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(
        MoveFileExW(ToWide(planted).c_str(), ToWide(log).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(runtime.writeLogLine("a line").ok());
  }
  EXPECT_NE(Content(log).find("] a line\n"), std::string::npos);
  DeleteFileW(ToWide(log).c_str());
  DeleteFileW(ToWide(planted).c_str());
}

// The real file system's security calls, with the process's account
// answered as LocalSystem: under Wine the service runs as the Unix user,
// whose files then belong to an account LocalSystem does not trust.
class AsLocalSystem final : public platform::FileSecurity {
 public:
  Result<std::unique_ptr<platform::EntryHandle>> OpenEntry(std::string_view path,
                                                           bool share_read_only) override {
    return real_.OpenEntry(path, share_read_only);
  }
  Result<std::vector<platform::DirectoryEntry>> ListDirectory(std::string_view directory) override {
    return real_.ListDirectory(directory);
  }
  Result<platform::FileAttributeTag> GetFileAttributeTag(std::string_view path,
                                                         bool follow_links) override {
    return real_.GetFileAttributeTag(path, follow_links);
  }
  Result<std::unique_ptr<platform::SecurityDescriptor>> GetNamedSecurityInfo(
      std::string_view path, uint32_t object_type, uint32_t security_information) override {
    return real_.GetNamedSecurityInfo(path, object_type, security_information);
  }
  Result<platform::DaclPresence> GetSecurityDescriptorDacl(
      const platform::SecurityDescriptor& descriptor) override {
    return real_.GetSecurityDescriptorDacl(descriptor);
  }
  Result<std::string> ConvertSecurityDescriptorToStringSecurityDescriptor(
      const platform::SecurityDescriptor& descriptor, uint32_t revision,
      uint32_t security_information) override {
    return real_.ConvertSecurityDescriptorToStringSecurityDescriptor(descriptor, revision,
                                                                     security_information);
  }
  Result<std::string> ProcessAccountSid() override { return std::string(kLocalSystemSid); }

 private:
  platform::FileSecurity& real_ = platform::SystemFileSecurity();
};

// The log file's descriptor is read through the handle the runtime opened:
// as LocalSystem, a log another account made first (here the Unix user's,
// which may write it) is left as it is for the whole run; the process's own
// account keeps writing to it.
TEST(SharedLogWindows, AsLocalSystemAnotherAccountsLogIsLeftAlone) {
  LogDirectory directory("orvel_owner_");
  const std::string log = directory.dir + "\\orvel.log";
  DeleteFileW(ToWide(log).c_str());
  const std::string content(10'485'761, 'u');
  {
    auto file = platform::SystemFileIo().OpenForAppend(log);
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(*(*file)->Write(content), content.size());
  }
  Result<std::string> user = platform::SystemFileSecurity().ProcessAccountSid();
  ASSERT_TRUE(user.ok()) << user.error().Message();

  {
    AsLocalSystem security;
    Ports ports = directory.ports;
    ports.security = &security;
    Runtime runtime(ports);
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    runtime.Log("a line");
    const Status status = runtime.writeLogLine("another");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(),
              "low privilege trustee has write access: " + log + ": " + *user);
    EXPECT_EQ(directory.handles.SetCalls(), 0);
    EXPECT_EQ(runtime.RedirectedHandle(), 0u);
  }
  EXPECT_TRUE(Content(log) == content);

  {
    Runtime runtime(directory.ports);
    ASSERT_TRUE(runtime.Init("Orvel", "Orvel_wireguard", nullptr).ok());
    EXPECT_NE(runtime.RedirectedHandle(), 0u);
    EXPECT_TRUE(runtime.writeLogLine("the user's own").ok());
  }
  const std::string kept = Content(log);
  EXPECT_LT(kept.size(), content.size());  // cut to its tail, then appended to
  EXPECT_EQ(kept.substr(0, 10'240), std::string(10'240, 'u'));
  EXPECT_NE(kept.find("] the user's own\n"), std::string::npos);
  DeleteFileW(ToWide(log).c_str());
}

}  // namespace
}  // namespace orvel::process
