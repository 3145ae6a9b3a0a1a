// Plants a key into arbitrary configuration text and fails when any text
// the program writes about that configuration gives it away: the parser's
// error messages, the script lines of its four commands, and the
// configuration as `tunnelconf check` prints it without --show-secrets.
//
// Input: one byte choosing where the key goes and how it is written, 32
// bytes of key, two bytes of the place in the text, two bytes of a typo,
// then the text itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/logger.h"
#include "conf/parser.h"
#include "conf/resolve.h"
#include "conf/writer.h"
#include "platform/process/child_process.h"
#include "tunnel/script_hooks.h"

namespace {

// The oracle is not what is being explored: its comparisons stay out of
// the coverage the fuzzer steers by, which also keeps it fast.
#define ORACLE __attribute__((no_sanitize("coverage")))

// 22 characters of a base64 key carry 132 bits: fewer than 128 of its 256
// stay unknown. 21 may show.
constexpr size_t kTellingRun = 22;

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A typo turns one character into another of either base64 alphabet.
constexpr std::string_view kTypos =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_";

ORACLE std::string base64(const uint8_t* bytes) {
  std::string out;
  for (size_t i = 0; i < 32; i += 3) {
    const uint32_t chunk = static_cast<uint32_t>(bytes[i]) << 16 |
                           (i + 1 < 32 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < 32 ? bytes[i + 2] : 0);
    out += kStandard[chunk >> 18 & 63];
    out += kStandard[chunk >> 12 & 63];
    out += i + 1 < 32 ? kStandard[chunk >> 6 & 63] : '=';
    out += i + 2 < 32 ? kStandard[chunk & 63] : '=';
  }
  return out;  // 44 characters, the last one "="
}

// Lower case as far as it matters here: ASCII letters, and the two other
// letters whose lower case is an ASCII one (KELVIN SIGN and the dotted
// capital I), so a key spelt in either is still found.
ORACLE std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 3) == "\u212A") {
      out += 'k';
      i += 2;
    } else if (text.substr(i, 2) == "\u0130") {
      out += 'i';
      i += 1;
    } else if (c != 0) {  // a UTF-16 text's zero bytes do not hide a key
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Whether `text` holds `run` consecutive characters of `key`, in any
// letter case.
ORACLE bool tells(std::string_view text, std::string_view key, size_t run = kTellingRun) {
  const std::string haystack = folded(text);
  const std::string needle = folded(key);
  for (size_t i = 0; i + run <= needle.size(); ++i) {
    if (memmem(haystack.data(), haystack.size(), needle.data() + i, run)) return true;
  }
  return false;
}

// Unicode white space, as a configuration line is trimmed.
ORACLE size_t spaceAt(std::string_view s, size_t i) {
  static constexpr std::string_view kSpaces[] = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (std::string_view space : kSpaces) {
    if (s.substr(i, space.size()) == space) return space.size();
  }
  return 0;
}

ORACLE std::string_view trimmed(std::string_view s) {
  for (size_t n; !s.empty() && (n = spaceAt(s, 0)) > 0;) s.remove_prefix(n);
  bool cut = true;
  while (cut && !s.empty()) {
    cut = false;
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (spaceAt(s, s.size() - n) == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
    }
  }
  return s;
}

// Whether the key at `at` in `text` is exactly the value of a PublicKey
// line: the one place a key may be shown whole. (The key itself holds no
// zero byte.)
ORACLE bool isPublicKeyValue(std::string_view text, size_t at, size_t length) {
  const size_t begin =
      text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  // Read as the rule reads it: without the zero bytes of UTF-16 text.
  std::string kept;
  for (char c : text.substr(begin, end - begin)) {
    if (c != '\0') kept += c;
  }
  std::string_view line = kept;
  line = line.substr(0, line.find('#'));
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  // Padding aside: an "=" after a key planted without one is the text's.
  auto unpadded = [](std::string_view s) { return s.substr(0, s.find_last_not_of('=') + 1); };
  return folded(trimmed(line.substr(0, equals))) == "publickey" &&
         unpadded(trimmed(line.substr(equals + 1))) == unpadded(text.substr(at, length));
}

// The lines the key may stand on. "@" is where it goes.
constexpr std::string_view kPlaces[] = {
    "\nPrivateKey = @\n",
    "\nPresharedKey = @\n",
    "\nPublicKey = @\n",
    "\nPrivate Key = @\n",
    "\nDNS = 1.1.1.1, @\n",
    "\nEndpoint = @:51820\n",
    "\nAddress = @\n",
    "\nMTU = @\n",
    "\nTable = @\n",
    "\nAllowedIPs = @\n",
    "\nPostUp = wg set %i private-key <(echo @)\n",
    "\nPreDown = echo @\n",
    "\n@ = 1\n",
    "\n# @\n",
    "\n[@]\n",
    "\n[Peer @]\n",
    "@",  // inside whatever line stands there
};

// Child processes that cannot start: the hook logs its "Executing" line
// and stops at the first call.
class NoChildProcesses final : public orvel::platform::ChildProcessApi {
 public:
  orvel::Result<std::string> GetSystemDirectory() override { return refused(); }
  orvel::Result<orvel::platform::NativeHandle> OpenNulDevice() override { return refused(); }
  orvel::Result<orvel::platform::PipeEnds> CreatePipe() override { return refused(); }
  orvel::Result<std::vector<std::string>> GetEnvironmentStrings() override { return refused(); }
  orvel::Result<orvel::platform::NativeHandle> CreateProcess(
      const orvel::platform::ChildProcessStart&) override {
    return refused();
  }
  orvel::Result<size_t> ReadFile(orvel::platform::NativeHandle, std::span<char>) override {
    return refused();
  }
  void CancelIo(orvel::platform::NativeHandle) override {}
  orvel::Status WaitForProcess(orvel::platform::NativeHandle) override { return refused(); }
  orvel::Result<uint32_t> GetExitCodeProcess(orvel::platform::NativeHandle) override {
    return refused();
  }
  void CloseHandle(orvel::platform::NativeHandle) override {}

 private:
  static orvel::Error refused() {
    return orvel::Error::FromWindows(orvel::platform::kErrorNotSupported);
  }
};

// Everything the program writes about the text.
std::vector<std::string> textsAbout(std::string_view text) {
  std::vector<std::string> texts;
  orvel::ProcessLogger::Get().SetOutput(
      [&texts](std::string_view line) { texts.emplace_back(line); });
  auto config = orvel::conf::FromWgQuickWithUnknownEncoding(text, "fuzz");
  if (!config.ok()) {
    texts.push_back(config.error().Message());
  } else {
    orvel::conf::DeduplicateNetworkEntries(*config);
    texts.push_back(orvel::conf::ToWgQuickWithSecretsHidden(*config));
    NoChildProcesses processes;
    for (bool allowed : {false, true}) {
      orvel::tunnel::ScriptEnvironment env;
      env.processes = &processes;
      env.AdminBool = [allowed](std::string_view) { return allowed; };
      const auto& iface = config->Interface;
      for (const std::string* command :
           {&iface.PreUp, &iface.PostUp, &iface.PreDown, &iface.PostDown}) {
        (void)orvel::tunnel::runScriptCommand(*command, config->Name, env);
      }
    }
  }
  orvel::ProcessLogger::Get().SetOutput(nullptr);
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 1 + 32 + 2 + 2;
  if (size < kHead) return 0;
  const uint8_t how = data[0];
  const uint8_t* key_bytes = data + 1;
  // An all-zero key is no key: the model reads it as absent.
  if (std::all_of(key_bytes, key_bytes + 32, [](uint8_t b) { return b == 0; })) return 0;
  const size_t offset = static_cast<size_t>(data[33]) << 8 | data[34];
  const uint8_t typo_at = data[35];
  const uint8_t typo_to = data[36];
  std::string text(reinterpret_cast<const char*>(data + kHead), size - kHead);

  std::string key = base64(key_bytes);
  if (how & 0x80) key.pop_back();  // without its padding
  if (how & 0x40) {
    const size_t at = typo_at % 43;
    char typed = kTypos[typo_to % kTypos.size()];
    if (typed == key[at]) typed = kTypos[(typo_to + 1) % kTypos.size()];
    key[at] = typed;
  }
  // A text that already holds a piece of the key says nothing of the rule.
  // A quoted text's escapes can stand right before a piece of the text and
  // match the key too ("\x9a" gives an "a", "\U0010fffd" nine letters), so
  // a piece of 13 letters is enough to say nothing.
  if (tells(text, key, kTellingRun - 9)) return 0;

  const std::string_view place = kPlaces[(how & 0x3F) % std::size(kPlaces)];
  const size_t marker = place.find('@');
  const std::string planted =
      std::string(place.substr(0, marker)) + key + std::string(place.substr(marker + 1));
  // A line of its own goes in at a line's end, so it does not cut the line
  // that stands there in two.
  size_t at = std::min(offset, text.size());
  if (place.front() == '\n') at = std::min(text.find('\n', at), text.size());
  text.insert(at, planted);
  const size_t key_at = at + marker;

  if (isPublicKeyValue(text, key_at, key.size())) return 0;
  for (const std::string& written : textsAbout(text)) {
    if (tells(written, key)) {
      std::fprintf(stderr, "key %s shows in:\n%s\n", key.c_str(), written.c_str());
      __builtin_trap();
    }
  }
  return 0;
}
