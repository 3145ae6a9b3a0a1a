// Installation-directory verification figures: a generated tree of 20
// native files (200 MB in all) beside a few other files, verified the way
// the tunnel process does at start (walk, link checks, manifest lookup,
// SHA-256 of every native file), against `openssl dgst -sha256` over the
// same files in the same run. Both read from the page cache; each is run
// several times and the best run counts.
//
//   install_dir_bench [DIRECTORY]   (default: a fresh temporary directory)
//
// Every entry is opened once and checked and hashed through that handle, as
// on Windows. Linux files carry no Windows security descriptors, so the
// per-entry check here is the reparse-point check alone; reading a descriptor is one small
// call per entry on Windows and does not touch file contents.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "internal/platform/pc/dll_security/install_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvel::dll_security::InstallDir;
using orvel::dll_security::nativeManifestEntry;
using orvel::dll_security::nativeManifestMap;

constexpr int kNativeFiles = 20;
constexpr size_t kTotalBytes = 200u * 1000 * 1000;
constexpr int kRuns = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes the tree; returns the native files' paths relative to `root`.
std::vector<std::string> MakeTree(const fs::path& root) {
  std::mt19937_64 random(20261216);
  std::vector<std::string> natives;
  fs::create_directories(root / "drivers" / "amd64");
  fs::create_directories(root / "plugins");
  std::vector<char> block(kTotalBytes / kNativeFiles);
  for (int i = 0; i < kNativeFiles; ++i) {
    const char* folder = i < 8 ? "" : i < 14 ? "drivers/amd64/" : "plugins/";
    const char* extension = i % 5 == 4 ? ".sys" : ".dll";
    const std::string relative = std::string(folder) + "native" + std::to_string(i) + extension;
    for (size_t j = 0; j < block.size(); j += 8) {
      const uint64_t value = random();
      std::memcpy(block.data() + j, &value, std::min<size_t>(8, block.size() - j));
    }
    std::ofstream(root / relative, std::ios::binary).write(block.data(), block.size());
    natives.push_back(relative);
  }
  std::ofstream(root / "Orvel_Tunnel.conf") << "[Interface]\n";
  std::ofstream(root / "readme.txt") << "text\n";
  return natives;
}

// Runs openssl over the files; returns the digests by relative path, empty
// when openssl fails.
std::map<std::string, std::string> OpensslDigests(const fs::path& root,
                                                  const std::vector<std::string>& files) {
  std::string command = "cd '" + root.string() + "' && openssl dgst -sha256 -r";
  for (const std::string& f : files) command += " '" + f + "'";
  std::map<std::string, std::string> digests;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return digests;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "<digest> *<file>"
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t blank = text.find(' ');
    if (blank == std::string::npos || blank + 2 > text.size()) continue;
    digests[text.substr(blank + 2)] = text.substr(0, blank);
  }
  if (pclose(pipe) != 0) digests.clear();
  return digests;
}

}  // namespace

int main(int argc, char** argv) {
  const bool own_directory = argc < 2;
  const fs::path root = own_directory ? fs::temp_directory_path() /
                                            ("orvel_install_bench_" + std::to_string(getpid()))
                                      : fs::path(argv[1]);
  fs::remove_all(root);
  const std::vector<std::string> natives = MakeTree(root);

  std::map<std::string, std::string> digests;
  Clock::duration openssl_best = Clock::duration::max();
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    digests = OpensslDigests(root, natives);
    openssl_best = std::min(openssl_best, Clock::now() - start);
  }
  if (digests.size() != natives.size()) {
    std::fprintf(stderr, "openssl dgst -sha256 failed or is missing\n");
    return 1;
  }

  std::vector<nativeManifestEntry> rows;
  for (const std::string& relative : natives) rows.push_back({relative, {digests[relative]}});
  const nativeManifestMap manifest = orvel::dll_security::MakeNativeManifest(rows);
  InstallDir install_dir(orvel::dll_security::SystemPorts(), orvel::platform::SystemDllLoadPolicy(),
                         "release");
  Clock::duration verify_best = Clock::duration::max();
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    orvel::Status status = install_dir.verifyInstallDir(
        root.string(), manifest,
        [&](std::string_view path, const orvel::platform::DirectoryEntry* entry,
            orvel::platform::EntryHandle& handle) {
          return install_dir.verifyNoReparsePoint(path, entry, handle);
        });
    verify_best = std::min(verify_best, Clock::now() - start);
    if (!status.ok()) {
      std::fprintf(stderr, "verification failed: %s\n", status.error().Message().c_str());
      return 1;
    }
  }

  const double megabytes = static_cast<double>(kTotalBytes) / 1e6;
  const double verify_rate = megabytes / Seconds(verify_best);
  const double openssl_rate = megabytes / Seconds(openssl_best);
  std::printf("tree: %d native files, %.0f MB, plus 2 other files (best of %d runs)\n",
              kNativeFiles, megabytes, kRuns);
  std::printf("verifyInstallDir:       %7.1f ms  %7.1f MB/s\n", Seconds(verify_best) * 1e3,
              verify_rate);
  std::printf("openssl dgst -sha256:   %7.1f ms  %7.1f MB/s\n", Seconds(openssl_best) * 1e3,
              openssl_rate);
  std::printf("throughput ratio (verify / openssl): %.2fx\n", verify_rate / openssl_rate);
  if (own_directory) fs::remove_all(root);
  return 0;
}
