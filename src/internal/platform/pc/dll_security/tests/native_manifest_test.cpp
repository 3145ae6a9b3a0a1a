#include "internal/platform/pc/dll_security/native_manifest.h"

#include <gtest/gtest.h>

#include <cctype>

#include "internal/platform/pc/dll_security/tests/test_values.h"
#include "platform/files/sim/file_tree.h"
#include "platform/process/sim/process_environment.h"

namespace orvel::dll_security {
namespace {

// SHA-256 of a million "a" (the published test vector).
constexpr const char* kMillionA =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

// Outer white space goes, letters become small, backslashes become slashes, and empty, "." and
// ".." parts are resolved. In drivers\x\..\amd64\filter.sys the ".." cancels x, which leaves
// drivers/amd64/filter.sys.
TEST(NormalizeManifestKey, CleansToOneLowerCaseForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"wireguard.dll", "wireguard.dll"},
      {"  WireGuard.DLL\t", "wireguard.dll"},
      {"\u00a0wintun.dll\u2028", "wintun.dll"},  // Unicode white space as well
      {R"(Drivers\AMD64\Filter.sys)", "drivers/amd64/filter.sys"},
      {"drivers//amd64/./filter.sys", "drivers/amd64/filter.sys"},
      {R"(drivers\x\..\amd64\filter.sys)", "drivers/amd64/filter.sys"},
      {"./a.dll", "a.dll"},
  };
  for (const auto& [path, key] : cases) {
    Result<std::string> got = normalizeManifestKey(path);
    ASSERT_TRUE(got.ok()) << path << ": " << got.error().Message();
    EXPECT_EQ(*got, key) << path;
  }
}

// Parts are resolved before the escape is judged: in a/../.. the first ".." cancels a and the
// second leaves the root. A lone "." names the root itself, which is no file, and c:x.dll counts
// as absolute although no slash follows the drive. Messages quote the path as it was given.
TEST(NormalizeManifestKey, RejectsEmptyAbsoluteAndEscapingPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"   ", "native path is empty"},
      {R"(C:\x.dll)", R"(native path must be relative: C:\x.dll)"},
      {"c:x.dll", "native path must be relative: c:x.dll"},
      {"/x.dll", "native path must be relative: /x.dll"},
      {R"(\x.dll)", R"(native path must be relative: \x.dll)"},
      {"..", "native path escapes install dir: .."},
      {".", "native path escapes install dir: ."},
      {"a/../..", "native path escapes install dir: a/../.."},
      {R"(a\..\..\x.dll)", R"(native path escapes install dir: a\..\..\x.dll)"},
  };
  for (const auto& [path, message] : cases) {
    Result<std::string> got = normalizeManifestKey(path);
    // The value is printed only if the assertion fails, and that is when the result holds one.
    ASSERT_FALSE(got.ok()) << path << " gave " << *got;
    EXPECT_EQ(got.error().Message(), message);
  }
}

// Only the last part of the path counts, with either separator: a.dll\readme and a.sys/b carry the
// extension on a directory. A name that is nothing but the extension still counts.
TEST(ShouldVerifyNativeFile, DllAndSysInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"wireguard.dll", true},
      {"DRIVER.SYS", true},
      {"x.Dll", true},
      {"dir/a.dll", true},
      {"wireguard.dll.bak", false},
      {"a.dllx", false},
      {"a.dll\\readme", false},
      {"a.sys/b", false},
      {"noextension", false},
      {"Orvel_Tunnel.conf", false},
      {".dll", true},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(shouldVerifyNativeFile(name), want) << name;
}

class NativeFilesTest : public ::testing::Test {
 protected:
  NativeFilesTest() {
    // Relative paths are resolved against the current directory, so PathsMustStayInTheRoot depends
    // on this being the root.
    environment_.current_directory = kRoot;
    tree_.AddDirectory(R"(C:\)");
    tree_.AddDirectory(R"(C:\Program Files)");
    tree_.AddDirectory(kRoot);
    tree_.AddFile(R"(C:\Program Files\Orvel\wireguard.dll)", "abc");
    tree_.AddDirectory(R"(C:\Program Files\Orvel\drivers)");
    tree_.AddFile(R"(C:\Program Files\Orvel\drivers\Big.sys)", std::string(1'000'000, 'a'));
    // An entry may hold several digests or none. The wrong one stands first for wireguard.dll, so
    // a check that tried only the first would fail; untrusted.dll has none, which must be refused
    // and not taken as nothing to compare.
    manifest_ = MakeNativeManifest({
        {"wireguard.dll",
         {"0000000000000000000000000000000000000000000000000000000000000000", kAbc}},
        {"drivers/Big.sys", {kMillionA}},
        {"wintun.dll", {kAbc}},  // listed, but not installed
        {"untrusted.dll", {}},
    });
  }
  // The ports point into the fixture. Each call gives a new object that holds no files yet.
  NativeFiles Files(std::string_view mode = "release") {
    return NativeFiles(Ports{&environment_, &tree_, &tree_}, mode);
  }

  platform::sim::SimProcessEnvironment environment_;
  platform::sim::SimFileTree tree_;
  nativeManifestMap manifest_;
};

TEST_F(NativeFilesTest, Sha256StreamsTheWholeFile) {
  NativeFiles files = Files();
  // The file was added as Big.sys; like Windows, the simulated tree finds names in any case.
  Result<std::string> big = files.sha256File(R"(C:\Program Files\Orvel\drivers\big.sys)");
  ASSERT_TRUE(big.ok()) << big.error().Message();
  EXPECT_EQ(*big, kMillionA);
  // Unlike verifyManifestHash, sha256File keeps nothing open, whether it succeeds or the read
  // fails as below.
  EXPECT_EQ(tree_.OpenFiles(), 0);

  tree_.FailRead(R"(C:\Program Files\Orvel\wireguard.dll)", Error::FromWindows(23));
  Result<std::string> failed = files.sha256File(R"(C:\Program Files\Orvel\wireguard.dll)");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().WindowsCode(), 23u);
  EXPECT_EQ(tree_.OpenFiles(), 0);
  // Windows error 2 is "file not found": the system's code comes through unchanged.
  EXPECT_EQ(files.sha256File(R"(C:\Program Files\Orvel\none.dll)").error().WindowsCode(), 2u);
}

TEST_F(NativeFilesTest, VerifyManifestHash) {
  // An upper-case trusted digest matches as well.
  tree_.AddFile(R"(C:\Program Files\Orvel\upper.dll)", "abc");
  std::string upper = kAbc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The map is filled directly here, so the key must already be in normalised form or the lookup
  // would miss it.
  manifest_["upper.dll"] = nativeManifestEntry{"upper.dll", {upper}};
  tree_.AddFile(R"(C:\Program Files\Orvel\untrusted.dll)", "abc");
  tree_.AddFile(R"(C:\Program Files\Orvel\drivers\Other.sys)", "abc");
  // The key is in small letters, but the entry keeps its own spelling, and that is what messages
  // show: drivers/Other.sys. The file holds "abc", so the digest of a million "a" cannot match.
  manifest_["drivers/other.sys"] = nativeManifestEntry{"drivers/Other.sys", {kMillionA}};

  // An empty message means the path passes. Any other text is compared as a prefix, because the
  // wintun.dll message goes on with the system's own words.
  const std::pair<const char*, const char*> cases[] = {
      {"wireguard.dll", ""},  // the second of two digests
      {"WIREGUARD.dll", ""},
      {R"(drivers\big.sys)", ""},
      {"upper.dll", ""},
      {"drivers/other.sys", "native file hash mismatch: drivers/Other.sys"},
      {"untrusted.dll", "native file has no trusted hash: untrusted.dll"},
      {"other.dll", "native path is not in manifest: other.dll"},
      {"../wireguard.dll", "native path escapes install dir: ../wireguard.dll"},
      {"wintun.dll", "native file is unavailable: wintun.dll: "},
  };
  NativeFiles files = Files();
  for (const auto& [path, message] : cases) {
    Status status = files.verifyManifestHash(kRoot, path, manifest_);
    if (*message == '\0') {
      EXPECT_TRUE(status.ok()) << path << ": " << status.error().Message();
    } else {
      ASSERT_FALSE(status.ok()) << path;
      EXPECT_EQ(status.error().Message().substr(0, std::string_view(message).size()), message);
    }
  }
  // The four files that passed stay open until released; the others are
  // closed.
  EXPECT_EQ(files.heldFiles(), 4u);
  EXPECT_EQ(tree_.OpenFiles(), 4);
  files.releaseHeldFiles();
  EXPECT_EQ(tree_.OpenFiles(), 0);
}

TEST_F(NativeFilesTest, MissingListedFileKeepsTheSystemsCause) {
  Status status = Files().verifyManifestHash(kRoot, "wintun.dll", manifest_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(),
            "native file is unavailable: wintun.dll: " + WindowsErrorText(2));
  // The code can still be found although the message has been wrapped in context, so callers can
  // tell a missing file from other failures.
  EXPECT_TRUE(HasWindowsCode(status.error(), 2));
}

TEST_F(NativeFilesTest, DebugModeSkipsTheContentButNotTheFile) {
  // This content would fail the hash in release mode, so a pass shows that it was not compared.
  tree_.AddFile(R"(C:\Program Files\Orvel\wireguard.dll)", "altered");
  NativeFiles debug = Files("debug");
  EXPECT_TRUE(debug.verifyManifestHash(kRoot, "wireguard.dll", manifest_).ok());
  EXPECT_EQ(tree_.BytesRead(), 0);
  EXPECT_FALSE(debug.verifyManifestHash(kRoot, "wintun.dll", manifest_).ok());
  // Only the exact word counts.
  EXPECT_FALSE(Files("Debug").verifyManifestHash(kRoot, "wireguard.dll", manifest_).ok());
}

TEST_F(NativeFilesTest, PathsMustStayInTheRoot) {
  NativeFiles files = Files();
  // Neither a nor b.dll exists in the tree, so the check judges the path and not the file.
  EXPECT_TRUE(files.ensurePathInRoot(kRoot, R"(C:\Program Files\Orvel\a\b.dll)").ok());
  // The root itself counts as inside, and letter case does not matter.
  EXPECT_TRUE(files.ensurePathInRoot(kRoot, R"(c:\program files\orvel)").ok());
  EXPECT_TRUE(files.ensurePathInRoot(kRoot, R"(drivers\x.sys)").ok());  // relative to the cwd
  // Orvel2 begins with the same letters as the root, so a plain prefix comparison would let it in;
  // whole path parts have to match.
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\Program Files\Orvel\..\x.dll)", R"(path escapes install dir: )"},
      {R"(C:\Program Files\Orvel2\x.dll)", R"(path escapes install dir: )"},
      {R"(..\x.dll)", R"(path escapes install dir: ..\x.dll)"},
  };
  for (const auto& [path, message] : cases) {
    Status status = files.ensurePathInRoot(kRoot, path);
    ASSERT_FALSE(status.ok()) << path;
    EXPECT_EQ(status.error().Message().substr(0, std::string_view(message).size()), message);
  }
  // Another drive cannot be made relative at all.
  EXPECT_FALSE(files.ensurePathInRoot(kRoot, R"(D:\Orvel\x.dll)").ok());
}

TEST_F(NativeFilesTest, AbsPathFollowsLinksToTheFile) {
  tree_.AddLink(R"(C:\Program Files\Orvel\wintun.dll)", R"(C:\Program Files\Orvel\wireguard.dll)",
                false);
  Result<std::string> path = Files().nativeAbsPath(kRoot, "WinTun.dll", manifest_);
  ASSERT_TRUE(path.ok()) << path.error().Message();
  // The result is the link's own path in the manifest's spelling, not the path of wireguard.dll
  // that it points to.
  EXPECT_EQ(*path, R"(C:\Program Files\Orvel\wintun.dll)");
  // Now the target does not exist, and the call fails although the link itself is there.
  tree_.AddLink(R"(C:\Program Files\Orvel\wintun.dll)", R"(C:\gone.dll)", false);
  EXPECT_FALSE(Files().nativeAbsPath(kRoot, "wintun.dll", manifest_).ok());
}

#ifdef ORVEL_STANDIN_NATIVE_DIR
// The table the build compiled in matches the stand-in files it wrote. (On
// Windows the real program checks it under Wine.)
TEST(CompiledManifest, ListsTheStandInLibraries) {
  const nativeManifestMap& manifest = NativeManifest();
  // Checked before the loop, so a library absent from the table is reported as such and not as a
  // failed verification.
  ASSERT_EQ(manifest.count("wireguard.dll"), 1u);
  ASSERT_EQ(manifest.count("wintun.dll"), 1u);
  // Release mode is needed here, since debug mode would accept the files without reading their
  // content.
  NativeFiles files(SystemPorts(), "release");
  for (const char* name : {"wireguard.dll", "wintun.dll"}) {
    Status status = files.verifyManifestHash(ORVEL_STANDIN_NATIVE_DIR, name, manifest);
    EXPECT_TRUE(status.ok()) << name << ": " << status.error().Message();
  }
}
#endif

}  // namespace
}  // namespace orvel::dll_security
