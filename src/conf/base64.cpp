#include "conf/base64.h"

#include <array>

#include "base/format.h"

namespace orvel::conf {
namespace {

constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeMap() {
  std::array<uint8_t, 256> map{};
  for (auto& v : map) v = kInvalid;
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    map[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return map;
}

constexpr std::array<uint8_t, 256> kDecodeMap = makeDecodeMap();

Error corrupt(size_t position) {
  return Error(Sprintf("illegal base64 data at input byte %d", position));
}

bool isNewline(char c) { return c == '\n' || c == '\r'; }

}  // namespace

// Quantum by quantum: four symbols give three bytes; padding may only end
// the text; line breaks are skipped, as the decoders of RFC 2045 text do.
Result<std::vector<uint8_t>> decodeBase64(std::string_view src) {
  std::vector<uint8_t> out;
  out.reserve(src.size() / 4 * 3);
  size_t si = 0;
  while (si < src.size()) {
    uint8_t dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    bool end = false;
    for (size_t j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;  // only line breaks were left
        return corrupt(si - j);  // padding is required
      }
      const char in = src[si++];
      const uint8_t value = kDecodeMap[static_cast<unsigned char>(in)];
      if (value != kInvalid) {
        dbuf[j] = value;
        continue;
      }
      if (isNewline(in)) {
        --j;
        continue;
      }
      if (in != '=') return corrupt(si - 1);
      // Padding ends the text.
      if (j < 2) return corrupt(si - 1);
      if (j == 2) {
        // "==" is needed; the first "=" is already read.
        while (si < src.size() && isNewline(src[si])) ++si;
        if (si == src.size()) return corrupt(src.size());
        if (src[si] != '=') return corrupt(si - 1);
        ++si;
      }
      while (si < src.size() && isNewline(src[si])) ++si;
      if (si < src.size()) return corrupt(si);  // something after the padding
      dlen = j;
      end = true;
      break;
    }
    const uint32_t v = dbuf[0] << 18 | dbuf[1] << 12 | dbuf[2] << 6 | dbuf[3];
    const uint8_t bytes[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v)};
    for (size_t k = 0; k + 1 < dlen; ++k) out.push_back(bytes[k]);
    if (end) break;
  }
  return out;
}

}  // namespace orvel::conf
