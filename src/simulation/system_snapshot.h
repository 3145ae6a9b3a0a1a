// What the network and filtering parts of the system report are written
// from: plain values, as the system's query calls return them, so that one
// writer serves the simulated machine's state and a live machine read
// through the ports alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ip_helper.h"
#include "platform/net/wfp.h"

namespace orvel::simulation {

// An interface's DNS servers and search domains of one family.
struct SnapshotDns {
  std::vector<std::string> servers;
  std::vector<std::string> search;
  friend bool operator==(const SnapshotDns&, const SnapshotDns&) = default;
};

// One family of an interface: its IP interface row (none: the interface
// has none of that family), and the addresses and routes that someone made
// through the API (not those Windows makes itself, see MadeBySystem).
struct SnapshotFamily {
  std::optional<platform::IpInterfaceRow> ip_interface;
  std::vector<platform::UnicastAddressRow> addresses;
  std::vector<platform::RouteRow> routes;
  // None: no settings were ever given for the family.
  std::optional<SnapshotDns> dns;
};

struct SnapshotInterface {
  // None: the interface is gone.
  std::optional<std::string> alias;
  std::optional<platform::InterfaceGuid> guid;
  SnapshotFamily v4;
  SnapshotFamily v6;
};

// DNS settings Windows keeps in the registry key of an interface that is
// gone, under its GUID; only those that still name a server or a domain.
struct SnapshotKeptDns {
  platform::InterfaceGuid guid;
  uint16_t family = 0;
  SnapshotDns dns;
};

struct SystemSnapshot {
  std::vector<SnapshotInterface> interfaces;
  std::vector<SnapshotKeptDns> kept_dns;

  std::vector<platform::WfpSession> sessions;
  std::vector<platform::WfpProvider> providers;
  std::vector<platform::WfpSublayer> sublayers;
  std::vector<platform::WfpFilter> filters;
  // The engine's application identifier of the directory the program that
  // added the filters is installed in (its text, without the terminating
  // NUL): identifiers below it are written relative to it.
  std::u16string installation_app_id;
  // The alias of each interface a filter condition names by its LUID.
  std::map<uint64_t, std::string> interface_names;
};

}  // namespace orvel::simulation
