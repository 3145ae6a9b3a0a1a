// The simulated engine's classification of a connection attempt: which
// committed filter decides, by the rules of the filtering engine.
#include <algorithm>
#include <map>

#include "base/utf.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"

namespace orvel::platform::sim {
namespace {

constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolIcmpV6 = 58;

uint32_t read16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0;
}

uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? read16(b, at) | (read16(b, at + 2) << 16) : 0;
}

WfpGuid layerOf(const WfpConnection& c) {
  bool v4 = c.family == 2;
  if (c.direction == WfpDirection::kOutbound) {
    return v4 ? kLayerAleAuthConnectV4 : kLayerAleAuthConnectV6;
  }
  return v4 ? kLayerAleAuthRecvAcceptV4 : kLayerAleAuthRecvAcceptV6;
}

WfpValue addressValue(const WfpConnection& c, const std::array<uint8_t, 16>& address) {
  if (c.family == 2) {
    return WfpValue::Uint32(static_cast<uint32_t>(address[0]) << 24 | address[1] << 16 |
                            address[2] << 8 | address[3]);
  }
  return WfpValue::ByteArray16(address);
}

// The value the engine classifies a field by; kEmpty for a field the
// simulation does not know (no condition on it can match).
WfpValue fieldValue(const WfpConnection& c, const WfpGuid& field) {
  bool icmp = c.protocol == kProtocolIcmp || c.protocol == kProtocolIcmpV6;
  if (field == kConditionIpLocalInterface) return WfpValue::Uint64(c.localInterfaceLuid);
  if (field == kConditionAleAppId) return WfpValue::ByteBlob(c.appId);
  if (field == kConditionFlags)
    return WfpValue::Uint32(c.loopback ? kFwpConditionFlagIsLoopback : 0);
  if (field == kConditionIpProtocol) return WfpValue::Uint8(c.protocol);
  if (field == kConditionIpLocalPort) return WfpValue::Uint16(icmp ? c.icmpType : c.localPort);
  if (field == kConditionIpRemotePort) return WfpValue::Uint16(icmp ? c.icmpCode : c.remotePort);
  if (field == kConditionIpRemoteAddress) return addressValue(c, c.remoteAddress);
  if (field == kConditionIpLocalAddress) return addressValue(c, c.localAddress);
  return WfpValue{};
}

bool isNumber(WfpDataType t) {
  return t == WfpDataType::kUint8 || t == WfpDataType::kUint16 || t == WfpDataType::kUint32 ||
         t == WfpDataType::kUint64;
}

bool prefixMatches(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b,
                   unsigned bits) {
  for (unsigned i = 0; i < 16 && bits > 0; ++i) {
    unsigned take = std::min(bits, 8u);
    uint8_t mask = static_cast<uint8_t>(0xFF << (8 - take));
    if ((a[i] & mask) != (b[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

// Whether the self-relative descriptor grants FWP_ACTRL_MATCH_FILTER to any
// of `sids`, walking its DACL in order as an access check does.
bool descriptorGrants(const std::vector<uint8_t>& sd,
                      const std::vector<std::vector<uint8_t>>& sids) {
  if (sd.size() < 20) return false;
  uint32_t control = read16(sd, 2);
  if ((control & kSeDaclPresent) == 0) return true;  // no DACL: everyone
  uint32_t daclAt = read32(sd, 16);
  if (daclAt == 0) return true;  // a null DACL grants everything as well
  uint32_t aceCount = read16(sd, daclAt + 4);
  size_t at = daclAt + 8;
  for (uint32_t i = 0; i < aceCount && at + 8 <= sd.size(); ++i) {
    uint8_t type = sd[at];
    uint32_t size = read16(sd, at + 2);
    uint32_t mask = read32(sd, at + 4);
    if (size < 8 || at + size > sd.size()) return false;
    std::vector<uint8_t> sid(sd.begin() + static_cast<long>(at + 8),
                             sd.begin() + static_cast<long>(at + size));
    bool held = std::find(sids.begin(), sids.end(), sid) != sids.end();
    if (held && (mask & kFwpActrlMatchFilter) != 0) return type == 0;  // allowed or denied
    at += size;
  }
  return false;
}

bool conditionMatches(const WfpFilterCondition& cond, const WfpValue& field,
                      const std::vector<std::vector<uint8_t>>& tokenSids, bool userIdField) {
  const WfpValue& v = cond.conditionValue;
  if (userIdField) {
    return v.type == WfpDataType::kSecurityDescriptor && cond.matchType == WfpMatchType::kEqual &&
           descriptorGrants(v.blob, tokenSids);
  }
  switch (cond.matchType) {
    case WfpMatchType::kEqual:
    case WfpMatchType::kNotEqual: {
      bool equal;
      if (isNumber(v.type) && v.type == field.type) {
        equal = v.number == field.number;
      } else if (v.type == WfpDataType::kByteArray16 && field.type == WfpDataType::kByteArray16) {
        equal = v.bytes16 == field.bytes16;
      } else if (v.type == WfpDataType::kByteBlob && field.type == WfpDataType::kByteBlob) {
        equal = v.blob == field.blob;
      } else if (v.type == WfpDataType::kV4AddrMask && field.type == WfpDataType::kUint32) {
        uint64_t mask = v.second;
        equal = (field.number & mask) == (v.number & mask);
      } else if (v.type == WfpDataType::kV6AddrMask && field.type == WfpDataType::kByteArray16) {
        equal = v.second <= 128 &&
                prefixMatches(v.bytes16, field.bytes16, static_cast<unsigned>(v.second));
      } else {
        return false;  // a value of another type never matches the field
      }
      return cond.matchType == WfpMatchType::kEqual ? equal : !equal;
    }
    case WfpMatchType::kGreater:
    case WfpMatchType::kLess:
    case WfpMatchType::kGreaterOrEqual:
    case WfpMatchType::kLessOrEqual: {
      if (!isNumber(v.type) || v.type != field.type) return false;
      uint64_t a = field.number;
      uint64_t b = v.number;
      if (cond.matchType == WfpMatchType::kGreater) return a > b;
      if (cond.matchType == WfpMatchType::kLess) return a < b;
      if (cond.matchType == WfpMatchType::kGreaterOrEqual) return a >= b;
      return a <= b;
    }
    case WfpMatchType::kRange:
      if (v.type != WfpDataType::kRange) return false;
      if (isNumber(v.rangeType) && v.rangeType == field.type) {
        return v.number <= field.number && field.number <= v.second;
      }
      if (v.rangeType == WfpDataType::kByteArray16 && field.type == WfpDataType::kByteArray16) {
        return v.bytes16 <= field.bytes16 && field.bytes16 <= v.bytes16High;
      }
      return false;
    case WfpMatchType::kFlagsAllSet:
    case WfpMatchType::kFlagsAnySet:
    case WfpMatchType::kFlagsNoneSet:
      if (!isNumber(v.type) || v.type != field.type) return false;
      if (cond.matchType == WfpMatchType::kFlagsAllSet)
        return (field.number & v.number) == v.number;
      if (cond.matchType == WfpMatchType::kFlagsAnySet) return (field.number & v.number) != 0;
      return (field.number & v.number) == 0;
  }
  return false;
}

// Conditions on one field are alternatives; conditions on different fields
// are all required. A filter without conditions matches everything.
bool filterMatches(const WfpFilter& filter, const WfpConnection& c,
                   const std::vector<std::vector<uint8_t>>& tokenSids) {
  std::map<WfpGuid, bool> fieldMatched;
  for (const WfpFilterCondition& cond : filter.filterConditions) {
    bool& matched = fieldMatched[cond.fieldKey];
    if (matched) continue;
    bool userId = cond.fieldKey == kConditionAleUserId;
    matched = conditionMatches(cond, fieldValue(c, cond.fieldKey), tokenSids, userId);
  }
  return std::all_of(fieldMatched.begin(), fieldMatched.end(),
                     [](const auto& entry) { return entry.second; });
}

uint64_t weightOf(const WfpFilter& filter) {
  // An 8-bit weight is a range index; its range lies above every weight of
  // a lower index. An empty weight lets the engine choose, at the bottom.
  if (filter.weight.type == WfpDataType::kUint8) return filter.weight.number << 60;
  if (filter.weight.type == WfpDataType::kUint64) return filter.weight.number;
  return 0;
}

}  // namespace

WfpVerdict SimWfp::Evaluate(const WfpConnection& connection) const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<uint8_t>> tokenSids;
  if (connection.tokenHoldsServiceSid) tokenSids.push_back(service_sid_);

  // Sublayers are consulted from the highest weight down; inside each one
  // the matching filter of the highest weight decides (a block wins a tie).
  std::vector<const WfpSublayer*> order;
  for (const auto& s : sublayers_)
    if (!s.pending) order.push_back(&s.object);
  std::stable_sort(order.begin(), order.end(), [](const WfpSublayer* a, const WfpSublayer* b) {
    return a->weight > b->weight;
  });

  WfpGuid layer = layerOf(connection);
  WfpVerdict result{kFwpActionPermit, ""};
  for (const WfpSublayer* sublayer : order) {
    const WfpFilter* decider = nullptr;
    for (const auto& owned : filters_) {
      const WfpFilter& f = owned.object;
      if (owned.pending || f.layerKey != layer || f.subLayerKey != sublayer->subLayerKey) continue;
      if (!filterMatches(f, connection, tokenSids)) continue;
      if (decider == nullptr || weightOf(f) > weightOf(*decider) ||
          (weightOf(f) == weightOf(*decider) && f.action.type == kFwpActionBlock)) {
        decider = &f;
      }
    }
    if (decider == nullptr) continue;
    result = WfpVerdict{decider->action.type, Utf16ToUtf8(decider->displayData.name)};
    // A block is final; so is a permit that clears the action right. Any
    // other permit may still be overridden by a block of a lower sublayer.
    if (decider->action.type == kFwpActionBlock ||
        (decider->flags & kFwpmFilterFlagClearActionRight) != 0) {
      return result;
    }
  }
  return result;
}

}  // namespace orvel::platform::sim
