// Under Windows: our filter records as the SDK structures the engine takes,
// the engine's constants against the SDK's, and the identity calls of a
// process that is not a service.
#include <windows.h>
// After windows.h, which the filtering headers build on.
#include <aclapi.h>
#include <fwpmu.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "conf/ip.h"
#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "platform/net/win32/wfp_structs.h"
#include "platform/windows_errors.h"
#include "tunnel/firewall/firewall.h"
#include "tunnel/firewall/identity.h"

namespace orvel::firewall {
namespace {

using platform::WfpFilter;
using platform::win32::FromGUID;
using platform::win32::FwpmFilter0Holder;

// The MinGW-w64 headers declare no layer or field keys and no filter or
// session flags; the numbers they do declare are checked here.
TEST(WfpStructsTest, OurConstantsAreTheSdks) {
  EXPECT_EQ(platform::kFwpActionBlock, static_cast<uint32_t>(FWP_ACTION_BLOCK));
  EXPECT_EQ(platform::kFwpActionPermit, static_cast<uint32_t>(FWP_ACTION_PERMIT));
  EXPECT_EQ(platform::kRpcCAuthnWinnt, static_cast<uint32_t>(RPC_C_AUTHN_WINNT));
  EXPECT_EQ(platform::kFwpConditionFlagIsLoopback,
            static_cast<uint32_t>(FWP_CONDITION_FLAG_IS_LOOPBACK));
  EXPECT_EQ(platform::kFwpActrlMatchFilter, static_cast<uint32_t>(FWP_ACTRL_MATCH_FILTER));
  EXPECT_EQ(static_cast<uint32_t>(platform::WfpDataType::kV6AddrMask),
            static_cast<uint32_t>(FWP_V6_ADDR_MASK));
  EXPECT_EQ(static_cast<uint32_t>(platform::WfpDataType::kSecurityDescriptor),
            static_cast<uint32_t>(FWP_SECURITY_DESCRIPTOR_TYPE));
  EXPECT_EQ(static_cast<uint32_t>(platform::WfpMatchType::kFlagsAllSet),
            static_cast<uint32_t>(FWP_MATCH_FLAGS_ALL_SET));
}

// The simulated engine must fail with the codes the real one uses, or a
// test of our handling of a code would pass against a wrong number.
TEST(WfpStructsTest, SimulatedEngineCodesAreTheSdks) {
  struct Case {
    const char* name;
    uint32_t ours;
    HRESULT sdk;
  };
  const Case cases[] = {
      {"FWP_E_LAYER_NOT_FOUND", platform::sim::kFwpELayerNotFound, FWP_E_LAYER_NOT_FOUND},
      {"FWP_E_PROVIDER_NOT_FOUND", platform::sim::kFwpEProviderNotFound, FWP_E_PROVIDER_NOT_FOUND},
      {"FWP_E_SUBLAYER_NOT_FOUND", platform::sim::kFwpESublayerNotFound, FWP_E_SUBLAYER_NOT_FOUND},
      {"FWP_E_ALREADY_EXISTS", platform::sim::kFwpEAlreadyExists, FWP_E_ALREADY_EXISTS},
      {"FWP_E_NO_TXN_IN_PROGRESS", platform::sim::kFwpENoTxnInProgress, FWP_E_NO_TXN_IN_PROGRESS},
      {"FWP_E_TXN_IN_PROGRESS", platform::sim::kFwpETxnInProgress, FWP_E_TXN_IN_PROGRESS},
      {"FWP_E_INVALID_ACTION_TYPE", platform::sim::kFwpEInvalidActionType,
       FWP_E_INVALID_ACTION_TYPE},
      {"FWP_E_INVALID_WEIGHT", platform::sim::kFwpEInvalidWeight, FWP_E_INVALID_WEIGHT},
      // The Windows error codes the ports, adapters and simulation share.
      {"ERROR_INVALID_FUNCTION", platform::kErrorInvalidFunction, ERROR_INVALID_FUNCTION},
      {"ERROR_FILE_NOT_FOUND", platform::kErrorFileNotFound, ERROR_FILE_NOT_FOUND},
      {"ERROR_PATH_NOT_FOUND", platform::kErrorPathNotFound, ERROR_PATH_NOT_FOUND},
      {"ERROR_ACCESS_DENIED", platform::kErrorAccessDenied, ERROR_ACCESS_DENIED},
      {"ERROR_INVALID_HANDLE", platform::kErrorInvalidHandle, ERROR_INVALID_HANDLE},
      {"ERROR_INVALID_DATA", platform::kErrorInvalidData, ERROR_INVALID_DATA},
      {"ERROR_SHARING_VIOLATION", platform::kErrorSharingViolation, ERROR_SHARING_VIOLATION},
      {"ERROR_NOT_SUPPORTED", platform::kErrorNotSupported, ERROR_NOT_SUPPORTED},
      {"ERROR_INVALID_PARAMETER", platform::kErrorInvalidParameter, ERROR_INVALID_PARAMETER},
      {"ERROR_BROKEN_PIPE", platform::kErrorBrokenPipe, ERROR_BROKEN_PIPE},
      {"ERROR_BUFFER_OVERFLOW", platform::kErrorBufferOverflow, ERROR_BUFFER_OVERFLOW},
      {"ERROR_INSUFFICIENT_BUFFER", platform::kErrorInsufficientBuffer, ERROR_INSUFFICIENT_BUFFER},
      {"ERROR_MOD_NOT_FOUND", platform::kErrorModNotFound, ERROR_MOD_NOT_FOUND},
      {"ERROR_PROC_NOT_FOUND", platform::kErrorProcNotFound, ERROR_PROC_NOT_FOUND},
      {"ERROR_ALREADY_EXISTS", platform::kErrorAlreadyExists, ERROR_ALREADY_EXISTS},
      {"ERROR_OPERATION_ABORTED", platform::kErrorOperationAborted, ERROR_OPERATION_ABORTED},
      {"ERROR_INVALID_SERVICE_CONTROL", platform::kErrorInvalidServiceControl,
       ERROR_INVALID_SERVICE_CONTROL},
      {"ERROR_SERVICE_ALREADY_RUNNING", platform::kErrorServiceAlreadyRunning,
       ERROR_SERVICE_ALREADY_RUNNING},
      {"ERROR_SERVICE_DOES_NOT_EXIST", platform::kErrorServiceDoesNotExist,
       ERROR_SERVICE_DOES_NOT_EXIST},
      {"ERROR_SERVICE_CANNOT_ACCEPT_CTRL", platform::kErrorServiceCannotAcceptCtrl,
       ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
      {"ERROR_SERVICE_NOT_ACTIVE", platform::kErrorServiceNotActive, ERROR_SERVICE_NOT_ACTIVE},
      {"ERROR_FAILED_SERVICE_CONTROLLER_CONNECT", platform::kErrorFailedServiceControllerConnect,
       ERROR_FAILED_SERVICE_CONTROLLER_CONNECT},
      {"ERROR_SERVICE_SPECIFIC_ERROR", platform::kErrorServiceSpecificError,
       ERROR_SERVICE_SPECIFIC_ERROR},
      {"ERROR_NOT_FOUND", platform::kErrorNotFound, ERROR_NOT_FOUND},
      {"ERROR_PROTOCOL_UNREACHABLE", platform::kErrorProtocolUnreachable,
       ERROR_PROTOCOL_UNREACHABLE},
      {"ERROR_UNKNOWN_REVISION", platform::kErrorUnknownRevision, ERROR_UNKNOWN_REVISION},
      {"ERROR_NO_SUCH_PRIVILEGE", platform::kErrorNoSuchPrivilege, ERROR_NO_SUCH_PRIVILEGE},
      {"ERROR_RESOURCE_TYPE_NOT_FOUND", platform::kErrorResourceTypeNotFound,
       ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"ERROR_OBJECT_NOT_FOUND", platform::kErrorObjectNotFound, ERROR_OBJECT_NOT_FOUND},
      {"ERROR_OBJECT_ALREADY_EXISTS", platform::kErrorObjectAlreadyExists,
       ERROR_OBJECT_ALREADY_EXISTS},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ours, static_cast<uint32_t>(c.sdk)) << c.name;
}

class WfpStructsFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetFilteringEngine(sim_);
    ASSERT_TRUE(
        EnableFirewall(0x42, false,
                       {*conf::IPAddress::Parse("10.64.0.1"), *conf::IPAddress::Parse("fd00::53")})
            .ok());
    filters_ = sim_.Filters();
  }
  void TearDown() override {
    DisableFirewall();
    SetFilteringEngine(platform::SystemWfp());
  }
  const WfpFilter& named(const std::u16string& name) {
    for (const auto& f : filters_)
      if (f.displayData.name == name) return f;
    ADD_FAILURE();
    return filters_.front();
  }

  platform::sim::SimWfp sim_;
  std::vector<WfpFilter> filters_;
};

std::vector<uint8_t> bytesOf(const FWP_BYTE_BLOB* blob) {
  return std::vector<uint8_t>(blob->data, blob->data + blob->size);
}

TEST_F(WfpStructsFiltersTest, ServiceFilter) {
  const WfpFilter& filter =
      named(u"Permit unrestricted outbound traffic for WireGuard service (IPv4)");
  FwpmFilter0Holder holder(filter);
  const FWPM_FILTER0& f = *holder.Get();
  EXPECT_EQ(FromGUID(f.filterKey), platform::WfpGuid{});
  EXPECT_EQ(std::wstring(f.displayData.name),
            L"Permit unrestricted outbound traffic for WireGuard service (IPv4)");
  ASSERT_NE(f.displayData.description, nullptr);
  EXPECT_EQ(std::wstring(f.displayData.description), L"");
  EXPECT_EQ(f.flags, 0x8u);
  ASSERT_NE(f.providerKey, nullptr);
  EXPECT_EQ(FromGUID(*f.providerKey), sim_.Providers().at(0).providerKey);
  EXPECT_EQ(f.providerData.size, 0u);
  EXPECT_EQ(f.providerData.data, nullptr);
  EXPECT_TRUE(FromGUID(f.layerKey) == platform::kLayerAleAuthConnectV4);
  EXPECT_EQ(FromGUID(f.subLayerKey), sim_.Sublayers().at(0).subLayerKey);
  EXPECT_EQ(f.weight.type, FWP_UINT8);
  EXPECT_EQ(f.weight.uint8, 15);
  EXPECT_EQ(f.action.type, static_cast<FWP_ACTION_TYPE>(FWP_ACTION_PERMIT));
  EXPECT_EQ(f.rawContext, 0u);
  EXPECT_EQ(f.reserved, nullptr);
  ASSERT_EQ(f.numFilterConditions, 2u);
  const FWPM_FILTER_CONDITION0& app = f.filterCondition[0];
  EXPECT_TRUE(FromGUID(app.fieldKey) == platform::kConditionAleAppId);
  EXPECT_EQ(app.matchType, FWP_MATCH_EQUAL);
  EXPECT_EQ(app.conditionValue.type, FWP_BYTE_BLOB_TYPE);
  EXPECT_EQ(bytesOf(app.conditionValue.byteBlob), filter.filterConditions[0].conditionValue.blob);
  const FWPM_FILTER_CONDITION0& user = f.filterCondition[1];
  EXPECT_TRUE(FromGUID(user.fieldKey) == platform::kConditionAleUserId);
  EXPECT_EQ(user.conditionValue.type, FWP_SECURITY_DESCRIPTOR_TYPE);
  const auto& descriptor = filter.filterConditions[1].conditionValue.blob;
  EXPECT_EQ(bytesOf(user.conditionValue.sd), descriptor);
  EXPECT_EQ(user.conditionValue.sd->size, descriptor.size());
}

TEST_F(WfpStructsFiltersTest, DhcpV6FilterWithAddressMasks) {
  FwpmFilter0Holder holder(named(u"Permit outbound DHCP request (IPv6)"));
  const FWPM_FILTER0& f = *holder.Get();
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(f.weight.uint8, 12);
  ASSERT_EQ(f.numFilterConditions, 6u);
  const FWPM_FILTER_CONDITION0* c = f.filterCondition;
  EXPECT_TRUE(FromGUID(c[0].fieldKey) == platform::kConditionIpProtocol);
  EXPECT_EQ(c[0].conditionValue.type, FWP_UINT8);
  EXPECT_EQ(c[0].conditionValue.uint8, 17);
  const uint8_t relay[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2};
  const uint8_t servers[16] = {0xff, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3};
  EXPECT_EQ(c[1].conditionValue.type, FWP_BYTE_ARRAY16_TYPE);
  EXPECT_EQ(memcmp(c[1].conditionValue.byteArray16->byteArray16, relay, 16), 0);
  EXPECT_EQ(memcmp(c[2].conditionValue.byteArray16->byteArray16, servers, 16), 0);
  EXPECT_EQ(c[3].conditionValue.type, FWP_UINT16);
  EXPECT_EQ(c[3].conditionValue.uint16, 547);
  EXPECT_TRUE(FromGUID(c[4].fieldKey) == platform::kConditionIpLocalAddress);
  EXPECT_EQ(c[4].matchType, FWP_MATCH_EQUAL);
  EXPECT_EQ(c[4].conditionValue.type, FWP_V6_ADDR_MASK);
  const FWP_V6_ADDR_AND_MASK* mask = c[4].conditionValue.v6AddrMask;
  const uint8_t linkLocal[16] = {0xfe, 0x80};
  EXPECT_EQ(memcmp(mask->addr, linkLocal, 16), 0);
  EXPECT_EQ(mask->prefixLength, 10);
  EXPECT_EQ(c[5].conditionValue.uint16, 546);
}

TEST_F(WfpStructsFiltersTest, DnsAllowFilters) {
  FwpmFilter0Holder v4(named(u"Allow DNS outbound (IPv4)"));
  const FWPM_FILTER0& f = *v4.Get();
  EXPECT_EQ(f.weight.uint8, 15);
  ASSERT_EQ(f.numFilterConditions, 4u);
  EXPECT_TRUE(FromGUID(f.filterCondition[0].fieldKey) == platform::kConditionIpRemotePort);
  EXPECT_EQ(f.filterCondition[0].conditionValue.uint16, 53);
  EXPECT_EQ(f.filterCondition[1].conditionValue.uint8, 17);
  EXPECT_EQ(f.filterCondition[2].conditionValue.uint8, 6);
  EXPECT_TRUE(FromGUID(f.filterCondition[3].fieldKey) == platform::kConditionIpRemoteAddress);
  EXPECT_EQ(f.filterCondition[3].conditionValue.type, FWP_UINT32);
  EXPECT_EQ(f.filterCondition[3].conditionValue.uint32, 0x0A400001u);

  FwpmFilter0Holder v6(named(u"Allow DNS inbound (IPv6)"));
  const FWPM_FILTER_CONDITION0& address = v6.Get()->filterCondition[3];
  EXPECT_EQ(address.conditionValue.type, FWP_BYTE_ARRAY16_TYPE);
  const uint8_t server[16] = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53};
  EXPECT_EQ(memcmp(address.conditionValue.byteArray16->byteArray16, server, 16), 0);

  FwpmFilter0Holder tun(named(u"Permit outbound IPv4 traffic on TUN"));
  EXPECT_EQ(tun.Get()->filterCondition[0].conditionValue.type, FWP_UINT64);
  EXPECT_EQ(*tun.Get()->filterCondition[0].conditionValue.uint64, 0x42u);

  FwpmFilter0Holder blockAll(named(u"Block all inbound (IPv6)"));
  EXPECT_EQ(blockAll.Get()->numFilterConditions, 0u);
  EXPECT_EQ(blockAll.Get()->filterCondition, nullptr);
  EXPECT_EQ(blockAll.Get()->action.type, static_cast<FWP_ACTION_TYPE>(FWP_ACTION_BLOCK));
  EXPECT_EQ(blockAll.Get()->weight.uint8, 0);
}

TEST_F(WfpStructsFiltersTest, SessionProviderAndSublayer) {
  platform::WfpSession session;
  session.displayData = {u"WireGuard", u"WireGuard dynamic session"};
  session.flags = 1;
  session.txnWaitTimeoutInMSec = 0xFFFFFFFF;
  platform::win32::FwpmSession0Holder s(session);
  EXPECT_EQ(std::wstring(s.Get()->displayData.name), L"WireGuard");
  EXPECT_EQ(std::wstring(s.Get()->displayData.description), L"WireGuard dynamic session");
  EXPECT_EQ(s.Get()->flags, 1u);
  EXPECT_EQ(s.Get()->txnWaitTimeoutInMSec, INFINITE);
  EXPECT_EQ(s.Get()->processId, 0u);
  EXPECT_EQ(s.Get()->sid, nullptr);

  platform::win32::FwpmProvider0Holder p(sim_.Providers().at(0));
  EXPECT_EQ(std::wstring(p.Get()->displayData.description), L"WireGuard provider");
  EXPECT_EQ(p.Get()->serviceName, nullptr);
  EXPECT_EQ(p.Get()->providerData.data, nullptr);

  platform::win32::FwpmSublayer0Holder l(sim_.Sublayers().at(0));
  EXPECT_EQ(std::wstring(l.Get()->displayData.name), L"WireGuard filters");
  EXPECT_EQ(l.Get()->weight, 0xFFFF);
  ASSERT_NE(l.Get()->providerKey, nullptr);
  EXPECT_EQ(FromGUID(*l.Get()->providerKey), sim_.Providers().at(0).providerKey);
}

// Windows reads the sublayer's flags as 32 bits where the MinGW-w64 header
// declares 16: the whole word must carry the value, with nothing left over
// from earlier use of the memory.
TEST(WfpStructsTest, SublayerFlagsFillTheWordWindowsReads) {
  platform::WfpSublayer sublayer;
  sublayer.flags = 0x00010001;
  sublayer.weight = 7;
  alignas(platform::win32::FwpmSublayer0Holder) unsigned char
      memory[sizeof(platform::win32::FwpmSublayer0Holder)];
  std::memset(memory, 0xCD, sizeof memory);
  auto* holder = new (memory) platform::win32::FwpmSublayer0Holder(sublayer);
  const auto* bytes = reinterpret_cast<const unsigned char*>(holder->Get());
  uint32_t flags = 0;
  std::memcpy(&flags, bytes + 32, sizeof flags);
  EXPECT_EQ(flags, 0x00010001u);
  EXPECT_EQ(holder->Get()->weight, 7);
  // The padding after the weight is zero as well.
  for (size_t i = 66; i < sizeof(FWPM_SUBLAYER0); ++i) EXPECT_EQ(bytes[i], 0) << i;
  holder->~FwpmSublayer0Holder();
}

TEST(Win32IdentityTest, OutsideAServiceThereIsNoServiceSid) {
  auto descriptor = getCurrentProcessSecurityDescriptor(platform::SystemWfp());
  ASSERT_FALSE(descriptor.ok());
  EXPECT_TRUE(HasWindowsCode(descriptor.error(), ERROR_NO_SUCH_GROUP));
  EXPECT_EQ(
      descriptor.error().Message().rfind("Firewall error at tunnel/firewall/identity.cpp:", 0), 0u)
      << descriptor.error().Message();
}

TEST(Win32IdentityTest, DescriptorMatchesTheSimulatedOne) {
  // The simulated engine lays out ACL and descriptor as the system does.
  platform::WfpExplicitAccess access;
  access.accessPermissions = 1;
  access.accessMode = GRANT_ACCESS;
  access.inheritance = NO_INHERITANCE;
  access.trusteeForm = TRUSTEE_IS_SID;
  access.trusteeType = TRUSTEE_IS_GROUP;
  access.trusteeSid = platform::sim::SimWfp::MakeSid(5, {80, 1, 2, 3, 4, 5});
  platform::sim::SimWfp sim;
  auto acl = platform::SystemWfp().SetAclEntries({access});
  ASSERT_TRUE(acl.ok()) << acl.error().Message();
  EXPECT_EQ(*acl, *sim.SetAclEntries({access}));
  auto sd = platform::SystemWfp().MakeSelfRelativeSecurityDescriptor(1, true, *acl, false);
  ASSERT_TRUE(sd.ok()) << sd.error().Message();
  EXPECT_EQ(*sd, *sim.MakeSelfRelativeSecurityDescriptor(1, true, *acl, false));
}

TEST(Win32IdentityTest, ExecutablePathAndGuids) {
  auto path = platform::SystemWfp().ExecutablePath();
  ASSERT_TRUE(path.ok());
  EXPECT_NE(path->find(u"firewall_win32_tests.exe"), std::u16string::npos);
  auto a = platform::SystemWfp().CreateGuid();
  auto b = platform::SystemWfp().CreateGuid();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace orvel::firewall
