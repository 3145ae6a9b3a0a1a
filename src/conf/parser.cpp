/*
 * Parses the text of a tunnel configuration into a Config and stops at the first fault.
 * FromWgQuick feeds lines to parseLine, which tracks the open section in ParseState and hands each
 * key to interfaceKey or peerKey; these call the value parsers. A peer is collected in ParseState
 * and joins the configuration only when the next section header or the end of the text closes it.
 * Required keys are checked after the last line. FromWgQuickWithUnknownEncoding repeats the whole
 * parse under several decodings until one succeeds.
 */
#include "conf/parser.h"

#include "base/utf.h"
#include "conf/base64.h"
#include "conf/number.h"
#include "conf/text.h"
#include "conf/tunnel_name.h"
#include "l18n/l18n.h"

namespace orvel::conf {
namespace {

// `why` is used as a format string, so it must be a fixed message and never text from the
// configuration; that belongs in `offender`.
Error parseError(std::string_view why, std::string_view offender, const TextPlace& place) {
  return ParseError{l18n::Sprintf(why), std::string(offender), place}.ToError();
}

enum class Section { kNone, kInterface, kPeer };

// The parse in progress: the configuration, and the peer whose section is
// open.
struct ParseState {
  Config config;
  Section section = Section::kNone;
  bool peer_open = false;
  Peer peer;
  bool private_key_seen = false;

  // Has to run before a new section opens and once after the last line, otherwise the collected
  // peer would be lost or mixed with the next one. It does nothing when no peer is open.
  void maybeAddPeer() {
    if (!peer_open) return;
    config.Peers.push_back(std::move(peer));
    // A moved-from peer has unspecified contents, so the next section needs a fresh one with
    // default values.
    peer = Peer();
    peer_open = false;
  }
};

// Appends rather than replaces, so repeated lines of the same key add up and duplicates are kept.
// On failure, `out` keeps the elements added so far; the callers then abandon the parse.
Status appendPrefixes(std::string_view key, std::string_view value, std::vector<IPPrefix>& out) {
  auto list = splitList(key, value);
  if (!list.ok()) return std::move(list).error();
  // Exact room for the usual single line; later lines grow it geometrically.
  if (out.empty()) out.reserve(list->size());
  for (const std::string& element : *list) {
    auto prefix = parseIPCidr(key, element);
    if (!prefix.ok()) return std::move(prefix).error();
    out.push_back(*prefix);
  }
  return Ok();
}

// Expects `key` in lower case already. A repeated single-value key overwrites the earlier value,
// whereas address and dns accumulate, also across several [Interface] sections.
Status interfaceKey(ParseState& s, const std::string& key, std::string_view value) {
  conf::Interface& iface = s.config.Interface;
  if (key == "privatekey") {
    auto k = parseKeyBase64(key, value);
    if (!k.ok()) return std::move(k).error();
    iface.PrivateKey = *k;
    // Records that the key was given; FromWgQuick tests this flag once all lines are read.
    s.private_key_seen = true;
  } else if (key == "listenport") {
    auto port = parsePort(key, value);
    if (!port.ok()) return std::move(port).error();
    iface.ListenPort = *port;
  } else if (key == "mtu") {
    auto mtu = parseMTU(value);
    if (!mtu.ok()) return std::move(mtu).error();
    iface.MTU = *mtu;
  } else if (key == "address") {
    return appendPrefixes(key, value, iface.Addresses);
  } else if (key == "dns") {
    auto list = splitList(key, value);
    if (!list.ok()) return std::move(list).error();
    for (std::string& entry : *list) {
      // Anything that is not an address is a search domain.
      if (auto address = IPAddress::Parse(entry)) {
        iface.DNS.push_back(*address);
      } else {
        iface.DNSSearch.push_back(std::move(entry));
      }
    }
  } else if (key == "preup") {
    iface.PreUp = value;
  } else if (key == "postup") {
    iface.PostUp = value;
  } else if (key == "predown") {
    iface.PreDown = value;
  } else if (key == "postdown") {
    iface.PostDown = value;
  } else if (key == "table") {
    auto off = parseTableOff(value);
    if (!off.ok()) return std::move(off).error();
    iface.TableOff = *off;
  } else {
    return parseError("Invalid key for [Interface] section", key, TextPlace::Name());
  }
  return Ok();
}

// Fills the pending peer, which is not yet part of config.Peers. Repeated allowedips lines
// accumulate; for the other keys the last line wins.
Status peerKey(ParseState& s, const std::string& key, std::string_view value) {
  Peer& peer = s.peer;
  if (key == "publickey") {
    auto k = parseKeyBase64(key, value);
    if (!k.ok()) return std::move(k).error();
    peer.PublicKey = *k;
  } else if (key == "presharedkey") {
    auto k = parseKeyBase64(key, value);
    if (!k.ok()) return std::move(k).error();
    peer.PresharedKey = *k;
  } else if (key == "allowedips") {
    return appendPrefixes(key, value, peer.AllowedIPs);
  } else if (key == "endpoint") {
    auto endpoint = parseEndpoint(value);
    if (!endpoint.ok()) return std::move(endpoint).error();
    peer.Endpoint = std::move(*endpoint);
  } else if (key == "persistentkeepalive") {
    auto keepalive = parsePersistentKeepalive(value);
    if (!keepalive.ok()) return std::move(keepalive).error();
    peer.PersistentKeepalive = *keepalive;
  } else {
    return parseError("Invalid key for [Peer] section", key, TextPlace::Name());
  }
  return Ok();
}

Status parseLine(ParseState& s, std::string_view raw) {
  // The comment is cut before anything else is looked at, so no value can contain "#": `PostUp =
  // echo a#b` yields the command `echo a`.
  const size_t hash = raw.find('#');
  if (hash != std::string_view::npos) raw = raw.substr(0, hash);
  const std::string_view line = trimSpace(raw);
  // Blank and comment-only lines are accepted anywhere, even before the first section.
  if (line.empty()) return Ok();
  // Only a line that starts with "[" can lower-case to a header; no other
  // character lower-cases to "[".
  const std::string lower = line.front() == '[' ? toLower(line) : std::string();
  if (lower == "[interface]") {
    s.maybeAddPeer();
    s.section = Section::kInterface;
    return Ok();
  }
  if (lower == "[peer]") {
    s.maybeAddPeer();
    // The header alone opens a peer. A section without keys therefore still yields a peer, which
    // later fails the public key check.
    s.peer_open = true;
    s.section = Section::kPeer;
    return Ok();
  }
  if (s.section == Section::kNone) {
    return parseError("Line must occur in a section", line, TextPlace::LineOutsideSection());
  }
  // Splits at the first equals sign, so later ones, such as base64 padding, stay in the value.
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return parseError("Config key is missing an equals separator", line,
                      TextPlace::LineInSection());
  }
  // Only the key is lower-cased; the value keeps its case, which base64 and commands depend on.
  const std::string key = toLower(trimSpace(line.substr(0, equals)));
  const std::string_view value = trimSpace(line.substr(equals + 1));
  if (value.empty()) return parseError("Key must have a value", line, TextPlace::LineInSection());
  if (s.section == Section::kInterface) return interfaceKey(s, key, value);
  return peerKey(s, key, value);
}

// UTF-16 of either byte order to UTF-8; a lone trailing byte and unpaired
// surrogates become U+FFFD.
std::string decodeUtf16(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(big_endian ? bytes[i] : bytes[i + 1]);
    const auto lo = static_cast<unsigned char>(big_endian ? bytes[i + 1] : bytes[i]);
    // The little-endian bytes 5B 00 give hi = 00 and lo = 5B, hence U+005B, "[".
    units.push_back(static_cast<char16_t>(hi << 8 | lo));
  }
  std::string out = Utf16ToUtf8(units);
  // With an odd length such as 5, the loop ends at i = 4 and leaves one byte over.
  if (i < bytes.size()) AppendUtf8(out, kRuneError);
  return out;
}

std::string decodeUtf8Replacing(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    DecodedRune d = DecodeUtf8(bytes);
    // The size tells an undecodable byte from a U+FFFD really present in the text, which takes
    // three bytes and is copied as it is.
    if (d.rune == kRuneError && d.size == 1) {
      AppendUtf8(out, kRuneError);
    } else {
      out.append(bytes.substr(0, d.size));
    }
    bytes.remove_prefix(d.size);
  }
  return out;
}

// A byte order mark selects the order and is removed, since it would otherwise stand before the
// first header and keep it from being recognised. Without a mark the text is read as big-endian.
std::string decodeUtf16WithBom(std::string_view bytes) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFE && b1 == 0xFF) return decodeUtf16(bytes.substr(2), true);
    if (b0 == 0xFF && b1 == 0xFE) return decodeUtf16(bytes.substr(2), false);
  }
  return decodeUtf16(bytes, true);
}

}  // namespace

// Splits at commas and trims each element, so "a, b" gives "a" and "b". An empty element is an
// error wherever it stands, which also refuses an empty value and a leading or trailing comma; a
// successful result thus has at least one element.
Result<std::vector<std::string>> splitList(std::string_view key, std::string_view value) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const std::string_view element = trimSpace(value.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (element.empty()) return parseError("Two commas in a row", value, TextPlace::ValueOf(key));
    out.emplace_back(element);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Text that is not a number fails with atoi's own error kind, while a number outside 0 to 65535
// fails as a parse error. Port 0 is accepted.
Result<uint16_t> parsePort(std::string_view key, std::string_view value) {
  auto n = atoi(value, TextPlace::ValueOf(key));
  if (!n.ok()) return std::move(n).error();
  if (*n < 0 || *n > 65535) return parseError("Invalid port", value, TextPlace::ValueOf(key));
  return static_cast<uint16_t>(*n);
}

Result<conf::Endpoint> parseEndpoint(std::string_view value) {
  const TextPlace place = TextPlace::ValueOf("endpoint");
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:51820"
  // splits into "[::1]" and "51820".
  const size_t colon = value.rfind(':');
  if (colon == std::string_view::npos)
    return parseError("Missing port from endpoint", value, place);
  std::string_view host = value.substr(0, colon);
  const std::string_view port_text = value.substr(colon + 1);
  if (host.empty()) return parseError("Invalid endpoint host", "", place);
  auto port = parsePort("endpoint", port_text);
  if (!port.ok()) return std::move(port).error();
  // An unbracketed "::1:51820" leaves the host "::1", whose inner colon sends it to the check
  // below, where it is refused for lacking brackets.
  const bool colon_inside = host.find(':', 1) != std::string_view::npos;
  if (host.front() == '[' || host.back() == ']' || colon_inside) {
    // Only a bracketed IPv6 literal may hold colons.
    bool ok = host.size() > 3 && host.front() == '[' && host.back() == ']' && colon_inside;
    if (ok) {
      // `end` is the index just past the address, either the closing bracket or the zone's "%". In
      // "[fe80::1%3]" the percent sign is at 8, so the 7 characters "fe80::1" are parsed. The zone
      // itself is not checked here.
      size_t end = host.size() - 1;
      const size_t percent = host.rfind('%');
      if (percent != std::string_view::npos && percent > 1) end = percent;
      auto address = IPAddress::Parse(host.substr(1, end - 1));
      ok = address.has_value() && address->Is6();
    }
    if (!ok) return parseError("Brackets must contain an IPv6 address", host, place);
    // Drops the brackets but keeps a zone, giving "fe80::1%3". Endpoint::String puts brackets back
    // around hosts with a colon.
    host = host.substr(1, host.size() - 2);
  }
  return conf::Endpoint{std::string(host), *port};
}

Result<Key> parseKeyBase64(std::string_view key, std::string_view value) {
  // The two secret keys' faults name no offender at all.
  const std::string lower = toLower(key);
  // The comparison uses a lower-cased copy, so callers may pass the key name in any case.
  const bool secret = lower == "privatekey" || lower == "presharedkey";
  const std::string offender = secret ? std::string() : std::string(value);
  auto bytes = decodeBase64(value);
  if (!bytes.ok()) {
    return ParseError{l18n::Sprintf("Invalid key: %v", bytes.error()), offender,
                      TextPlace::ValueOf(key)}
        .ToError();
  }
  // The copy below reads exactly kKeyLength bytes, so the length must be settled first.
  if (bytes->size() != kKeyLength) {
    return parseError("Keys must decode to exactly 32 bytes", offender, TextPlace::ValueOf(key));
  }
  Key decoded;
  for (size_t i = 0; i < kKeyLength; ++i) decoded.bytes[i] = (*bytes)[i];
  return decoded;
}

Result<IPPrefix> parseIPCidr(std::string_view key, std::string_view value) {
  if (auto prefix = IPPrefix::Parse(value)) return *prefix;
  auto address = IPAddress::Parse(value);
  if (!address) return parseError("Invalid IP address: ", value, TextPlace::ValueOf(key));
  return IPPrefix(*address, address->BitLength());
}

Result<uint16_t> parseMTU(std::string_view value) {
  const TextPlace place = TextPlace::ValueOf("mtu");
  auto n = atoi(value, place);
  if (!n.ok()) return std::move(n).error();
  // Both bounds are themselves allowed.
  if (*n < 576 || *n > 65535) return parseError("Invalid MTU", value, place);
  return static_cast<uint16_t>(*n);
}

Result<uint16_t> parsePersistentKeepalive(std::string_view value) {
  // "off" and "0" give the same result. The match is case-sensitive, so "Off" goes on to atoi and
  // fails.
  if (value == "off") return uint16_t{0};
  const TextPlace place = TextPlace::ValueOf("persistentkeepalive");
  auto n = atoi(value, place);
  if (!n.ok()) return std::move(n).error();
  if (*n < 0 || *n > 65535) return parseError("Invalid persistent keepalive", value, place);
  return static_cast<uint16_t>(*n);
}

// True only for the exact word "off". A table number is checked to fit 32 bits, but its value is
// discarded, so "1234" and "auto" both give false.
Result<bool> parseTableOff(std::string_view value) {
  if (value == "off") return true;
  if (value == "auto" || value == "main") return false;
  auto n = parseUint32(value, TextPlace::ValueOf("table"));
  if (!n.ok()) return std::move(n).error();
  return false;
}

// The name is checked before any line is read. Sections may come in any order and repeat, which is
// why missing keys can be detected only after the whole text is parsed.
Result<Config> FromWgQuick(std::string_view text, std::string_view name) {
  if (!TunnelNameIsValid(name)) {
    return parseError("Tunnel name is not valid", name, TextPlace::Name());
  }
  ParseState s;
  s.config.Name = std::string(name);
  size_t start = 0;
  // `<=` lets the loop handle the empty piece after a final newline, and empty text. When no
  // newline is left, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) newline = text.size();
    Status status = parseLine(s, text.substr(start, newline - start));
    if (!status.ok()) return std::move(status).error();
    start = newline + 1;
  }
  // No header follows the last peer, so it is closed here, before the checks that walk
  // config.Peers.
  s.maybeAddPeer();
  if (!s.private_key_seen) {
    return parseError("An interface must have a private key", l18n::Sprintf("[none specified]"),
                      TextPlace::Name());
  }
  for (const Peer& peer : s.config.Peers) {
    // A zero key is the default of a fresh peer, so this catches a section without a publickey
    // line.
    if (peer.PublicKey.IsZero()) {
      return parseError("All peers must have public keys", l18n::Sprintf("[none specified]"),
                        TextPlace::Name());
    }
  }
  // The explicit move is needed because a member of a local variable is not moved implicitly on
  // return.
  return std::move(s.config);
}

// Tries the bytes as given, then each decoding in turn, and returns the first configuration that
// parses. A wrong decoding is recognised only by its parse failing, so the order of the decoders
// decides when more than one would succeed.
Result<Config> FromWgQuickWithUnknownEncoding(std::string_view text, std::string_view name) {
  auto first = FromWgQuick(text, name);
  if (first.ok()) return first;
  using Decoder = std::string (*)(std::string_view);
  const Decoder decoders[] = {
      decodeUtf8Replacing,
      decodeUtf16WithBom,
      [](std::string_view b) { return decodeUtf16(b, true); },
      [](std::string_view b) { return decodeUtf16(b, false); },
  };
  for (Decoder decode : decoders) {
    // The decoded text is a temporary that ends with this statement, so a Config must own its
    // strings and not keep views into `text`.
    auto config = FromWgQuick(decode(text), name);
    if (config.ok()) return config;
  }
  // When all attempts fail, the error reported is that of the undecoded text, not one caused by a
  // guessed encoding.
  return first;
}

}  // namespace orvel::conf
