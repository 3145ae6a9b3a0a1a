// The reader of the WireGuard configuration text: an [Interface] section and
// any number of [Peer] sections of "Key = Value" lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "conf/config.h"
#include "conf/parse_error.h"

namespace orvel::conf {

// Parses `text` as the configuration of the tunnel `name`. Syntax faults
// are ParseErrors (kind kParseError); a number that is not a decimal
// integer fails with the number conversion's own error.
Result<Config> FromWgQuick(std::string_view text, std::string_view name);

// The same for raw file content of unknown encoding: the content as it is,
// then UTF-8 (ill-formed bytes replaced), UTF-16 by its byte-order mark
// (big-endian without one), UTF-16 big-endian and UTF-16 little-endian.
// The first successful parse wins; when all fail, the error of the raw
// content is returned.
Result<Config> FromWgQuickWithUnknownEncoding(std::string_view text, std::string_view name);

// The pieces of the parser, each with the faults of its value syntax. A
// fault quotes its value as a value of `key` (conf/quoted_text.h).
Result<std::vector<std::string>> splitList(std::string_view key, std::string_view value);
Result<uint16_t> parsePort(std::string_view key, std::string_view value);
Result<conf::Endpoint> parseEndpoint(std::string_view value);
// A fault of the private or the preshared key carries an empty offender.
Result<Key> parseKeyBase64(std::string_view key, std::string_view value);
Result<IPPrefix> parseIPCidr(std::string_view key, std::string_view value);
Result<uint16_t> parseMTU(std::string_view value);
Result<uint16_t> parsePersistentKeepalive(std::string_view value);
Result<bool> parseTableOff(std::string_view value);

}  // namespace orvel::conf
