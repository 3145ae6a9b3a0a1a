// The filtering engine's Win32 adapter under Windows: the engine's constants
// and error codes against the SDK's, the SDK records as Windows reads them,
// and the identity calls of a process that is not a service.
#include <windows.h>
// After windows.h, which the filtering headers build on.
#include <aclapi.h>
#include <fwpmu.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/net/sim/wfp_engine.h"
#include "platform/net/wfp_keys.h"
#include "platform/net/win32/wfp_structs.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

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
  EXPECT_NE(path->find(u"platform_windows_tests.exe"), std::u16string::npos);
  auto a = platform::SystemWfp().CreateGuid();
  auto b = platform::SystemWfp().CreateGuid();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace orvel::platform
