// The filtering part of the system report (see system_report.h).
#include <cstdio>
#include <map>

#include "base/utf.h"
#include "platform/net/wfp_keys.h"
#include "simulation/system_report.h"

namespace orvel::simulation {
namespace {

using platform::WfpDataType;
using platform::WfpGuid;
using platform::WfpValue;

std::string text8(const std::u16string& text) { return Utf16ToUtf8(text); }

// Two lowercase digits a byte, high nibble first: the bytes 1f 0a give "1f0a". Empty input gives
// "(none)", so a field without data still shows something after its label.
std::string hexBytes(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out.empty() ? "(none)" : out;
}

// Takes 64 bits despite its name and does not pad: 0 gives "0x0". The buffer has room for the
// longest result, "0x" with 16 digits and the terminator, 19 characters.
std::string hex32(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// A condition key missing from the table comes out as its GUID, so a filter that uses another
// field is still reported in full.
std::string fieldName(const WfpGuid& key) {
  static const std::map<WfpGuid, std::string> kNames = {
      {platform::kConditionIpLocalInterface, "IP_LOCAL_INTERFACE"},
      {platform::kConditionAleAppId, "ALE_APP_ID"},
      {platform::kConditionAleUserId, "ALE_USER_ID"},
      {platform::kConditionFlags, "FLAGS"},
      {platform::kConditionIpProtocol, "IP_PROTOCOL"},
      {platform::kConditionIpLocalPort, "IP_LOCAL_PORT"},
      {platform::kConditionIpRemotePort, "IP_REMOTE_PORT"},
      {platform::kConditionIpRemoteAddress, "IP_REMOTE_ADDRESS"},
      {platform::kConditionIpLocalAddress, "IP_LOCAL_ADDRESS"},
  };
  auto it = kNames.find(key);
  return it == kNames.end() ? platform::WfpGuidString(key) : it->second;
}

// The switch has no default: a number that is not one of the enumerators falls out of it and is
// printed as "match N".
std::string matchName(platform::WfpMatchType type) {
  switch (type) {
    case platform::WfpMatchType::kEqual:
      return "EQUAL";
    case platform::WfpMatchType::kGreater:
      return "GREATER";
    case platform::WfpMatchType::kLess:
      return "LESS";
    case platform::WfpMatchType::kGreaterOrEqual:
      return "GREATER_OR_EQUAL";
    case platform::WfpMatchType::kLessOrEqual:
      return "LESS_OR_EQUAL";
    case platform::WfpMatchType::kRange:
      return "RANGE";
    case platform::WfpMatchType::kFlagsAllSet:
      return "FLAGS_ALL_SET";
    case platform::WfpMatchType::kFlagsAnySet:
      return "FLAGS_ANY_SET";
    case platform::WfpMatchType::kFlagsNoneSet:
      return "FLAGS_NONE_SET";
    case platform::WfpMatchType::kNotEqual:
      return "NOT_EQUAL";
  }
  return "match " + std::to_string(static_cast<uint32_t>(type));
}

// Works as matchName does: a type outside the enumeration falls through to "type N". For a range,
// valueText calls it twice, once for the range itself and once for the type of its ends.
std::string typeName(WfpDataType type) {
  switch (type) {
    case WfpDataType::kEmpty:
      return "empty";
    case WfpDataType::kUint8:
      return "uint8";
    case WfpDataType::kUint16:
      return "uint16";
    case WfpDataType::kUint32:
      return "uint32";
    case WfpDataType::kUint64:
      return "uint64";
    case WfpDataType::kByteArray16:
      return "byte-array16";
    case WfpDataType::kByteBlob:
      return "byte-blob";
    case WfpDataType::kSid:
      return "sid";
    case WfpDataType::kSecurityDescriptor:
      return "security-descriptor";
    case WfpDataType::kV4AddrMask:
      return "v4-addr-mask";
    case WfpDataType::kV6AddrMask:
      return "v6-addr-mask";
    case WfpDataType::kRange:
      return "range";
  }
  return "type " + std::to_string(static_cast<uint32_t>(type));
}

// Least significant byte first: 12 00 00 00 gives 18. There is no bounds check here, so the caller
// must already know that at + 4 bytes exist.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The same for two bytes, with the same duty on the caller to check the length first.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// "S-1-5-18"; the SID's length through `length`. Empty when it does not
// hold together.
std::string sidText(const std::vector<uint8_t>& b, size_t at, size_t* length = nullptr) {
  // The fixed head is 8 bytes: the revision, the number of sub-authorities and a 6-byte authority.
  // It must be inside the buffer before the count at offset 1 can be read.
  if (at + 8 > b.size()) return {};
  const size_t count = b[at + 1];
  // Each sub-authority takes 4 bytes, so a count of 1 needs 12 bytes in all. This check covers the
  // le32 calls below.
  if (at + 8 + 4 * count > b.size()) return {};
  uint64_t authority = 0;
  // The authority is stored most significant byte first, unlike the sub-authorities: 00 00 00 00
  // 00 05 gives 5. A following sub-authority of 12 00 00 00 then completes "S-1-5-18".
  for (int i = 0; i < 6; ++i) authority = authority << 8 | b[at + 2 + i];
  std::string out = "S-" + std::to_string(b[at]) + "-" + std::to_string(authority);
  for (size_t i = 0; i < count; ++i) out += "-" + std::to_string(le32(b, at + 8 + 4 * i));
  if (length != nullptr) *length = 8 + 4 * count;
  return out;
}

// A self-relative security descriptor in the system's SDDL form, for the
// parts a descriptor of the firewall holds (owner, group, DACL); a part
// that does not hold together shows as its bytes.
std::string sddlText(const std::vector<uint8_t>& sd) {
  // Each failed check below returns this dump of the whole descriptor and drops the text built so
  // far, so a half-decoded descriptor is not mistaken for a complete one.
  const std::string raw = "(bytes " + hexBytes(sd.data(), sd.size()) + ")";
  // The header of a self-relative descriptor is 20 bytes: revision, control word at 2, then the
  // offsets of owner, group, SACL and DACL at 4, 8, 12 and 16. With that many bytes present the
  // header reads below stay in range.
  if (sd.size() < 20 || sd[0] != 1) return raw;
  constexpr uint16_t kSeDaclPresent = 0x0004, kSeDaclAutoInherited = 0x0400,
                     kSeDaclProtected = 0x1000;
  const uint16_t control = le16(sd, 2);
  std::string out;
  for (auto [offset, tag] : {std::pair<size_t, const char*>{4, "O:"}, {8, "G:"}}) {
    const uint32_t at = le32(sd, offset);
    // Offset 0 means the descriptor names no owner or no group, which is valid; the tag is then
    // left out.
    if (at == 0) continue;
    const std::string sid = sidText(sd, at);
    if (sid.empty()) return raw;
    out += tag + sid;
  }
  // Without this control bit the descriptor has no DACL, whatever the offset at 16 says, so the
  // text ends before "D:".
  if ((control & kSeDaclPresent) == 0) return out;
  out += "D:";
  if ((control & kSeDaclProtected) != 0) out += "P";
  if ((control & kSeDaclAutoInherited) != 0) out += "AI";
  const uint32_t acl = le32(sd, 16);
  // A DACL that is present but null grants everyone access, while one with no entries grants
  // nobody any. The first gets this word, the second prints as a bare "D:", so the two stay apart.
  if (acl == 0) return out + "NO_ACCESS_CONTROL";
  // The ACL has an 8-byte header of its own, with the number of entries at offset 4; the entries
  // follow it directly.
  if (acl + 8 > sd.size()) return raw;
  const uint16_t count = le16(sd, acl + 4);
  size_t at = acl + 8;
  for (uint16_t i = 0; i < count; ++i) {
    // An entry starts with type, flags and a 16-bit size, then the access mask at 4 and the SID at
    // 8. These 8 bytes must exist before they are read; sidText checks the rest.
    if (at + 8 > sd.size()) return raw;
    const uint8_t type = sd[at];
    const uint8_t flags = sd[at + 1];
    const uint16_t size = le16(sd, at + 2);
    const std::string sid = sidText(sd, at + 8);
    // The size is what moves `at` to the next entry. Below 8 it could not even cover the header
    // and mask, and with 0 the same entry would be read again.
    if (sid.empty() || size < 8) return raw;
    std::string ace_flags;
    for (auto [bit, tag] : {std::pair<uint8_t, const char*>{0x1, "OI"},
                            {0x2, "CI"},
                            {0x4, "NP"},
                            {0x8, "IO"},
                            {0x10, "ID"}}) {
      if ((flags & bit) != 0) ace_flags += tag;
    }
    // Flag bits above the five named ones are appended as a number instead of being lost.
    if ((flags & ~0x1F) != 0) ace_flags += hex32(flags & ~0x1F);
    const std::string kind = type == 0 ? "A" : type == 1 ? "D" : hex32(type);
    // The fields in SDDL order, with the two object GUIDs left empty. Type 0, no flags, mask 1 and
    // the SID S-1-5-18 give "(A;;0x1;;;S-1-5-18)".
    out += "(" + kind + ";" + ace_flags + ";" + hex32(le32(sd, at + 4)) + ";;;" + sid + ")";
    at += size;
  }
  return out;
}

// The application identifier relative to the installation directory
// (`installation`, the engine's form of it): the engine's form of one
// depends on where the program was installed.
std::string appIdText(const std::vector<uint8_t>& blob, const std::u16string& installation) {
  std::u16string id;
  // The blob is UTF-16 text, low byte first. Stopping at i + 1 keeps an odd last byte from being
  // paired with one past the end.
  for (size_t i = 0; i + 1 < blob.size(); i += 2) {
    id.push_back(static_cast<char16_t>(blob[i] | blob[i + 1] << 8));
  }
  // The backslash is part of the comparison so that a sibling directory whose name merely begins
  // the same way does not match. Anything outside the directory is shown as bytes.
  if (!installation.empty() && id.starts_with(installation + u"\\")) {
    // The rest keeps its leading backslash, so the text reads as a path below the placeholder. A
    // terminating NUL is cut from the text, and its absence is reported, because the engine
    // compares identifiers with it included.
    std::u16string rest = id.substr(installation.size());
    if (!rest.empty() && rest.back() == 0) rest.pop_back();
    return "<installation directory>" + text8(rest) + (id.back() == 0 ? "" : " (no NUL)");
  }
  return "(bytes " + hexBytes(blob.data(), blob.size()) + ")";
}

// What a condition's value refers to, where the value itself differs from
// one machine to the next.
struct valueContext {
  // Both references point into the snapshot, so a context is made in place for a single valueText
  // call and not kept.
  const std::u16string& installation;
  const std::map<uint64_t, std::string>& interfaceNames;
  // These two come from the condition's field, because the value alone does not tell: an
  // application identifier is just a blob, and a LUID just a 64-bit number.
  bool appId = false;
  bool interfaceLuid = false;
};

// Writes the type first and then the value in the form natural to it, so two values that print the
// same but differ in type can still be told apart.
std::string valueText(const WfpValue& v, const valueContext& context) {
  const std::string type = typeName(v.type);
  // LUIDs differ between machines, so the interface's name stands in for the number. A LUID that
  // the snapshot has no name for shows as "(none)".
  if (context.interfaceLuid && v.type == WfpDataType::kUint64) {
    auto name = context.interfaceNames.find(v.number);
    return type + " LUID of interface " +
           (name == context.interfaceNames.end() ? std::string("(none)") : name->second);
  }
  switch (v.type) {
    case WfpDataType::kEmpty:
      return type;
    case WfpDataType::kUint8:
    case WfpDataType::kUint16:
    case WfpDataType::kUint32:
    case WfpDataType::kUint64:
      return type + " " + std::to_string(v.number);
    case WfpDataType::kByteArray16:
      return type + " " + ReportAddressText(platform::sim::kFamilyIPv6, v.bytes16.data());
    case WfpDataType::kByteBlob:
      return type + " " +
             (context.appId ? appIdText(v.blob, context.installation)
                            : hexBytes(v.blob.data(), v.blob.size()));
    case WfpDataType::kSid: {
      const std::string sid = sidText(v.blob, 0);
      return type + " " + (sid.empty() ? hexBytes(v.blob.data(), v.blob.size()) : sid);
    }
    case WfpDataType::kSecurityDescriptor:
      return type + " " + sddlText(v.blob);
    case WfpDataType::kV4AddrMask: {
      // Both in host order.
      const uint32_t a = static_cast<uint32_t>(v.number), m = static_cast<uint32_t>(v.second);
      // Most significant byte first, the order in which an address is written: 0xC0A80100 becomes
      // 192, 168, 1, 0, and the mask 0xFFFFFF00 becomes 255, 255, 255, 0.
      const uint8_t address[4] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
                                  static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
      const uint8_t mask[4] = {static_cast<uint8_t>(m >> 24), static_cast<uint8_t>(m >> 16),
                               static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
      return type + " " + ReportAddressText(platform::sim::kFamilyIPv4, address) + " mask " +
             ReportAddressText(platform::sim::kFamilyIPv4, mask);
    }
    // The address is in the 16 bytes and the prefix length in `second`, where the IPv4 case keeps
    // its mask.
    case WfpDataType::kV6AddrMask:
      return type + " " + ReportAddressText(platform::sim::kFamilyIPv6, v.bytes16.data()) + "/" +
             std::to_string(v.second);
    // The type of the ends decides where they are stored: 16-byte ends in the two byte arrays, all
    // others as numbers in `number` and `second`.
    case WfpDataType::kRange:
      if (v.rangeType == WfpDataType::kByteArray16) {
        return type + " " + typeName(v.rangeType) + " " +
               ReportAddressText(platform::sim::kFamilyIPv6, v.bytes16.data()) + " - " +
               ReportAddressText(platform::sim::kFamilyIPv6, v.bytes16High.data());
      }
      return type + " " + typeName(v.rangeType) + " " + std::to_string(v.number) + " - " +
             std::to_string(v.second);
  }
  // Reached for a type outside the enumeration, whose name typeName has already given as a number.
  return type + " " + hexBytes(v.blob.data(), v.blob.size());
}

// Actions other than plain permit and block, such as callouts, are shown by number;
// FirewallObjects adds the callout's GUID when there is one.
std::string actionName(uint32_t type) {
  if (type == platform::kFwpActionPermit) return "permit";
  if (type == platform::kFwpActionBlock) return "block";
  return hex32(type);
}

}  // namespace

std::string ReportLayerName(const WfpGuid& key) {
  static const std::map<WfpGuid, std::string> kNames = {
      {platform::kLayerAleAuthConnectV4, "ALE_AUTH_CONNECT_V4"},
      {platform::kLayerAleAuthRecvAcceptV4, "ALE_AUTH_RECV_ACCEPT_V4"},
      {platform::kLayerAleAuthConnectV6, "ALE_AUTH_CONNECT_V6"},
      {platform::kLayerAleAuthRecvAcceptV6, "ALE_AUTH_RECV_ACCEPT_V6"},
  };
  auto it = kNames.find(key);
  return it == kNames.end() ? platform::WfpGuidString(key) : it->second;
}

// Flattens the snapshot into objects with labelled text fields: sessions, providers, sublayers,
// then filters, each kind in snapshot order. Values that vary by machine or run, such as generated
// keys, LUIDs and the installation path, are replaced by names where the snapshot has them.
std::vector<ReportObject> FirewallObjects(const SystemSnapshot& snapshot) {
  const std::u16string& installation = snapshot.installation_app_id;
  const auto& interfaceNames = snapshot.interface_names;
  std::vector<ReportObject> out;
  // The returned reference points into `out` and is good only until the next object is appended,
  // so each caller fills in the fields before it adds another.
  auto object = [&](const char* kind, const platform::WfpDisplayData& d) -> ReportObject& {
    out.push_back(ReportObject{kind, text8(d.name), text8(d.description), {}});
    return out.back();
  };
  for (const auto& session : snapshot.sessions) {
    object("session", session.displayData).fields = {
        {"flags", hex32(session.flags)},
        {"transaction wait", std::to_string(session.txnWaitTimeoutInMSec) + " ms"}};
  }
  // Providers and sublayers by their names: their keys come from
  // CoCreateGuid.
  std::map<WfpGuid, std::string> names;
  // Both loops have to run before the first nameOf call: sublayers refer to providers, and filters
  // to both. One map serves the two kinds since GUIDs do not collide.
  for (const auto& p : snapshot.providers)
    names[p.providerKey] = "\"" + text8(p.displayData.name) + "\"";
  for (const auto& l : snapshot.sublayers)
    names[l.subLayerKey] = "\"" + text8(l.displayData.name) + "\"";
  // No key gives "none". A key whose object is not in the snapshot stays a GUID, which shows that
  // the reference leads outside it.
  auto nameOf = [&](const std::optional<WfpGuid>& key) -> std::string {
    if (!key) return "none";
    auto it = names.find(*key);
    return it == names.end() ? platform::WfpGuidString(*key) : it->second;
  };
  for (const auto& p : snapshot.providers) {
    object("provider", p.displayData).fields = {
        {"flags", hex32(p.flags)},
        {"service", p.serviceName ? text8(*p.serviceName) : "none"},
        {"data", hexBytes(p.providerData.data(), p.providerData.size())}};
  }
  for (const auto& l : snapshot.sublayers) {
    object("sublayer", l.displayData).fields = {
        {"flags", hex32(l.flags)},
        {"provider", nameOf(l.providerKey)},
        {"weight", std::to_string(l.weight)},
        {"data", hexBytes(l.providerData.data(), l.providerData.size())}};
  }
  for (const auto& f : snapshot.filters) {
    auto& fields = object("filter", f.displayData).fields;
    // The order is relied on by FirewallReport: four fields for where the filter sits, three for
    // what it does, and after them only conditions. A field added here needs the counts there
    // changed too.
    fields = {{"layer", ReportLayerName(f.layerKey)},
              {"sublayer", nameOf(f.subLayerKey)},
              {"provider", nameOf(f.providerKey)},
              {"data", hexBytes(f.providerData.data(), f.providerData.size())},
              {"weight", valueText(f.weight, {installation, interfaceNames})},
              {"action", actionName(f.action.type) +
                             (f.action.filterType.IsZero()
                                  ? ""
                                  : " " + platform::WfpGuidString(f.action.filterType))},
              {"flags", hex32(f.flags)}};
    // A filter can have several conditions, so the label "condition" repeats; the fields are a
    // list of pairs, not a map, and keep the engine's order.
    for (const auto& c : f.filterConditions) {
      fields.emplace_back(
          "condition",
          fieldName(c.fieldKey) + " " + matchName(c.matchType) + " " +
              valueText(c.conditionValue,
                        {installation, interfaceNames, c.fieldKey == platform::kConditionAleAppId,
                         c.fieldKey == platform::kConditionIpLocalInterface}));
    }
  }
  return out;
}

// Lays out the objects of FirewallObjects as text: one line for a session, provider or sublayer,
// and for a filter a heading with indented lines below it.
std::string FirewallReport(const SystemSnapshot& snapshot) {
  // The fields of a filter, a line each group: where it sits (4), what it
  // does (3), then one line per condition.
  constexpr size_t kFilterPlaceFields = 4, kFilterEffectFields = 3;
  // Joins label and value pairs with commas, as in "flags 0x0, weight 5"; an empty range gives an
  // empty string.
  auto joined = [](auto begin, auto end) {
    std::string line;
    for (auto it = begin; it != end; ++it) {
      line += (line.empty() ? "" : ", ") + it->first + " " + it->second;
    }
    return line;
  };
  std::string out;
  for (const ReportObject& o : FirewallObjects(snapshot)) {
    const std::string head = o.kind + " \"" + o.name + "\" (" + o.description + ")";
    if (o.kind != "filter") {
      out += head + ": " + joined(o.fields.begin(), o.fields.end()) + "\n";
      continue;
    }
    // These steps into the list are valid because FirewallObjects gives each filter its seven
    // leading fields even when it has no conditions; `effect` is then the end of the list.
    const auto place = o.fields.begin() + kFilterPlaceFields;
    const auto effect = place + kFilterEffectFields;
    out += head + "\n  " + joined(o.fields.begin(), place) + "\n  " + joined(place, effect) + "\n";
    for (auto it = effect; it != o.fields.end(); ++it) out += "  condition " + it->second + "\n";
  }
  return out;
}

}  // namespace orvel::simulation
