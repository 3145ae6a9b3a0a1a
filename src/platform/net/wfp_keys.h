// Well-known values of the filtering engine: the keys of the layers and
// condition fields the firewall uses, and the numbers of actions, flags and
// session options. They are the system's own values (fwpmu.h, fwptypes.h).
// The MinGW-w64 headers declare none of the keys and only some of the
// numbers: a host test compares every key with its published text, and the
// Windows test compares the numbers the headers do declare with them.
#pragma once

#include <cstdint>

#include "platform/net/wfp.h"

namespace orvel::platform {

// Layers.
inline constexpr WfpGuid kLayerAleAuthConnectV4{
    0xC38D57D1, 0x05A7, 0x4C33, {0x90, 0x4F, 0x7F, 0xBC, 0xEE, 0xE6, 0x0E, 0x82}};
inline constexpr WfpGuid kLayerAleAuthRecvAcceptV4{
    0xE1CD9FE7, 0xF4B5, 0x4273, {0x96, 0xC0, 0x59, 0x2E, 0x48, 0x7B, 0x86, 0x50}};
inline constexpr WfpGuid kLayerAleAuthConnectV6{
    0x4A72393B, 0x319F, 0x44BC, {0x84, 0xC3, 0xBA, 0x54, 0xDC, 0xB3, 0xB6, 0xB4}};
inline constexpr WfpGuid kLayerAleAuthRecvAcceptV6{
    0xA3B42C97, 0x9F04, 0x4672, {0xB8, 0x7E, 0xCE, 0xE9, 0xC4, 0x83, 0x25, 0x7F}};

// Condition fields.
inline constexpr WfpGuid kConditionIpLocalInterface{
    0x4CD62A49, 0x59C3, 0x4969, {0xB7, 0xF3, 0xBD, 0xA5, 0xD3, 0x28, 0x90, 0xA4}};
inline constexpr WfpGuid kConditionAleAppId{
    0xD78E1E87, 0x8644, 0x4EA5, {0x94, 0x37, 0xD8, 0x09, 0xEC, 0xEF, 0xC9, 0x71}};
inline constexpr WfpGuid kConditionAleUserId{
    0xAF043A0A, 0xB34D, 0x4F86, {0x97, 0x9C, 0xC9, 0x03, 0x71, 0xAF, 0x6E, 0x66}};
inline constexpr WfpGuid kConditionFlags{
    0x632CE23B, 0x5167, 0x435C, {0x86, 0xD7, 0xE9, 0x03, 0x68, 0x4A, 0xA8, 0x0C}};
inline constexpr WfpGuid kConditionIpProtocol{
    0x3971EF2B, 0x623E, 0x4F9A, {0x8C, 0xB1, 0x6E, 0x79, 0xB8, 0x06, 0xB9, 0xA7}};
// The local port; on ICMP traffic the same field holds the ICMP type.
inline constexpr WfpGuid kConditionIpLocalPort{
    0x0C1BA1AF, 0x5765, 0x453F, {0xAF, 0x22, 0xA8, 0xF7, 0x91, 0xAC, 0x77, 0x5B}};
inline constexpr WfpGuid kConditionIcmpType = kConditionIpLocalPort;
// The remote port; on ICMP traffic the same field holds the ICMP code.
inline constexpr WfpGuid kConditionIpRemotePort{
    0xC35A604D, 0xD22B, 0x4E1A, {0x91, 0xB4, 0x68, 0xF6, 0x74, 0xEE, 0x67, 0x4B}};
inline constexpr WfpGuid kConditionIcmpCode = kConditionIpRemotePort;
inline constexpr WfpGuid kConditionIpRemoteAddress{
    0xB235AE9A, 0x1D64, 0x49B8, {0xA4, 0x4C, 0x5F, 0xF3, 0xD9, 0x09, 0x50, 0x45}};
inline constexpr WfpGuid kConditionIpLocalAddress{
    0xD9EE00DE, 0xC1EF, 0x4617, {0xBF, 0xE3, 0xFF, 0xD8, 0xF5, 0xA0, 0x89, 0x57}};

// FWP_ACTION_TYPE.
inline constexpr uint32_t kFwpActionBlock = 0x1001;
inline constexpr uint32_t kFwpActionPermit = 0x1002;

// FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT: a permit that filters of lower-weight
// sublayers cannot override.
inline constexpr uint32_t kFwpmFilterFlagClearActionRight = 0x8;

// FWP_CONDITION_FLAG_IS_LOOPBACK, a bit of the FLAGS field.
inline constexpr uint32_t kFwpConditionFlagIsLoopback = 0x1;

// FWPM_SESSION_FLAG_DYNAMIC: objects added through the session vanish with it.
inline constexpr uint32_t kFwpmSessionFlagDynamic = 0x1;

// RPC_C_AUTHN_WINNT.
inline constexpr uint32_t kRpcCAuthnWinnt = 10;

// FWP_ACTRL_MATCH_FILTER: the access right a user-id condition checks.
inline constexpr uint32_t kFwpActrlMatchFilter = 0x1;

}  // namespace orvel::platform
