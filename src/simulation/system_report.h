// One text form of everything a tunnel put on the system. tunnel-sim
// writes it from the simulated Windows; the stand-in wireguard.dll,
// iphlpapi.dll and fwpuclnt.dll of the Wine runs write their parts from
// what they decoded of the real program's Windows structures; `tunnelconf
// report` writes the network and filtering parts from what a machine's own
// query calls return (live_report.h). The network and filtering parts are
// written from a snapshot of plain values (system_snapshot.h) that each of
// them fills, so whatever differs between them is a fault of the
// conversions in between.
//
// What honestly differs between the two machines is written in a form that
// does not: the provider and sublayer by their display names (their keys
// come from CoCreateGuid), the application identifier relative to the
// program's installation directory, security descriptors as SDDL text.
// Process ids, LUIDs, interface indexes, handles and the engine's filter ids
// stay out; so do the rows the system makes itself and the machine's own
// interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/libraries/sim/wireguard_driver_image.h"
#include "simulation/system_snapshot.h"

namespace orvel::platform::sim {
class IpStack;
class SimWfp;
}  // namespace orvel::platform::sim

namespace orvel::simulation {

// One adapter as the driver knows it.
struct ReportedAdapter {
  std::string name;  // UTF-8
  uint32_t state = 0;
  // The configuration it received last.
  std::optional<platform::sim::DecodedImage> configuration;
};

// Each part is a series of lines, each ending in '\n'.

// The driver's adapters and their configurations.
std::string DriverReport(const std::vector<ReportedAdapter>& adapters);

// A row's fields by the report's names and in its order, each value in the
// report's text.
using ReportFields = std::vector<std::pair<std::string, std::string>>;
ReportFields IpInterfaceFields(const platform::IpInterfaceRow& row);
ReportFields AddressFields(const platform::UnicastAddressRow& row);
ReportFields RouteFields(const platform::RouteRow& row);
// "ALE_AUTH_CONNECT_V4" and the like for the layers the tunnel uses, else
// the key in braces.
std::string ReportLayerName(const platform::WfpGuid& key);
// The items separated by spaces, or "none".
std::string ReportList(const std::vector<std::string>& items);
// "10.0.0.2/24".
std::string AddressName(const platform::UnicastAddressRow& row);
// The destination, and " via " the next hop when there is one.
std::string RouteName(const platform::RouteRow& row);

// The IP interfaces, addresses, routes and DNS settings of the snapshot's
// interfaces, with each interface's name and GUID; then the DNS settings
// kept for interfaces that are gone.
std::string NetworkReport(const SystemSnapshot& snapshot);

// One filtering object of the report: its kind ("session", "provider",
// "sublayer", "filter"), its display name and description, and its fields
// by the report's names and in its order, each value in the report's text
// (a filter's conditions each a field "condition").
struct ReportObject {
  std::string kind;
  std::string name;
  std::string description;
  ReportFields fields;
};
std::vector<ReportObject> FirewallObjects(const SystemSnapshot& snapshot);

// The engine's sessions, providers, sublayers and committed filters with
// every condition, application identifiers relative to the installation
// directory and interfaces by their alias.
std::string FirewallReport(const SystemSnapshot& snapshot);

// The snapshot's parts from the simulated machine's state.

// `adapters`, the tunnel's interfaces by LUID.
void AddNetworkState(SystemSnapshot& snapshot, const platform::sim::IpStack& stack,
                     const std::vector<uint64_t>& adapters);
// What the stack keeps under each GUID of `gone` that still names a DNS
// server or domain.
void AddKeptDns(SystemSnapshot& snapshot, const platform::sim::IpStack& stack,
                const std::vector<platform::InterfaceGuid>& gone);
// `installationDirectory` is the directory of the program that added the
// objects, as its path names it; `interfaceName` names the interface of a
// LUID (its alias), for the conditions on an interface.
void AddFirewallState(SystemSnapshot& snapshot, const platform::sim::SimWfp& engine,
                      const std::u16string& installationDirectory,
                      const std::function<std::string(uint64_t luid)>& interfaceName);

// "1.2.3.4" or the shortest IPv6 text of an address (`family` 2 or 23; four
// bytes used for IPv4).
std::string ReportAddressText(uint16_t family, const uint8_t* bytes);

}  // namespace orvel::simulation
