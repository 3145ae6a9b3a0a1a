/*
 * Keeps provider, sublayer, filter and session records in memory and answers Windows Filtering
 * Platform calls from them. A port call takes mutex_, passes through enter(), which may return a
 * planned failure before anything changes, and then checks its session handle, if it has one, and
 * its arguments. Each added object carries its session and a pending flag: a commit clears the
 * flag, an abort or close drops what is still pending. Providers go in before the sublayers and
 * filters that name them, and sublayers before their filters, because each add looks up its
 * references. Enumerations read a snapshot taken at their creation.
 */
#include "platform/net/sim/wfp_engine.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "platform/net/wfp_keys.h"

namespace orvel::platform::sim {
namespace {

// Security descriptor and ACL layout, as Windows stores them.
constexpr uint8_t kAclRevision = 2;
constexpr uint8_t kAccessAllowedAceType = 0;
constexpr uint8_t kAccessDeniedAceType = 1;
// Access modes that SetAclEntries turns into ACEs: the first two give an allow ACE, the third a
// deny ACE, and other modes are refused.
constexpr uint32_t kGrantAccess = 1;
constexpr uint32_t kSetAccess = 2;
constexpr uint32_t kDenyAccess = 3;
constexpr uint32_t kTrusteeIsSid = 0;
// Bits of the descriptor's control word; kSeDaclPresent, the third one used here, is declared in
// the header.
constexpr uint16_t kSeDaclDefaulted = 0x0008;
constexpr uint16_t kSeSelfRelative = 0x8000;

// Appends the low byte first whatever the host's byte order, so 0x1234 becomes 34 12. AppIdOf
// relies on this for UTF-16LE, the ACL and descriptor builders for their Windows layouts.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so the bytes are fully little-endian: 544 (0x220) becomes 20 02 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// FilterAdd accepts filters on these four layers only; another key gets kFwpELayerNotFound.
bool isKnownLayer(const WfpGuid& key) {
  return key == kLayerAleAuthConnectV4 || key == kLayerAleAuthRecvAcceptV4 ||
         key == kLayerAleAuthConnectV6 || key == kLayerAleAuthRecvAcceptV6;
}

Error engineError(uint32_t code) { return Error::FromWindows(code); }

// What the engine refuses of a record that Windows refuses too. The codes
// are those whose descriptions fit ("The data type does not match the
// field", "The match type is not compatible with the data type", "The
// flags are not valid"); they were chosen by their descriptions, not
// measured on Windows.

// The session and filter flags the engine knows (FWPM_SESSION_FLAG_DYNAMIC
// and _RESERVED; FWPM_FILTER_FLAG_PERSISTENT through
// _IPSEC_NO_ACQUIRE_INITIATE).
constexpr uint32_t kKnownSessionFlags = 0x10000001;
// The twelve low bits; a filter with 0x1000 or a higher bit set is refused.
constexpr uint32_t kKnownFilterFlags = 0x00000FFF;

bool isNumberType(WfpDataType type) {
  return type == WfpDataType::kUint8 || type == WfpDataType::kUint16 ||
         type == WfpDataType::kUint32 || type == WfpDataType::kUint64;
}

// Whether a condition value of `type` fits the field `key`; fields the
// engine does not know here are not judged.
bool typeFitsField(const WfpGuid& key, const WfpValue& value) {
  // A range is judged by the type of its bounds, so a range of 16-bit numbers fits a port field.
  // Whether the match type suits a range is left to matchFitsValue.
  const WfpDataType type = value.type == WfpDataType::kRange ? value.rangeType : value.type;
  if (key == kConditionIpLocalInterface) return type == WfpDataType::kUint64;
  if (key == kConditionAleAppId) return type == WfpDataType::kByteBlob;
  if (key == kConditionAleUserId) return type == WfpDataType::kSecurityDescriptor;
  if (key == kConditionFlags) return type == WfpDataType::kUint32;
  if (key == kConditionIpProtocol) return type == WfpDataType::kUint8;
  if (key == kConditionIpLocalPort || key == kConditionIpRemotePort) {
    return type == WfpDataType::kUint16;
  }
  // IPv4 addresses come as a 32-bit number or an address with mask, IPv6 ones as 16 bytes or an
  // address with prefix.
  if (key == kConditionIpRemoteAddress || key == kConditionIpLocalAddress) {
    return type == WfpDataType::kUint32 || type == WfpDataType::kByteArray16 ||
           type == WfpDataType::kV4AddrMask || type == WfpDataType::kV6AddrMask;
  }
  return true;
}

// Whether `match` can compare a field with a value of its type: a range
// only with RANGE, flag tests only on numbers, orderings only on numbers
// and 16-byte arrays.
bool matchFitsValue(WfpMatchType match, const WfpValue& value) {
  const WfpDataType type = value.type;
  switch (match) {
    case WfpMatchType::kEqual:
    case WfpMatchType::kNotEqual:
      return type != WfpDataType::kRange;
    case WfpMatchType::kRange:
      return type == WfpDataType::kRange;
    case WfpMatchType::kFlagsAllSet:
    case WfpMatchType::kFlagsAnySet:
    case WfpMatchType::kFlagsNoneSet:
      return isNumberType(type);
    case WfpMatchType::kGreater:
    case WfpMatchType::kLess:
    case WfpMatchType::kGreaterOrEqual:
    case WfpMatchType::kLessOrEqual:
      return isNumberType(type) || type == WfpDataType::kByteArray16;
  }
  // Reached for a match type that no case above names; it fits no value.
  return false;
}

}  // namespace

SimWfp::SimWfp() {
  executable_path_ = u"C:\\Program Files\\Orvel\\Orvel_wireguard.exe";
  // NT SERVICE\WireGuardTunnel$example: S-1-5-80 and five sub-authorities
  // of the service name's hash.
  service_sid_ = MakeSid(5, {80, 1111111111, 2222222222, 3333333333, 444444444, 555555555});
  // The service's entry has to equal service_sid_, which is therefore set first: SetServiceSid
  // finds the group to replace by comparing SIDs.
  token_groups_ = {
      {MakeSid(1, {0}), 0x7},        // Everyone
      {MakeSid(5, {32, 544}), 0xF},  // Administrators, owner
      {MakeSid(5, {80, 0}), 0x7},    // ALL SERVICES
      {service_sid_, 0xE},           // the service itself
      {MakeSid(16, {16384}), 0x60},  // system integrity level
  };
}

void SimWfp::SetExecutablePath(std::u16string path) {
  std::lock_guard lock(mutex_);
  executable_path_ = std::move(path);
}

void SimWfp::SetTokenGroups(std::vector<WfpTokenGroup> groups) {
  std::lock_guard lock(mutex_);
  token_groups_ = std::move(groups);
}

void SimWfp::SetServiceSid(std::vector<uint8_t> sid) {
  std::lock_guard lock(mutex_);
  // The token's group of the service is the service's SID.
  for (WfpTokenGroup& group : token_groups_) {
    // Compares with the old service SID, so the loop must run before service_sid_ is overwritten.
    // The new SID is copied here and moved only afterwards. If SetTokenGroups installed a list
    // without the old SID, no group changes.
    if (group.sid == service_sid_) group.sid = sid;
  }
  service_sid_ = std::move(sid);
}

// Layout: revision 1, the number of sub-authorities, six authority bytes, then four bytes for each
// sub-authority. MakeSid(5, {80, 0}) gives 8 + 2 * 4 = 16 bytes.
std::vector<uint8_t> SimWfp::MakeSid(uint64_t authority, const std::vector<uint32_t>& subs) {
  std::vector<uint8_t> sid = {1, static_cast<uint8_t>(subs.size())};
  // The authority is stored high byte first, unlike the little-endian sub-authorities below: 5
  // becomes 00 00 00 00 00 05.
  for (int shift = 40; shift >= 0; shift -= 8)
    sid.push_back(static_cast<uint8_t>(authority >> shift));
  for (uint32_t sub : subs) put32(sid, sub);
  return sid;
}

std::vector<uint8_t> SimWfp::AppIdOf(const std::u16string& fileName) {
  // The engine names the file by its device path in lower case, with the
  // terminating NUL, as UTF-16LE bytes.
  std::u16string path = fileName;
  // Whatever the drive letter, the path lands on the same volume. "C:\A" becomes
  // "\device\harddiskvolume1\a" after lowering: 25 characters and the NUL, so 52 bytes. A path
  // without a colon in second place keeps its start.
  if (path.size() >= 2 && path[1] == u':') path = u"\\device\\harddiskvolume1" + path.substr(2);
  std::vector<uint8_t> bytes;
  for (char16_t c : path) {
    // Only the ASCII letters are lowered; other characters pass unchanged.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    put16(bytes, c);
  }
  put16(bytes, 0);
  return bytes;
}

// Runs first in each port call, before handles and arguments are checked, so even a call that is
// then refused has been recorded. Callers return at once on an error, which is what keeps a
// planned failure free of effects.
Status SimWfp::enter(WfpCall call) {
  if (faults == nullptr) return Ok();
  std::optional<Error> injected = faults->Enter(NameOf(call));
  if (!injected) return Ok();
  // The code goes into the message in hex, or 0 when the planned error carries no Windows code.
  if (call == WfpCall::kCreateGuid) {
    return Error(Sprintf("CoCreateGuid failed: HRESULT 0x%x", injected->WindowsCode().value_or(0)));
  }
  return *std::move(injected);
}

void SimWfp::EndProcess() {
  std::lock_guard lock(mutex_);
  // The handles are collected first because closeSession erases from sessions_, which would
  // invalidate the iterator of a loop over that map.
  std::vector<uint64_t> open;
  for (const auto& [session, state] : sessions_) open.push_back(session);
  // Windows closes them itself: nothing is recorded, nothing can fail.
  for (uint64_t session : open) (void)closeSession(WfpEngineHandle{session});
}

// Callers hold mutex_. The methods below that use sessions_[engine.value] must pass this check
// first, since operator[] would otherwise create a session for an unknown handle.
Status SimWfp::checkSession(WfpEngineHandle engine) const {
  if (!sessions_.contains(engine.value)) return engineError(kErrorInvalidHandle);
  return Ok();
}

std::vector<WfpProvider> SimWfp::Providers() const {
  std::lock_guard lock(mutex_);
  std::vector<WfpProvider> out;
  for (const auto& p : providers_)
    if (!p.pending) out.push_back(p.object);
  return out;
}

std::vector<WfpSublayer> SimWfp::Sublayers() const {
  std::lock_guard lock(mutex_);
  std::vector<WfpSublayer> out;
  for (const auto& s : sublayers_)
    if (!s.pending) out.push_back(s.object);
  return out;
}

std::vector<WfpFilter> SimWfp::Filters() const {
  std::lock_guard lock(mutex_);
  std::vector<WfpFilter> out;
  for (const auto& f : filters_)
    if (!f.pending) out.push_back(f.object);
  return out;
}

std::vector<SimWfp::FilterEntry> SimWfp::FilterEntries() const {
  std::lock_guard lock(mutex_);
  std::vector<FilterEntry> out;
  for (const auto& f : filters_)
    if (!f.pending) out.push_back({f.filterId, f.key, f.session, f.object});
  return out;
}

// Counts over all sessions, so objects from several open transactions add up.
size_t SimWfp::PendingObjects() const {
  std::lock_guard lock(mutex_);
  auto pending = [](const auto& list) {
    return std::count_if(list.begin(), list.end(), [](const auto& o) { return o.pending; });
  };
  return static_cast<size_t>(pending(providers_) + pending(sublayers_) + pending(filters_));
}

size_t SimWfp::OpenSessions() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::optional<WfpSession> SimWfp::SessionOf(WfpEngineHandle engine) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(engine.value);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.record;
}

// A committed provider is visible to every session, a pending one only to the session that added
// it. That lets a client add a provider and refer to it within one transaction.
bool SimWfp::providerVisible(const WfpGuid& key, uint64_t session) const {
  return std::any_of(providers_.begin(), providers_.end(), [&](const auto& p) {
    return p.object.providerKey == key && (!p.pending || p.session == session);
  });
}

bool SimWfp::sublayerVisible(const WfpGuid& key, uint64_t session) const {
  return std::any_of(sublayers_.begin(), sublayers_.end(), [&](const auto& s) {
    return s.object.subLayerKey == key && (!s.pending || s.session == session);
  });
}

// With onlyPending the session's committed objects stay, as an abort needs; without it everything
// the session still owns goes, as the close of a dynamic session needs. Needs mutex_.
void SimWfp::dropObjects(uint64_t session, bool onlyPending) {
  auto drop = [&](auto& list) {
    std::erase_if(
        list, [&](const auto& o) { return o.session == session && (!onlyPending || o.pending); });
  };
  drop(filters_);
  drop(sublayers_);
  drop(providers_);
}

void SimWfp::SetProcessId(uint32_t processId) {
  std::lock_guard lock(mutex_);
  process_id_ = processId;
}

Result<WfpEngineHandle> SimWfp::EngineOpen(const std::optional<std::u16string>& serverName,
                                           uint32_t authnService, const WfpSession& session) {
  uint32_t processId = 0;
  {
    // The lock is released before EngineOpenAs, which takes the same mutex; std::mutex is not
    // recursive, so holding it across the call would be undefined behaviour.
    std::lock_guard lock(mutex_);
    processId = process_id_;
  }
  return EngineOpenAs(processId, serverName, authnService, session);
}

Result<WfpEngineHandle> SimWfp::EngineOpenAs(uint32_t processId,
                                             const std::optional<std::u16string>& serverName,
                                             uint32_t authnService, const WfpSession& session) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kEngineOpen));
  // Only the local engine with Windows authentication exists here.
  if (serverName.has_value() || authnService != kRpcCAuthnWinnt) {
    return engineError(kErrorInvalidParameter);
  }
  if ((session.flags & ~kKnownSessionFlags) != 0) return engineError(kFwpEInvalidFlags);
  // Handles count up from 1 and are not handed out again after a close. Value 0 therefore never
  // names a session and can mark objects whose session is gone. A refused open uses up no handle.
  uint64_t handle = next_session_++;
  sessions_[handle] = SessionState{session, false, processId};
  return WfpEngineHandle{handle};
}

Status SimWfp::EngineClose(WfpEngineHandle engine) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kEngineClose));
  return closeSession(engine);
}

Status SimWfp::closeSession(WfpEngineHandle engine) {
  auto it = sessions_.find(engine.value);
  // A second close of the same handle ends here, because the first one erased the session.
  if (it == sessions_.end()) return engineError(kErrorInvalidHandle);
  // An open transaction is aborted; a dynamic session takes everything it
  // added with it, a static one leaves its committed objects behind.
  dropObjects(engine.value, /*onlyPending=*/true);
  if ((it->second.record.flags & kFwpmSessionFlagDynamic) != 0) {
    dropObjects(engine.value, /*onlyPending=*/false);
  } else {
    // Committed objects of a static session pass to session 0. They are no longer pending, so they
    // stay visible to all sessions, and no later close or abort drops them.
    for (auto& p : providers_)
      if (p.session == engine.value) p.session = 0;
    for (auto& s : sublayers_)
      if (s.session == engine.value) s.session = 0;
    for (auto& f : filters_)
      if (f.session == engine.value) f.session = 0;
  }
  // Snapshots go with their session; destroyEnum could not free them later, as it refuses a closed
  // session's handle.
  std::erase_if(enumerations_, [&](const auto& e) { return e.second.session == engine.value; });
  sessions_.erase(it);
  return Ok();
}

Status SimWfp::TransactionBegin(WfpEngineHandle engine, uint32_t flags) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kTransactionBegin));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  if (flags != 0) return engineError(kErrorInvalidParameter);  // read-only is not simulated
  SessionState& state = sessions_[engine.value];
  // Transactions do not nest: a second begin fails and leaves the first one open with its objects.
  if (state.inTransaction) return engineError(kFwpETxnInProgress);
  state.inTransaction = true;
  return Ok();
}

Status SimWfp::TransactionCommit(WfpEngineHandle engine) {
  std::lock_guard lock(mutex_);
  // A planned failure returns here with the transaction still open and its objects pending, so the
  // client still has to abort, commit again or close the session.
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kTransactionCommit));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  SessionState& state = sessions_[engine.value];
  if (!state.inTransaction) return engineError(kFwpENoTxnInProgress);
  state.inTransaction = false;
  // Nothing is validated again here: each object was checked when it was added, so clearing the
  // flags cannot stop halfway. Objects the session committed earlier are already clear.
  auto commit = [&](auto& list) {
    for (auto& o : list)
      if (o.session == engine.value) o.pending = false;
  };
  commit(providers_);
  commit(sublayers_);
  commit(filters_);
  return Ok();
}

Status SimWfp::TransactionAbort(WfpEngineHandle engine) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kTransactionAbort));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  SessionState& state = sessions_[engine.value];
  if (!state.inTransaction) return engineError(kFwpENoTxnInProgress);
  state.inTransaction = false;
  // Only what this transaction added is dropped; earlier commits of the same session stay.
  dropObjects(engine.value, /*onlyPending=*/true);
  return Ok();
}

Status SimWfp::ProviderAdd(WfpEngineHandle engine, const WfpProvider& provider) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kProviderAdd));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  // Keys are unique engine-wide, also against other sessions' open
  // transactions.
  for (const auto& p : providers_)
    if (p.object.providerKey == provider.providerKey) return engineError(kFwpEAlreadyExists);
  // Outside a transaction inTransaction is false, so the object counts as committed at once. The
  // last two fields matter to filters only.
  providers_.push_back({provider, engine.value, sessions_[engine.value].inTransaction, 0, {}});
  return Ok();
}

Status SimWfp::SubLayerAdd(WfpEngineHandle engine, const WfpSublayer& sublayer) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kSubLayerAdd));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  for (const auto& s : sublayers_)
    if (s.object.subLayerKey == sublayer.subLayerKey) return engineError(kFwpEAlreadyExists);
  // The provider is optional, but one that is named must already be visible to this session. A
  // duplicate key is reported before a missing provider.
  if (sublayer.providerKey && !providerVisible(*sublayer.providerKey, engine.value)) {
    return engineError(kFwpEProviderNotFound);
  }
  sublayers_.push_back({sublayer, engine.value, sessions_[engine.value].inTransaction, 0, {}});
  return Ok();
}

// The checks run in a fixed order and the first that fails decides the error code. No identifier
// is taken and nothing is stored until all have passed, so a refused filter leaves no trace in the
// engine.
Result<uint64_t> SimWfp::FilterAdd(WfpEngineHandle engine, const WfpFilter& filter) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kFilterAdd));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  if (!isKnownLayer(filter.layerKey)) return engineError(kFwpELayerNotFound);
  if (!sublayerVisible(filter.subLayerKey, engine.value)) return engineError(kFwpESublayerNotFound);
  if (filter.providerKey && !providerVisible(*filter.providerKey, engine.value)) {
    return engineError(kFwpEProviderNotFound);
  }
  // An 8-bit weight is a range index 0..15; a 64-bit one is taken as is.
  const WfpValue& weight = filter.weight;
  // An empty weight is accepted as well. As an 8-bit value 15 passes and 16 is refused, while 16
  // as a 64-bit value passes.
  bool weightOk = weight.type == WfpDataType::kEmpty || weight.type == WfpDataType::kUint64 ||
                  (weight.type == WfpDataType::kUint8 && weight.number <= 15);
  if (!weightOk) return engineError(kFwpEInvalidWeight);
  if (filter.action.type != kFwpActionBlock && filter.action.type != kFwpActionPermit) {
    return engineError(kFwpEInvalidActionType);
  }
  if ((filter.flags & ~kKnownFilterFlags) != 0) return engineError(kFwpEInvalidFlags);
  // The field's type is checked before the match type. A port given as a 32-bit number is a type
  // mismatch; a single 16-bit port compared with RANGE passes the first check and fails the
  // second.
  for (const WfpFilterCondition& c : filter.filterConditions) {
    if (!typeFitsField(c.fieldKey, c.conditionValue)) return engineError(kFwpETypeMismatch);
    if (!matchFitsValue(c.matchType, c.conditionValue)) {
      return engineError(kFwpEMatchTypeMismatch);
    }
  }
  // The engine assigns a key when the record has none; the record itself is
  // kept as the client gave it.
  WfpGuid key = filter.filterKey;
  if (key.IsZero()) {
    // The counter is shared with CreateGuid, and the fixed second and third parts differ from the
    // ones used there, so the two kinds of key cannot meet. With next_guid_ at 1 the first part is
    // 0xF117E401.
    key = WfpGuid{0xF117E400u + next_guid_++, 0x5157, 0x4E11, {}};
  } else {
    // Compares with the effective key, not the one in the record, so a key the engine assigned is
    // taken too. Pending filters of other sessions count as well.
    for (const auto& f : filters_)
      if (f.key == key) return engineError(kFwpEAlreadyExists);
  }
  uint64_t id = next_filter_id_++;
  filters_.push_back({filter, engine.value, sessions_[engine.value].inTransaction, id, key});
  return id;
}

Result<std::vector<uint8_t>> SimWfp::GetAppIdFromFileName(const std::u16string& fileName) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kGetAppIdFromFileName));
  // An empty name is the only one refused; the file itself is not looked up.
  if (fileName.empty()) return engineError(kErrorInvalidParameter);
  return AppIdOf(fileName);
}

// --- enumerations ----------------------------------------------------------

Result<WfpEnumHandle> SimWfp::createEnum(WfpCall call, WfpEngineHandle engine) {
  ORVEL_RETURN_IF_ERROR(enter(call));
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  // All four lists are filled whatever the call; the kind recorded here decides which port methods
  // accept the handle.
  Enumeration e;
  e.kind = call;
  e.session = engine.value;
  // A session sees what is committed and what its own transaction added.
  auto visible = [&](const auto& o) { return !o.pending || o.session == engine.value; };
  for (const auto& p : providers_)
    if (visible(p)) e.providers.push_back(p.object);
  for (const auto& l : sublayers_)
    if (visible(l)) e.sublayers.push_back(l.object);
  for (const auto& f : filters_) {
    if (!visible(f)) continue;
    e.filters.push_back(f.object);
    // The copy shows the effective key, so a client that gave none can learn it by enumerating.
    // Filters() still returns the record with the zero key.
    e.filters.back().filterKey = f.key;
  }
  for (const auto& [handle, state] : sessions_)
    e.sessions.push_back(WfpSessionEntry{state.record, state.processId, {}, false});
  const uint64_t handle = next_enumeration_++;
  enumerations_[handle] = std::move(e);
  return WfpEnumHandle{handle};
}

// The handle must come from the same session and the same kind of create call: a provider
// enumeration handle passed to FilterEnum is an invalid handle. The pointer returned is into
// enumerations_, so it holds only while mutex_ is held and the entry is not erased.
Result<SimWfp::Enumeration*> SimWfp::findEnum(WfpCall kind, WfpEngineHandle engine,
                                              WfpEnumHandle enumHandle) {
  ORVEL_RETURN_IF_ERROR(checkSession(engine));
  auto it = enumerations_.find(enumHandle.value);
  if (it == enumerations_.end() || it->second.kind != kind || it->second.session != engine.value) {
    return engineError(kErrorInvalidHandle);
  }
  return &it->second;
}

// One body serves the four kinds of entry: `kind` must be the create call that made the handle,
// and `list` picks the member of the snapshot to read.
template <typename T>
Result<std::vector<T>> SimWfp::nextEntries(WfpCall call, WfpCall kind, WfpEngineHandle engine,
                                           WfpEnumHandle enumHandle, uint32_t requested,
                                           std::vector<T> Enumeration::*list) {
  ORVEL_RETURN_IF_ERROR(enter(call));
  auto e = findEnum(kind, engine, enumHandle);
  if (!e.ok()) return e.error();
  const std::vector<T>& all = (*e)->*list;
  // With five entries and requests of two, the slices are 0 to 2, 2 to 4 and 4 to 5. After that
  // from equals to, and the caller gets an empty list, not an error, as the sign of the end.
  const size_t from = std::min((*e)->at, all.size());
  const size_t to = std::min(all.size(), from + requested);
  (*e)->at = to;
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(from),
                        all.begin() + static_cast<std::ptrdiff_t>(to));
}

Status SimWfp::destroyEnum(WfpCall call, WfpCall kind, WfpEngineHandle engine,
                           WfpEnumHandle enumHandle) {
  ORVEL_RETURN_IF_ERROR(enter(call));
  auto e = findEnum(kind, engine, enumHandle);
  if (!e.ok()) return e.error();
  // From here on the handle is unknown, so a second destroy fails in findEnum.
  enumerations_.erase(enumHandle.value);
  return Ok();
}

// Kind is pasted into the method names and the WfpCall enumerators, so its spelling must match
// both. The generated methods take mutex_ because the helpers expect it to be held.
#define ORVEL_SIM_WFP_ENUMERATION(Kind, Entry, member)                                            \
  Result<WfpEnumHandle> SimWfp::Kind##CreateEnumHandle(WfpEngineHandle engine) {                  \
    std::lock_guard lock(mutex_);                                                                 \
    return createEnum(WfpCall::k##Kind##CreateEnumHandle, engine);                                \
  }                                                                                               \
  Result<std::vector<Entry>> SimWfp::Kind##Enum(WfpEngineHandle engine, WfpEnumHandle enumHandle, \
                                                uint32_t requested) {                             \
    std::lock_guard lock(mutex_);                                                                 \
    return nextEntries(WfpCall::k##Kind##Enum, WfpCall::k##Kind##CreateEnumHandle, engine,        \
                       enumHandle, requested, &Enumeration::member);                              \
  }                                                                                               \
  Status SimWfp::Kind##DestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) {      \
    std::lock_guard lock(mutex_);                                                                 \
    return destroyEnum(WfpCall::k##Kind##DestroyEnumHandle, WfpCall::k##Kind##CreateEnumHandle,   \
                       engine, enumHandle);                                                       \
  }

// The second argument must be the element type of the list named third, since the member pointer
// fixes T in nextEntries.
ORVEL_SIM_WFP_ENUMERATION(Provider, WfpProvider, providers)
ORVEL_SIM_WFP_ENUMERATION(SubLayer, WfpSublayer, sublayers)
ORVEL_SIM_WFP_ENUMERATION(Filter, WfpFilter, filters)
ORVEL_SIM_WFP_ENUMERATION(Session, WfpSessionEntry, sessions)
#undef ORVEL_SIM_WFP_ENUMERATION

Result<WfpGuid> SimWfp::CreateGuid() {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kCreateGuid));
  // Predictable, but never the same twice in one engine.
  return WfpGuid{next_guid_++, 0x51A1, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
}

Result<std::u16string> SimWfp::ExecutablePath() {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kExecutablePath));
  return executable_path_;
}

Result<std::vector<WfpTokenGroup>> SimWfp::CurrentProcessTokenGroups(uint32_t desiredAccess) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kCurrentProcessTokenGroups));
  constexpr uint32_t kTokenQuery = 0x8;
  // Only the query bit is tested; further access bits are ignored.
  if ((desiredAccess & kTokenQuery) == 0) return engineError(5);  // ERROR_ACCESS_DENIED
  return token_groups_;
}

// Builds a fresh ACL with one ACE per entry, in the order given. The ACEs are collected first
// because the ACL header in front of them holds their total size.
Result<std::vector<uint8_t>> SimWfp::SetAclEntries(const std::vector<WfpExplicitAccess>& entries) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kSetAclEntries));
  std::vector<uint8_t> aces;
  for (const WfpExplicitAccess& entry : entries) {
    // Eight bytes are the fixed head of a SID, so a shorter one cannot be valid.
    if (entry.trusteeForm != kTrusteeIsSid || entry.trusteeSid.size() < 8) {
      return engineError(kErrorInvalidParameter);
    }
    uint8_t type;
    if (entry.accessMode == kGrantAccess || entry.accessMode == kSetAccess) {
      type = kAccessAllowedAceType;
    } else if (entry.accessMode == kDenyAccess) {
      type = kAccessDeniedAceType;
    } else {
      return engineError(kErrorInvalidParameter);
    }
    aces.push_back(type);
    aces.push_back(static_cast<uint8_t>(entry.inheritance));
    // An ACE is type, flags, a 16-bit size and a 32-bit mask, 8 bytes, followed by the SID. A
    // 16-byte SID gives a size of 24.
    put16(aces, static_cast<uint16_t>(8 + entry.trusteeSid.size()));
    put32(aces, entry.accessPermissions);
    aces.insert(aces.end(), entry.trusteeSid.begin(), entry.trusteeSid.end());
  }
  std::vector<uint8_t> acl = {kAclRevision, 0};
  // The size includes the 8-byte ACL header: one ACE of 24 bytes makes 32. An empty entry list
  // yields just the header, an ACL that grants nothing.
  put16(acl, static_cast<uint16_t>(8 + aces.size()));
  put16(acl, static_cast<uint16_t>(entries.size()));
  put16(acl, 0);
  acl.insert(acl.end(), aces.begin(), aces.end());
  return acl;
}

Result<std::vector<uint8_t>> SimWfp::MakeSelfRelativeSecurityDescriptor(
    uint32_t revision, bool daclPresent, const std::vector<uint8_t>& dacl, bool daclDefaulted) {
  std::lock_guard lock(mutex_);
  ORVEL_RETURN_IF_ERROR(enter(WfpCall::kMakeSelfRelativeSecurityDescriptor));
  if (revision != 1) return engineError(kErrorUnknownRevision);
  uint16_t control = kSeSelfRelative;
  if (daclPresent) control |= kSeDaclPresent;
  if (daclDefaulted) control |= kSeDaclDefaulted;
  std::vector<uint8_t> sd = {1, 0};
  put16(sd, control);
  put32(sd, 0);  // owner
  put32(sd, 0);  // group
  put32(sd, 0);  // SACL
  // The fixed part is 4 + 4 * 4 = 20 bytes, so the DACL starts at offset 20. If it is present but
  // `dacl` has no bytes, the offset stays 0 with the present bit set, which Windows reads as a
  // NULL DACL that lets everyone in.
  put32(sd, daclPresent && !dacl.empty() ? 20 : 0);
  if (daclPresent) sd.insert(sd.end(), dacl.begin(), dacl.end());
  return sd;
}

}  // namespace orvel::platform::sim
