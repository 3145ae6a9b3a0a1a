/*
 * Runs InstallDir against a simulated process environment, file tree and DLL load policy, so
 * links, names, descriptors and file contents can be spoiled one at a time. The fixture begins as
 * a tree that passes; a test alters it, runs the walk or the whole verification and compares the
 * status, often down to the exact message. The simulated tree also counts open files, descriptors
 * and entry handles, which shows what a check leaves behind. Changes stay in a tree once made, so
 * tests that go through a table of broken trees build a new Installation for each row.
 */
#include "internal/platform/pc/dll_security/install_dir.h"

#include <gtest/gtest.h>

#include "internal/platform/pc/dll_security/tests/test_values.h"
#include "platform/files/sim/file_tree.h"
#include "platform/process/sim/dll_load_policy.h"
#include "platform/process/sim/process_environment.h"

namespace orvel::dll_security {
namespace {

using platform::sim::kSafeSddl;

// Lower-case SHA-256 digests of the contents the fixture writes, "wintun" for wintun.dll and
// "filter" for Filter.sys. Changing either content without its digest makes the unaltered tree
// fail with a hash mismatch.
constexpr const char* kWintun = "344175ed276c363e971338f3aa2080293132d9306ffb18fcbc8cd657c53304b3";
constexpr const char* kFilter = "dfc3376b8266c66e8c24736645128a5f93ccf1df6f381286ffbda654fec8f21c";

// Joins without cleaning, so At("") would end in a backslash; the root itself is written as kRoot.
std::string At(const char* relative) { return std::string(kRoot) + "\\" + relative; }

// An installation directory as the release lays it out, every entry safe.
struct Installation {
  Installation() {
    // InstallDir derives the directory to check from the executable's path, so this has to lie
    // directly in kRoot.
    environment_.executable_path = At("Orvel_wireguard.exe");
    tree_.AddDirectory(R"(C:\)");
    tree_.AddDirectory(R"(C:\Program Files)");
    tree_.AddDirectory(kRoot);
    tree_.AddFile(At("Orvel_wireguard.exe"), "exe");
    tree_.AddFile(At("wireguard.dll"), "abc");
    tree_.AddFile(At("wintun.dll"), "wintun");
    // The .conf, .txt and .exe files have no manifest entry and need none: only names ending in
    // .dll or .sys are looked up.
    tree_.AddFile(At("Orvel_Tunnel.conf"), "[Interface]");
    tree_.AddDirectory(At("drivers"));
    tree_.AddDirectory(At(R"(drivers\amd64)"));
    tree_.AddFile(At(R"(drivers\amd64\Filter.sys)"), "filter");
    tree_.AddFile(At(R"(drivers\readme.txt)"), "text");
    // Manifest paths use forward slashes while the tree uses backslashes; both come down to the
    // same normalised key.
    manifest_ = MakeNativeManifest({{"wireguard.dll", {kAbc}},
                                    {"wintun.dll", {kWintun}},
                                    {"drivers/amd64/Filter.sys", {kFilter}}});
  }

  // One simulated tree fills two of the ports, so file contents and descriptors come from the same
  // entries. The ports are plain pointers, so the result must not outlive this object.
  InstallDir Make(std::string_view mode = "release") {
    return InstallDir(Ports{&environment_, &tree_, &tree_}, policy_, mode);
  }
  // The InstallDir is a temporary that dies before this returns, and the library it keeps locked
  // is released with it. Tests that read the counters after Verify() rely on this; a test about
  // the lock must keep its own InstallDir.
  Status Verify(std::string_view mode = "release") {
    return Make(mode).VerifyInstallDirSecurity(manifest_);
  }

  platform::sim::SimProcessEnvironment environment_;
  platform::sim::SimFileTree tree_;
  platform::sim::SimDllLoadPolicy policy_;
  nativeManifestMap manifest_;
};

// The tree is a separate base class so that table tests can also create it as a local object, one
// per row.
class InstallDirTest : public ::testing::Test, protected Installation {};

TEST_F(InstallDirTest, ASafeDirectoryPassesAndEveryHandleIsReleased) {
  Status status = Verify();
  EXPECT_TRUE(status.ok()) << status.error().Message();
  EXPECT_EQ(tree_.OpenFiles(), 0);
  EXPECT_EQ(tree_.LiveDescriptors(), 0);
  EXPECT_EQ(tree_.LiveEntries(), 0);
}

TEST_F(InstallDirTest, WalksDepthFirstInNameOrderWithoutFollowingLinks) {
  tree_.AddFile(At("B.txt"), "");
  tree_.AddDirectory(R"(C:\Elsewhere)");
  tree_.AddFile(R"(C:\Elsewhere\inner.txt)", "");
  // The target holds inner.txt, which would turn up in the list if the walk went through the link.
  tree_.AddLink(At("linked"), R"(C:\Elsewhere)", /*directory=*/true);
  std::vector<std::string> seen;
  // The recording callback takes the place of the security check, so the link, which the whole
  // verification refuses, is merely reported here.
  Status status = Make().verifyInstallDir(
      kRoot, manifest_,
      [&](std::string_view path, const platform::DirectoryEntry* entry, platform::EntryHandle&) {
        EXPECT_NE(entry, nullptr);
        seen.emplace_back(path);
        return Ok();
      });
  ASSERT_TRUE(status.ok()) << status.error().Message();
  // Names sort by byte value, capitals before small letters, so Orvel_wireguard.exe precedes
  // drivers. A directory comes right before its own content, and that content before the next
  // sibling.
  const std::vector<std::string> want = {
      kRoot,
      At("B.txt"),
      At("Orvel_Tunnel.conf"),
      At("Orvel_wireguard.exe"),
      At("drivers"),
      At(R"(drivers\amd64)"),
      At(R"(drivers\amd64\Filter.sys)"),
      At(R"(drivers\readme.txt)"),
      At("linked"),
      At("wintun.dll"),
      At("wireguard.dll"),
  };
  EXPECT_EQ(seen, want);
}

// Each row spoils one thing and expects the exact message, which also fixes the path form:
// manifest and hash errors give the path relative to the root, while link and descriptor errors
// give it in full.
TEST_F(InstallDirTest, StopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    std::function<void(platform::sim::SimFileTree&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"link to a directory inside the tree",
       [](auto& t) { t.AddLink(At(R"(drivers\amd64\alias)"), At("drivers"), true); },
       "reparse point is not allowed: " + At(R"(drivers\amd64\alias)")},
      {"junction at the top",
       [](auto& t) {
         // The target is the parent of kRoot, so a walk that followed the junction would arrive at
         // kRoot again and again.
         t.AddLink(At("a_junction"), R"(C:\Program Files)", true, platform::kReparseTagMountPoint);
       },
       "reparse point is not allowed: " + At("a_junction")},
      {"other reparse point (attribute only)",
       [](auto& t) { t.AddLink(At("cloud.txt"), At("Orvel_Tunnel.conf"), false, 0x9000001A); },
       "reparse point is not allowed: " + At("cloud.txt")},
      {"unlisted dll in a subdirectory",
       [](auto& t) { t.AddFile(At(R"(drivers\Extra.DLL)"), "x"); },
       R"(native dll is not in manifest: drivers\Extra.DLL)"},
      {"altered library", [](auto& t) { t.AddFile(At("wireguard.dll"), "abd"); },
       "native file hash mismatch: wireguard.dll"},
      {"Users may write the root",
       [](auto& t) { t.SetSddl(kRoot, "D:(A;;FA;;;SY)(A;OICI;0x1301bf;;;BU)"); },
       std::string("low privilege trustee has write access: ") + kRoot + ": BU"},
      {"Everyone may write a text file",
       [](auto& t) { t.SetSddl(At("Orvel_Tunnel.conf"), "D:(A;;FA;;;SY)(A;;0x1301ff;;;WD)"); },
       "low privilege trustee has write access: " + At("Orvel_Tunnel.conf") + ": WD"},
      {"null DACL", [](auto& t) { t.SetSddl(At("drivers"), "D:NO_ACCESS_CONTROL"); },
       "empty dacl is not allowed: " + At("drivers")},
      {"no DACL", [](auto& t) { t.SetSddl(At("wintun.dll"), "O:SY"); },
       "read dacl failed: " + At("wintun.dll") + ": " + WindowsErrorText(4312)},
      {"descriptor unreadable",
       [](auto& t) { t.FailSecurityInfo(At("wintun.dll"), Error::FromWindows(5)); },
       "read security descriptor failed: " + At("wintun.dll") + ": " + WindowsErrorText(5)},
      {"no descriptor", [](auto& t) { t.NoDescriptor(At("wintun.dll")); },
       "missing security descriptor: " + At("wintun.dll")},
      {"conversion fails", [](auto& t) { t.FailConvert(At("wintun.dll"), Error::FromWindows(8)); },
       "convert security descriptor failed: " + At("wintun.dll")},
      {"a standard user owns a library",
       [](auto& t) { t.SetSddl(At("wireguard.dll"), "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)"); },
       "low privilege trustee has write access: " + At("wireguard.dll") +
           ": owner S-1-5-21-1-2-3-1001"},
      {"a per-user installation",
       [](auto& t) {
         // Owner and allow entry name the same foreign account. The expected message lacks the
         // word "owner", so the entries are judged before the owner is.
         t.SetSddl(kRoot, "O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
       },
       std::string("low privilege trustee has write access: ") + kRoot + ": S-1-5-21-1-2-3-1001"},
      {"the process's account is unknown",
       [](auto& t) { t.account_sid_error = Error::FromWindows(5); },
       "read process account failed: " + WindowsErrorText(5)},
      {"directory cannot be listed",
       [](auto& t) { t.FailList(At(R"(drivers\amd64)"), Error::FromWindows(5)); },
       WindowsErrorText(5)},
  };
  for (const Case& c : cases) {
    Installation installation;
    c.arrange(installation.tree_);
    Status status = installation.Verify();
    // Stops here if the row passed, since the next line needs an error to read.
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().Message(), c.message) << c.name;
    // An early return must release as much as a full walk: the file being hashed, the descriptor
    // being read and the handles of the directories above.
    EXPECT_EQ(installation.tree_.OpenFiles(), 0) << c.name;
    EXPECT_EQ(installation.tree_.LiveDescriptors(), 0) << c.name;
    EXPECT_EQ(installation.tree_.LiveEntries(), 0) << c.name;
  }
}

// Between the check and the load nobody may change the library the
// process loads: wireguard.dll stays open, shared for reading only, for as
// long as the check lives (the process's own lives until the process ends).
// The other native files, which this process never loads, are released
// after the walk, so the client's updater can replace them.
TEST_F(InstallDirTest, OnlyTheLoadedLibraryStaysLockedAfterTheWalk) {
  {
    // A named object, unlike the temporary in Verify(), so the lock lasts until the inner block
    // ends.
    InstallDir install_dir = Make();
    Status status = install_dir.VerifyInstallDirSecurity(manifest_);
    ASSERT_TRUE(status.ok()) << status.error().Message();
    Status replaced = tree_.Replace(At("wireguard.dll"), "planted");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().WindowsCode(), platform::kErrorSharingViolation);
    Result<std::unique_ptr<platform::File>> writer = tree_.OpenReadWrite(At("wireguard.dll"));
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().WindowsCode(), platform::kErrorSharingViolation);
    // The loader only reads, and may.
    EXPECT_TRUE(tree_.OpenForRead(At("wireguard.dll")).ok());
    // The one entry left is wireguard.dll; the read handle opened just above was a temporary and
    // is closed again.
    EXPECT_EQ(tree_.LiveEntries(), 1);
    for (const char* name : {"wintun.dll", R"(drivers\amd64\Filter.sys)"}) {
      EXPECT_TRUE(tree_.Replace(At(name), "updated").ok()) << name;
    }
    EXPECT_TRUE(tree_.OpenReadWrite(At("Orvel_Tunnel.conf")).ok());
  }
  // The block has ended and install_dir with it, so the last handle must be gone and the same
  // replacement now succeeds.
  EXPECT_EQ(tree_.OpenFiles(), 0);
  EXPECT_EQ(tree_.LiveEntries(), 0);
  EXPECT_TRUE(tree_.Replace(At("wireguard.dll"), "planted").ok());
  // wireguard.dll, wintun.dll and Filter.sys all hold new content by now, so a fresh check no
  // longer passes.
  EXPECT_FALSE(Verify().ok());
}

// Every entry is opened once, by its exact name, and everything the check
// asks of it goes through that handle: nothing is looked up by name again.
TEST_F(InstallDirTest, EachEntryIsOpenedOnceAndCheckedThroughItsHandle) {
  Status status = Verify();
  ASSERT_TRUE(status.ok()) << status.error().Message();
  for (const char* name :
       {"", "wireguard.dll", "wintun.dll", "Orvel_Tunnel.conf", "Orvel_wireguard.exe", "drivers",
        R"(drivers\amd64)", R"(drivers\amd64\Filter.sys)", R"(drivers\readme.txt)"}) {
    // The empty name stands for the root, which is opened once like its entries.
    const std::string path = *name == '\0' ? std::string(kRoot) : At(name);
    EXPECT_EQ(tree_.EntryOpens(path), 1) << path;
  }
  EXPECT_EQ(tree_.CallsByName(), 0);
}

// Win32 drops a trailing dot or blank, so such a name would be checked as
// its sibling without them: the walk refuses it.
TEST_F(InstallDirTest, NamesWin32WouldChangeAreRefused) {
  // The flag tells whether the entry is a directory. notes.txt. is there because the rule covers
  // files the manifest never lists, and the last row is a directory whose whole name is one blank.
  const std::pair<const char*, bool> cases[] = {
      {"x.dll ", false},  {"wireguard.dll.", false},    {"notes.txt.", false},
      {"drivers.", true}, {R"(drivers\amd64\ )", true},
  };
  for (const auto& [name, directory] : cases) {
    Installation installation;
    if (directory) {
      installation.tree_.AddDirectory(At(name));
    } else {
      // "abc" is the trusted content of wireguard.dll, so the row for "wireguard.dll." cannot fail
      // on its hash; the name alone has to be the cause.
      installation.tree_.AddFile(At(name), "abc");
    }
    Status status = installation.Verify();
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error().Message(), "unsupported name: " + At(name)) << name;
    EXPECT_EQ(installation.tree_.LiveEntries(), 0) << name;
  }
}

// An entry whose name only normalises to a listed one is hashed itself,
// never the listed file in its place.
TEST_F(InstallDirTest, AnEntryIsHashedUnderItsOwnName) {
  // The leading blank is trimmed from the manifest key, so this name finds the entry of
  // wireguard.dll. The real file beside it still holds "abc": if that were hashed instead, the
  // check would pass.
  tree_.AddFile(At(" wireguard.dll"), "planted");
  Status status = Verify();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "native file hash mismatch: wireguard.dll");
  tree_.AddFile(At(" wireguard.dll"), "abc");  // the trusted content passes
  status = Verify();
  EXPECT_TRUE(status.ok()) << status.error().Message();
}

// The account the process runs as may own and write the tree (under Wine,
// the Unix user's account); no other account may.
TEST_F(InstallDirTest, TheProcessOwnAccountMayOwnAndWrite) {
  const std::string own = "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;S-1-5-21-0-0-0-1000)";
  tree_.SetSddl(kRoot, own);
  tree_.SetSddl(At("wireguard.dll"), own);
  // The simulated process still runs as another account here, so the descriptors fail. The second
  // run changes only account_sid, which ties the result to the account and not to the tree.
  EXPECT_FALSE(Verify().ok());
  tree_.account_sid = "S-1-5-21-0-0-0-1000";
  Status status = Verify();
  EXPECT_TRUE(status.ok()) << status.error().Message();
}

// With a null callback neither links nor descriptors are examined, so the alias and the root
// writable by Everyone pass. The manifest lookup belongs to the walk itself and still stops at
// x.sys.
TEST_F(InstallDirTest, AWalkWithoutCheckStillFindsUnlistedLibraries) {
  tree_.AddLink(At("alias"), At("drivers"), true);
  tree_.SetSddl(kRoot, "D:(A;;FA;;;WD)");
  EXPECT_TRUE(Make().verifyInstallDir(kRoot, manifest_, nullptr).ok());
  tree_.AddFile(At(R"(drivers\amd64\x.sys)"), "");
  EXPECT_EQ(Make().verifyInstallDir(kRoot, manifest_, nullptr).error().Message(),
            R"(native dll is not in manifest: drivers\amd64\x.sys)");
}

TEST_F(InstallDirTest, DebugModeChecksNothing) {
  tree_.SetSddl(kRoot, "D:(A;;FA;;;WD)");
  tree_.AddFile(At("unknown.dll"), "");
  // The same tree has to fail in release mode, or the debug result below would prove nothing.
  EXPECT_FALSE(Verify().ok());
  EXPECT_TRUE(Verify("debug").ok());
  // The count covers both runs: the release run stops at the root's descriptor, before any file is
  // hashed.
  EXPECT_EQ(tree_.BytesRead(), 0);
  // The executable's path is still needed to know the directory.
  environment_.executable_path_error = Error::FromWindows(122);
  EXPECT_EQ(Verify("debug").error().WindowsCode(), 122u);
}

TEST_F(InstallDirTest, LoadPolicyRemovesTheCurrentDirectoryThenLimitsToSystem32) {
  EXPECT_TRUE(Make().InitDllLoadPolicy().ok());
  // Comparing the whole record fixes the order of the two calls as well as their arguments.
  EXPECT_EQ(policy_.calls,
            (std::vector<std::string>{"SetDllDirectoryW()", "SetDefaultDllDirectories(0x800)"}));
  policy_.calls.clear();
  policy_.set_dll_directory_error = Error::FromWindows(87);
  EXPECT_EQ(Make().InitDllLoadPolicy().error().WindowsCode(), 87u);
  // The failed first call is recorded, and the second is never made.
  EXPECT_EQ(policy_.calls.size(), 1u);
  // Cleared so that the first call succeeds again; otherwise its error would hide the one set for
  // the second.
  policy_.set_dll_directory_error.reset();
  policy_.set_default_dll_directories_error = Error::FromWindows(127);
  EXPECT_EQ(Make().InitDllLoadPolicy().error().WindowsCode(), 127u);
}

}  // namespace
}  // namespace orvel::dll_security
