/*
 * Turns the text form into a StartingNetwork and back. Reading cuts the text into lines and feeds
 * them in order to one networkReader, which keeps the network built so far and treats its last
 * interface as the one being described. The first error ends the reading and carries a line
 * number. Addresses and routes wait in a pending list until their interface ends, at the next
 * interface line or at End(), and are then checked against its ipv4 and ipv6 lines. Writing walks
 * the value once, putting lines in an order the reader accepts.
 */
#include "simulation/starting_network_text.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "base/format.h"

namespace orvel::simulation {
namespace {

// A word the text form uses in place of a number. The lookups below take tables of exactly two
// entries, so a third name means changing their signatures too.
struct namedNumber {
  const char* name;
  uint32_t value;
};

constexpr namedNumber kTypes[] = {{"ethernet", kIfTypeEthernet}, {"wifi", kIfTypeWifi}};
constexpr namedNumber kStatuses[] = {{"up", platform::kIfOperStatusUp},
                                     {"down", platform::sim::kIfOperStatusDown}};

// A value without a name comes out in decimal, which nameOrNumberOf reads back: type 6 is written
// as ethernet, type 24 as 24.
std::string nameOrNumber(const namedNumber (&names)[2], uint32_t value) {
  for (const namedNumber& n : names) {
    if (n.value == value) return n.name;
  }
  return std::to_string(value);
}

// Takes digits alone: a sign, a blank or a 0x prefix fails, as does empty text. `max` must be at
// least base - 1, or the subtraction in the overflow test would wrap. Twenty characters are enough
// for the largest 64-bit decimal number; longer text fails even when it is mostly leading zeros.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max, int base = 10) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    // Tests before multiplying, so `value` cannot wrap. With max 4294967295 and value 429496729, a
    // digit 5 passes, since (max - 5) / 10 is 429496729, while a digit 6 gives 429496728 and
    // fails. The digit test comes first because 99 marks a character that is no digit.
    if (digit >= base || value > (max - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<uint32_t> parseNumber32(std::string_view text) {
  auto n = parseNumber(text, UINT32_MAX);
  if (!n) return std::nullopt;
  return static_cast<uint32_t>(*n);
}

// Names match in lower case exactly. A number is accepted even where a name exists, so "type 6"
// and "type ethernet" read as the same value.
std::optional<uint32_t> nameOrNumberOf(const namedNumber (&names)[2], std::string_view text) {
  for (const namedNumber& n : names) {
    if (text == n.name) return n.value;
  }
  return parseNumber32(text);
}

std::optional<bool> parseYesNo(std::string_view text) {
  if (text == "yes") return true;
  if (text == "no") return false;
  return std::nullopt;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; the first three fields lie
// little-endian in memory.
std::string guidText(const platform::InterfaceGuid& g) {
  const auto& b = g.bytes;
  // 38 characters of text and the terminating NUL.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

// The inverse of guidText, except that it also takes lower-case digits, which are then written
// back in upper case.
std::optional<platform::InterfaceGuid> parseGuid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string hex;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // Positions count the opening brace as 0, so the dashes follow 8, 4, 4 and 4 digits. A dash
    // elsewhere fails as much as a missing one, which leaves exactly 32 characters in `hex` for
    // the 16 pairs below.
    const bool dash_place = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash_place != (text[i] == '-')) return std::nullopt;
    if (!dash_place) hex += text[i];
  }
  // Memory order of each byte's position in the text.
  constexpr size_t kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  platform::InterfaceGuid guid;
  for (size_t i = 0; i < 16; ++i) {
    const auto byte = parseNumber(std::string_view(hex).substr(2 * i, 2), 255, 16);
    if (!byte) return std::nullopt;
    // For text starting {01020304-, the pair "01" goes to bytes[3] and "04" to bytes[0], where
    // guidText looks for them.
    guid.bytes[kOrder[i]] = static_cast<uint8_t>(*byte);
  }
  return guid;
}

// Escapes the two characters that aliasOf treats specially inside quotes. Both functions must
// agree on this set for an alias to survive writing and reading.
std::string quotedAlias(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The alias of an interface line: a quoted text with \" and \\, or the rest
// of the line as it stands.
std::optional<std::string> aliasOf(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  if (rest.front() != '"') return std::string(rest);
  std::string out;
  for (size_t i = 1; i < rest.size(); ++i) {
    // The character after a backslash is taken literally, whatever it is. A backslash that ends
    // the text escapes nothing and is kept, but the text then lacks its closing quote and fails
    // below.
    if (rest[i] == '\\' && i + 1 < rest.size()) {
      out += rest[++i];
    } else if (rest[i] == '"') {
      // The closing quote must end the text; anything after it makes the alias invalid.
      if (i + 1 != rest.size()) return std::nullopt;
      return out;
    } else {
      out += rest[i];
    }
  }
  return std::nullopt;
}

// Splits at blanks and tabs; no word is empty. The results are views into `line` and must not
// outlive its text, so whatever the reader keeps is copied or parsed first.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// What the reader is in, line by line.
class networkReader {
 public:
  // Takes one line without its line ending. The order of the tests matters: interface and
  // other-filters are handled before the check that an interface exists, and everything after that
  // check belongs to the latest one.
  Status Line(size_t number, std::string_view line) {
    line_ = number;
    const std::vector<std::string_view> w = words(line);
    if (w.empty() || w[0].front() == '#') return Ok();
    const std::string_view key = w[0];
    if (key == "interface") {
      // The alias is cut from the line itself, not from the words, because splitting would lose
      // the exact blanks inside it. The first match is the keyword, since it is the first word; 9
      // is its length.
      const size_t at = line.find("interface") + 9;
      const size_t start = line.find_first_not_of(" \t", at);
      const size_t end = line.find_last_not_of(" \t");
      const auto name = start == std::string_view::npos
                            ? std::nullopt
                            : aliasOf(line.substr(start, end - start + 1));
      if (!name || name->empty())
        return fail("interface: expected an alias, as in interface \"Ethernet\"");
      if (!aliases_.insert(*name).second) return fail(Sprintf("interface %q given twice", *name));
      // Must run before the new interface is added: it checks the pending rows against the last
      // interface in the list, which is still the one they belong to.
      ORVEL_RETURN_IF_ERROR(finishInterface());
      network_.interfaces.emplace_back().alias = *name;
      return Ok();
    }
    if (key == "other-filters") return otherFilters(w);
    if (network_.interfaces.empty()) {
      return fail(Sprintf("%q before the first interface", std::string(key)));
    }
    NetworkInterface& i = network_.interfaces.back();
    if (key == "ipv4" || key == "ipv6") return family(w, key == "ipv4" ? i.ipv4 : i.ipv6);
    if (key == "address") return address(w, i);
    if (key == "route") return route(w, i);
    // Covers the one-value keywords below. An unknown keyword gets this message too unless exactly
    // one value follows it.
    if (w.size() != 2) return fail(Sprintf("%s: expected one value", std::string(key)));
    // Type, status, mtu, luid and guid may be repeated within an interface; the last line wins. A
    // second ipv4 or ipv6 line is an error.
    if (key == "type") return set(key, nameOrNumberOf(kTypes, w[1]), w[1], i.type);
    if (key == "status") return set(key, nameOrNumberOf(kStatuses, w[1]), w[1], i.oper_status);
    if (key == "mtu") return set(key, parseNumber32(w[1]), w[1], i.mtu);
    if (key == "luid") {
      const auto luid =
          w[1].starts_with("0x") ? parseNumber(w[1].substr(2), UINT64_MAX, 16) : std::nullopt;
      if (!luid)
        return fail(Sprintf("luid: expected 0x and hexadecimal digits: %q", std::string(w[1])));
      i.luid = *luid;
      return Ok();
    }
    if (key == "guid") {
      i.guid = parseGuid(w[1]);
      if (!i.guid)
        return fail(Sprintf("guid: expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: %q",
                            std::string(w[1])));
      return Ok();
    }
    return fail(Sprintf("unknown keyword %q", std::string(key)));
  }

  // Checks the last interface, which no further interface line closes. It moves the network out,
  // so the reader is finished after this call.
  Result<StartingNetwork> End() {
    ORVEL_RETURN_IF_ERROR(finishInterface());
    return std::move(network_);
  }

 private:
  Error fail(const std::string& what) const { return Error(Sprintf("line %d: %s", line_, what)); }

  // For fields that have a default: `out` keeps its value when the text did not parse.
  template <typename T>
  Status set(std::string_view key, std::optional<T> value, std::string_view text, T& out) {
    if (!value)
      return fail(Sprintf("%s: not a valid value: %q", std::string(key), std::string(text)));
    out = *value;
    return Ok();
  }

  Status otherFilters(const std::vector<std::string_view>& w) {
    if (!network_.interfaces.empty())
      return fail("other-filters belongs before the first interface");
    const auto count = w.size() == 3 ? parseNumber32(w[2]) : std::nullopt;
    if (!count) return fail("other-filters: expected \"other-filters LAYER COUNT\"");
    if (!network_.other_filters.emplace(std::string(w[1]), *count).second) {
      return fail(Sprintf("other-filters: layer %s given twice", std::string(w[1])));
    }
    return Ok();
  }

  // Fills a local value and stores it once all pairs are valid. A line with no pairs still stores
  // one with all its fields empty, which says that the interface has this family with the system's
  // settings.
  Status family(const std::vector<std::string_view>& w, std::optional<IpInterfaceSettings>& out) {
    const std::string name(w[0]);
    if (out) return fail(name + ": given twice for this interface");
    // The keyword counts as a word, so complete pairs give an odd number: "ipv4 metric 5" has
    // three words. This also keeps w[k + 1] below within range.
    if (w.size() % 2 == 0) return fail(name + ": expected KEY VALUE pairs");
    IpInterfaceSettings s;
    std::set<std::string_view> seen;
    for (size_t k = 1; k < w.size(); k += 2) {
      const std::string key(w[k]);
      if (!seen.insert(w[k]).second) return fail(Sprintf("%s: %s given twice", name, key));
      const std::string_view v = w[k + 1];
      Status ok = Ok();
      if (key == "metric") {
        ok = setOptional(name, key, parseNumber32(v), v, s.metric);
      } else if (key == "automatic-metric") {
        ok = setOptional(name, key, parseYesNo(v), v, s.automatic_metric);
      } else if (key == "mtu") {
        ok = setOptional(name, key, parseNumber32(v), v, s.mtu);
      } else if (key == "router-discovery") {
        ok = setOptional(name, key, parseNumber32(v), v, s.router_discovery);
      } else if (key == "dad-transmits") {
        ok = setOptional(name, key, parseNumber32(v), v, s.dad_transmits);
      } else if (key == "managed-address-configuration") {
        ok = setOptional(name, key, parseYesNo(v), v, s.managed_address_configuration);
      } else if (key == "other-stateful-configuration") {
        ok = setOptional(name, key, parseYesNo(v), v, s.other_stateful_configuration);
      } else {
        return fail(Sprintf("%s: unknown key %q", name, key));
      }
      ORVEL_RETURN_IF_ERROR(ok);
    }
    out = s;
    return Ok();
  }

  // Like set, for fields where empty has a meaning of its own.
  template <typename T>
  Status setOptional(const std::string& family, const std::string& key, std::optional<T> value,
                     std::string_view text, std::optional<T>& out) {
    if (!value)
      return fail(Sprintf("%s: %s: not a valid value: %q", family, key, std::string(text)));
    out = value;
    return Ok();
  }

  Status address(const std::vector<std::string_view>& w, NetworkInterface& i) {
    const auto prefix = w.size() == 2 ? conf::IPPrefix::Parse(w[1]) : std::nullopt;
    if (!prefix) return fail("address: expected \"address ADDRESS/LENGTH\"");
    i.addresses.push_back(*prefix);
    // The family's line may still follow, so the row is noted with its own line number and checked
    // by finishInterface.
    pending_.push_back({line_, prefix->Family(), "address " + prefix->String()});
    return Ok();
  }

  Status route(const std::vector<std::string_view>& w, NetworkInterface& i) {
    const auto destination = w.size() == 6 ? conf::IPPrefix::Parse(w[1]) : std::nullopt;
    const auto next_hop = w.size() == 6 ? conf::IPAddress::Parse(w[3]) : std::nullopt;
    const auto metric = w.size() == 6 ? parseNumber32(w[5]) : std::nullopt;
    // The fields are tested before w[2] and w[4] are read: they are empty unless there are six
    // words, so a shorter line stops before those indexes.
    if (!destination || !next_hop || !metric || w[2] != "via" || w[4] != "metric") {
      return fail("route: expected \"route PREFIX via ADDRESS metric N\"");
    }
    if (next_hop->Family() != destination->Family()) {
      return fail(Sprintf("route %s: the next hop %s is of the other family", destination->String(),
                          next_hop->String()));
    }
    i.routes.push_back({*destination, *next_hop, *metric});
    pending_.push_back({line_, destination->Family(), "route " + destination->String()});
    return Ok();
  }

  // An address or route needs its family's IP interface, whose line may
  // come after it.
  Status finishInterface() {
    for (const pendingRow& p : pending_) {
      const NetworkInterface& i = network_.interfaces.back();
      const bool v4 = p.family == conf::AddressFamily::kIPv4;
      if (!(v4 ? i.ipv4 : i.ipv6)) {
        // Names the row's own line instead of using fail(), because line_ has by now moved on to
        // the next interface or the end of the text.
        return Error(Sprintf("line %d: %s: interface %q has no %s line", p.line, p.what, i.alias,
                             v4 ? "ipv4" : "ipv6"));
      }
    }
    // Leaves nothing to be checked against the next interface.
    pending_.clear();
    return Ok();
  }

  // What an error about a waiting row needs once its line is gone, hence the copied text.
  struct pendingRow {
    size_t line;
    conf::AddressFamily family;
    std::string what;
  };

  size_t line_ = 0;
  StartingNetwork network_;
  std::set<std::string> aliases_;
  // Rows of the last interface alone. It stays empty until an interface exists, so finishInterface
  // can be called before the first one.
  std::vector<pendingRow> pending_;
};

// Writes the line even when no field is set, since its presence alone tells the reader that the
// family exists.
void writeFamily(std::string& out, const char* name, const IpInterfaceSettings& s) {
  out += "  ";
  out += name;
  auto yes = [](bool b) { return b ? "yes" : "no"; };
  if (s.metric) out += Sprintf(" metric %d", *s.metric);
  if (s.automatic_metric) out += Sprintf(" automatic-metric %s", yes(*s.automatic_metric));
  if (s.mtu) out += Sprintf(" mtu %d", *s.mtu);
  if (s.router_discovery) out += Sprintf(" router-discovery %d", *s.router_discovery);
  if (s.dad_transmits) out += Sprintf(" dad-transmits %d", *s.dad_transmits);
  if (s.managed_address_configuration) {
    out += Sprintf(" managed-address-configuration %s", yes(*s.managed_address_configuration));
  }
  if (s.other_stateful_configuration) {
    out += Sprintf(" other-stateful-configuration %s", yes(*s.other_stateful_configuration));
  }
  out += "\n";
}

}  // namespace

Result<StartingNetwork> ReadStartingNetwork(std::string_view text) {
  networkReader r;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline. Adding 1 to npos would wrap to 0 and give the same text
    // again, so that case ends the loop explicitly.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Text with CRLF endings reads the same. Since words() does not split at '\r', it would
    // otherwise stick to the last value or alias.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ORVEL_RETURN_IF_ERROR(r.Line(++number, line));
  }
  return r.End();
}

// Other filters come first because the reader refuses them after an interface. An empty LUID, GUID
// or family gets no line, so reading leaves it empty again.
std::string WriteStartingNetwork(const StartingNetwork& network) {
  std::string out;
  for (const auto& [layer, count] : network.other_filters) {
    out += Sprintf("other-filters %s %d\n", layer, count);
  }
  for (const NetworkInterface& i : network.interfaces) {
    out += "interface " + quotedAlias(i.alias) + "\n";
    out += "  type " + nameOrNumber(kTypes, i.type) + "\n";
    if (i.luid) {
      // "0x", 16 digits and the terminating NUL.
      char luid[19];
      std::snprintf(luid, sizeof luid, "0x%016llx", static_cast<unsigned long long>(*i.luid));
      out += "  luid " + std::string(luid) + "\n";
    }
    if (i.guid) out += "  guid " + guidText(*i.guid) + "\n";
    out += "  status " + nameOrNumber(kStatuses, i.oper_status) + "\n";
    out += Sprintf("  mtu %d\n", i.mtu);
    if (i.ipv4) writeFamily(out, "ipv4", *i.ipv4);
    if (i.ipv6) writeFamily(out, "ipv6", *i.ipv6);
    for (const conf::IPPrefix& a : i.addresses) out += "  address " + a.String() + "\n";
    for (const NetworkRoute& r : i.routes) {
      out += Sprintf("  route %s via %s metric %d\n", r.destination.String(), r.next_hop.String(),
                     r.metric);
    }
  }
  return out;
}

Result<StartingNetwork> ReadStartingNetworkFile(const std::string& path) {
  // The path is UTF-8, also where the narrow file functions take the ANSI
  // code page.
  const std::u8string utf8(path.begin(), path.end());
  std::ifstream in(std::filesystem::path(utf8), std::ios::binary);
  if (!in) return Error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  // The text is a temporary that lives until this statement ends; the network holds its own copies
  // and no views into it. An empty file gives an empty network.
  Result<StartingNetwork> network = ReadStartingNetwork(text.str());
  if (!network.ok()) return Error(path + ": " + network.error().Message());
  return network;
}

}  // namespace orvel::simulation
