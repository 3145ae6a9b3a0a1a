#include "conf/storage.h"

#include <gtest/gtest.h>

#include "platform/files/sim/config_directory.h"
#include "platform/files/sim/config_files.h"
#include "platform/security/sim/dpapi.h"
#include "platform/system/sim/registry.h"

namespace orvel::conf {
namespace {

using platform::sim::FakeDpapi;
using platform::sim::MemoryConfigFiles;
using platform::sim::MemoryRegistry;
using platform::sim::SimConfigDirectory;

// An interface with a private key and no peers is enough for the parser to accept.
const std::string kText =
    "[Interface]\nPrivateKey = AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=\n";

TEST(StorageTest, NameFromPath) {
  struct Case {
    const char* path;
    const char* want;
  };
  // The want column holds the name on success and the error message on failure. Only the suffix is
  // stripped, so ..conf leaves a single dot, which is refused as a name, while .conf leaves
  // nothing and is refused as a path. Names such as con, a reserved Windows device name, are
  // refused too.
  const Case cases[] = {
      {"C:\\Program Files\\Orvel\\Orvel_Tunnel.conf", "Orvel_Tunnel"},
      {"C:\\x\\wg0.conf.dpapi", "wg0"},
      {"/tmp/wg0.conf", "wg0"},
      {"wg0.conf", "wg0"},
      {"C:\\x\\.conf", "Path must end in either .conf.dpapi or .conf"},
      {"C:\\x\\.conf.dpapi", "Path must end in either .conf.dpapi or .conf"},
      {"C:\\x\\..conf", "Tunnel name is not valid"},
      {"C:\\x\\wg0.conf.txt", "Path must end in either .conf.dpapi or .conf"},
      {"C:\\x\\wg0", "Path must end in either .conf.dpapi or .conf"},
      {"C:\\x\\con.conf", "Tunnel name is not valid"},
      {"C:\\x\\a b.conf", "Tunnel name is not valid"},
  };
  for (const auto& c : cases) {
    auto r = NameFromPath(c.path);
    EXPECT_EQ(r.ok() ? *r : r.error().Message(), c.want) << c.path;
  }
  EXPECT_EQ(ServiceNameOfTunnel("Orvel_Tunnel"), "WireGuardTunnel$Orvel_Tunnel");
}

TEST(StorageTest, LoadFromPath) {
  MemoryConfigFiles files;
  FakeDpapi dpapi;
  files.Put("C:\\t\\wg0.conf", kText);
  // The second argument is the name stored with the encrypted data; it must equal the tunnel name
  // taken from the file name. The b.conf.dpapi file below is stored under a and so fails to load.
  files.Put("C:\\t\\wg0.conf.dpapi", FakeDpapi::Protect(kText, u"wg0"));
  files.Put("C:\\t\\b.conf.dpapi", FakeDpapi::Protect(kText, u"a"));
  files.Put("C:\\t\\bad.conf", "[Interface]\nMTU = 1\n");

  auto plain = LoadFromPath("C:\\t\\wg0.conf", files, dpapi);
  ASSERT_TRUE(plain.ok()) << plain.error().Message();
  EXPECT_EQ(plain->Name, "wg0");
  // Has to be checked before the encrypted load below, which does go through dpapi.
  EXPECT_TRUE(dpapi.Flags().empty());  // a plain file is not decrypted

  auto encrypted = LoadFromPath("C:\\t\\wg0.conf.dpapi", files, dpapi);
  ASSERT_TRUE(encrypted.ok()) << encrypted.error().Message();
  EXPECT_EQ(encrypted->Interface.PrivateKey.bytes[0], 1);

  struct Case {
    const char* path;
    const char* want;
  };
  // Each row fails at a different step: the stored name, the parsing, the reading of the file and
  // the check of the suffix.
  const Case cases[] = {
      {"C:\\t\\b.conf.dpapi", "input name does not match the stored name"},
      {"C:\\t\\bad.conf", "Invalid MTU: \"1\""},
      {"C:\\t\\missing.conf",
       "open C:\\t\\missing.conf: The system cannot find the file specified."},
      {"C:\\t\\x.txt", "Path must end in either .conf.dpapi or .conf"},
  };
  for (const auto& c : cases) {
    auto r = LoadFromPath(c.path, files, dpapi);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // The message gains the operation and the path, but the Windows code 2 can still be found in the
  // error.
  EXPECT_TRUE(HasWindowsCode(LoadFromPath("C:\\t\\missing.conf", files, dpapi).error(), 2));
}

const char* const kData = "C:\\Program Files\\WireGuard\\Data";
// Owner and group are SYSTEM. The access list is protected from inheritance and gives full access
// to SYSTEM and the administrators, passed on to files and directories inside.
const char* const kSddl = "O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// A preset root answers whether or not creation is asked for, and LogFile builds on the same root.
TEST(RootDirectoryTest, PresetAnswersWithoutTouchingTheSystem) {
  SimConfigDirectory system;
  RootDirectoryCache cache(system);
  cache.Preset("C:\\Orvel");
  EXPECT_EQ(*cache.RootDirectory(true), "C:\\Orvel");
  EXPECT_EQ(*cache.RootDirectory(false), "C:\\Orvel");
  EXPECT_EQ(*cache.LogFile(true), "C:\\Orvel\\log.bin");
  EXPECT_TRUE(system.Calls().empty());
}

TEST(RootDirectoryTest, CreatesAndLocksDownTheDataDirectory) {
  SimConfigDirectory system;
  RootDirectoryCache cache(system);
  // Without creation only the path is worked out. That answer is not cached, which is why
  // ProgramFilesFolder appears twice in the calls below.
  EXPECT_EQ(*cache.RootDirectory(false), kData);
  EXPECT_FALSE(system.Exists("C:\\Program Files\\WireGuard"));

  // Makes the first open fail as if the directory had been removed just after it was made.
  system.VanishOnOpen(1);
  auto data = cache.RootDirectory(true);
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(*data, kData);
  const std::string open =
      std::string("OpenHandle ") + kData + " access=0xe0000 share=7 disposition=3 flags=0x2200010";
  // The order matters: attributes and final path are checked on the open handle before security is
  // set through that same handle. The parent directory keeps default security and only Data gets
  // the descriptor, which is built once and used for both creations.
  const std::vector<std::string> want = {
      "ProgramFilesFolder",
      "ProgramFilesFolder",
      "MakeDirectory C:\\Program Files\\WireGuard default",
      std::string("SecurityDescriptorFromSddl ") + kSddl,
      std::string("MakeDirectory ") + kData + " " + kSddl,
      open,  // vanished: made again
      std::string("MakeDirectory ") + kData + " " + kSddl,
      open,
      "FileAttributes",
      "FinalPathNameByHandle 264 0",
      std::string("SetKernelObjectSecurity 0x80000007 ") + kSddl,
  };
  EXPECT_EQ(system.Calls(), want);
  EXPECT_EQ(system.AppliedSecurity(kData), kSddl);
  // The handle must be closed once the security is set.
  EXPECT_EQ(system.OpenHandles(), 0u);
  // Cached now.
  EXPECT_EQ(*cache.LogFile(true), std::string(kData) + "\\log.bin");
  // LogFile added no system call, so the root came from the cache.
  EXPECT_EQ(system.Calls().size(), want.size());
}

// Directories that already exist are no error, but Data still gets the descriptor, so whatever
// security it had before does not survive.
TEST(RootDirectoryTest, ExistingDirectoryIsReset) {
  SimConfigDirectory system;
  system.AddEntry("C:\\Program Files\\WireGuard", 0x10);
  system.AddEntry(kData, 0x10);
  RootDirectoryCache cache(system);
  auto data = cache.RootDirectory(true);
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(*data, kData);
  EXPECT_EQ(system.AppliedSecurity(kData), kSddl);
}

TEST(RootDirectoryTest, LongFinalPathIsAskedAgain) {
  SimConfigDirectory system;
  // The root is 3 + 300 characters and \WireGuard\Data adds 15, so the path has 318 and cannot fit
  // the first buffer of 264.
  const std::string deep = "C:\\" + std::string(300, 'p');
  system.SetProgramFiles(deep);
  RootDirectoryCache cache(system);
  auto data = cache.RootDirectory(true);
  ASSERT_TRUE(data.ok()) << data.error().Message();
  EXPECT_EQ(*data, deep + "\\WireGuard\\Data");
  const auto calls = system.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FinalPathNameByHandle 264 0"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "FinalPathNameByHandle " + std::to_string(4 + data->size() + 1) + " 0"),
            calls.end());
}

TEST(RootDirectoryTest, Refusals) {
  struct Case {
    uint32_t attributes;
    const char* final_path;  // null: the expected one
    const char* want;
  };
  // The second row has the directory bit 0x10 as well and is still refused for 0x400. The last two
  // rows pass the attribute check and differ only in where the handle really leads.
  const Case cases[] = {
      {0x20, nullptr, "Data directory is actually a file"},
      {0x410, nullptr, "Data directory is reparse point"},
      {0x10, "\\\\?\\D:\\Elsewhere", "Data directory jumped to unexpected location"},
      {0x10, "\\\\?\\c:\\program files\\wireguard\\DATA", nullptr},  // case does not matter
  };
  for (const auto& c : cases) {
    SimConfigDirectory system;
    system.AddEntry("C:\\Program Files\\WireGuard", 0x10);
    system.AddEntry(kData, c.attributes);
    if (c.final_path) system.SetFinalPath(kData, c.final_path);
    RootDirectoryCache cache(system);
    auto r = cache.RootDirectory(true);
    if (c.want == nullptr) {
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_EQ(*r, kData);  // the path it asked for, not the system's spelling
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), c.want);
    // A refusal has to come before any security is applied, so that a wrong target is not changed,
    // and must still close the handle.
    EXPECT_FALSE(system.AppliedSecurity(kData).has_value());
    EXPECT_EQ(system.OpenHandles(), 0u);
    // Nothing cached: a later call looks again.
    EXPECT_FALSE(cache.RootDirectory(true).ok());
  }
}

// The caller gets the original Windows code from both early steps: looking up Program Files, which
// fails even when nothing is to be created, and making a directory whose parent is gone, code 3.
TEST(RootDirectoryTest, SystemErrorsPassUp) {
  SimConfigDirectory system;
  system.FailProgramFiles(Error::FromWindows(0x80070002u));
  RootDirectoryCache cache(system);
  auto failed = cache.RootDirectory(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(HasWindowsCode(failed.error(), 0x80070002u));
  SimConfigDirectory missing_parent;
  missing_parent.RemoveEntry("C:\\Program Files");
  RootDirectoryCache cache2(missing_parent);
  auto r = cache2.RootDirectory(true);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(HasWindowsCode(r.error(), 3));
}

TEST(AdminBoolTest, OnlyNonZeroIntegers) {
  MemoryRegistry registry;
  const auto hklm = platform::RegistryRoot::kLocalMachine;
  registry.SetDword(hklm, "Software\\WireGuard", "Dword1", 1);
  registry.SetDword(hklm, "Software\\WireGuard", "Dword0", 0);
  // The low 32 bits of this value are zero, so reading it as 32 bits would wrongly give false.
  registry.SetQword(hklm, "Software\\WireGuard", "Qword", uint64_t{1} << 40);
  registry.SetString(hklm, "Software\\WireGuard", "Text", "1");
  // Typed as a DWORD but only two bytes long: the size must fit the type, or the value counts as
  // false even though it is not zero.
  registry.SetValue(hklm, "Software\\WireGuard", "Short", platform::kRegDword, {1, 0});
  AdminKey key(registry);
  EXPECT_TRUE(key.AdminBool("Dword1"));
  EXPECT_FALSE(key.AdminBool("Dword0"));
  EXPECT_TRUE(key.AdminBool("Qword"));
  EXPECT_FALSE(key.AdminBool("Text"));
  EXPECT_FALSE(key.AdminBool("Short"));
  EXPECT_FALSE(key.AdminBool("Missing"));
  const auto opens = registry.Opens();
  ASSERT_EQ(opens.size(), 1u);  // opened once for all reads
  EXPECT_EQ(opens[0].path, "Software\\WireGuard");
  EXPECT_EQ(opens[0].access, 0x101u);
}

// A failed open is remembered like a successful one, so this object does not see a switch that is
// set later.
TEST(AdminBoolTest, MissingKeyIsNotLookedForAgain) {
  MemoryRegistry registry;
  AdminKey key(registry);
  EXPECT_FALSE(key.AdminBool("DangerousScriptExecution"));
  registry.SetDword(platform::RegistryRoot::kLocalMachine, "Software\\WireGuard",
                    "DangerousScriptExecution", 1);
  EXPECT_FALSE(key.AdminBool("DangerousScriptExecution"));
  EXPECT_EQ(registry.Opens().size(), 1u);
}

}  // namespace
}  // namespace orvel::conf
