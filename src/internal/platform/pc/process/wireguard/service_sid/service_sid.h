// For the test copy of Orvel_wireguard only (never in the release program):
// the token-groups answer with the service SID that Windows adds to the
// token of a service registered with an unrestricted SID type, which Wine's
// service tokens lack.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/net/wfp.h"

namespace orvel::wireguard {

// NT SERVICE\<name>: S-1-5-80 followed by the five little-endian 32-bit
// words of the SHA-1 of the upper-cased name in UTF-16LE. Service names are
// ASCII here ("WireGuardTunnel$" and a tunnel name), so upper-casing is
// ASCII's.
std::vector<uint8_t> ServiceSid(std::string_view service_name);

// The filtering-engine port of `inner` whose token-groups answer ends with
// the service SID of `service_name` (attributes 0xE: enabled by default,
// enabled, owner); every other call is `inner`'s.
class ServiceSidWfp final : public platform::Wfp {
 public:
  ServiceSidWfp(platform::Wfp& inner, std::string_view service_name);

  Result<platform::WfpEngineHandle> EngineOpen(const std::optional<std::u16string>& serverName,
                                               uint32_t authnService,
                                               const platform::WfpSession& session) override {
    return inner_.EngineOpen(serverName, authnService, session);
  }
  Status EngineClose(platform::WfpEngineHandle engine) override {
    return inner_.EngineClose(engine);
  }
  Status TransactionBegin(platform::WfpEngineHandle engine, uint32_t flags) override {
    return inner_.TransactionBegin(engine, flags);
  }
  Status TransactionCommit(platform::WfpEngineHandle engine) override {
    return inner_.TransactionCommit(engine);
  }
  Status TransactionAbort(platform::WfpEngineHandle engine) override {
    return inner_.TransactionAbort(engine);
  }
  Status ProviderAdd(platform::WfpEngineHandle engine,
                     const platform::WfpProvider& provider) override {
    return inner_.ProviderAdd(engine, provider);
  }
  Status SubLayerAdd(platform::WfpEngineHandle engine,
                     const platform::WfpSublayer& sublayer) override {
    return inner_.SubLayerAdd(engine, sublayer);
  }
  Result<uint64_t> FilterAdd(platform::WfpEngineHandle engine,
                             const platform::WfpFilter& filter) override {
    return inner_.FilterAdd(engine, filter);
  }
  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string& fileName) override {
    return inner_.GetAppIdFromFileName(fileName);
  }
  // The enumerations, each a kind's three calls passed on.
#define ORVEL_PASS_ENUMERATION(Kind, Entry)                                                     \
  Result<platform::WfpEnumHandle> Kind##CreateEnumHandle(platform::WfpEngineHandle engine)      \
      override {                                                                                \
    return inner_.Kind##CreateEnumHandle(engine);                                               \
  }                                                                                             \
  Result<std::vector<platform::Entry>> Kind##Enum(                                              \
      platform::WfpEngineHandle engine, platform::WfpEnumHandle enumHandle, uint32_t requested) \
      override {                                                                                \
    return inner_.Kind##Enum(engine, enumHandle, requested);                                    \
  }                                                                                             \
  Status Kind##DestroyEnumHandle(platform::WfpEngineHandle engine,                              \
                                 platform::WfpEnumHandle enumHandle) override {                 \
    return inner_.Kind##DestroyEnumHandle(engine, enumHandle);                                  \
  }
  ORVEL_PASS_ENUMERATION(Provider, WfpProvider)
  ORVEL_PASS_ENUMERATION(SubLayer, WfpSublayer)
  ORVEL_PASS_ENUMERATION(Filter, WfpFilter)
  ORVEL_PASS_ENUMERATION(Session, WfpSessionEntry)
#undef ORVEL_PASS_ENUMERATION
  Result<platform::WfpGuid> CreateGuid() override { return inner_.CreateGuid(); }
  Result<std::u16string> ExecutablePath() override { return inner_.ExecutablePath(); }
  Result<std::vector<platform::WfpTokenGroup>> CurrentProcessTokenGroups(
      uint32_t desiredAccess) override;
  Result<std::vector<uint8_t>> SetAclEntries(
      const std::vector<platform::WfpExplicitAccess>& entries) override {
    return inner_.SetAclEntries(entries);
  }
  Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(uint32_t revision,
                                                                  bool daclPresent,
                                                                  const std::vector<uint8_t>& dacl,
                                                                  bool daclDefaulted) override {
    return inner_.MakeSelfRelativeSecurityDescriptor(revision, daclPresent, dacl, daclDefaulted);
  }

 private:
  platform::Wfp& inner_;
  std::vector<uint8_t> sid_;
};

// Points the firewall at a ServiceSidWfp over the system's engine for the
// service of the configuration at `config_path` (named after the file);
// does nothing for a path that names no tunnel (the service then fails as
// it would anyway).
void AddServiceSidForTunnel(std::string_view config_path);

}  // namespace orvel::wireguard
