/*
 * Gathers the system's adapters into one set of ports and builds from it the single service object
 * that later calls hand out again.
 */
#include "internal/platform/pc/process/wireguard/system_service.h"

namespace orvel::wireguard {

tunnel::ServiceSystem& SystemServiceSystem() {
  // The initialiser runs once, even if threads race to the first call; the object is never
  // deleted, so no static destructor ends it at exit.
  static tunnel::ServiceSystem* system = [] {
    // Static because the ports take its address, which a plain local would leave dangling once the
    // lambda returns.
    static tunnel::NetworkEnvironment network = tunnel::NetworkEnvironment::System();
    tunnel::ServicePorts ports;
    ports.control = &platform::SystemServiceDispatcher();
    ports.clock = &platform::SystemClock();
    ports.wireguard = &platform::SystemWireGuardLibrary();
    ports.driver_log = driver::RingLogTarget();
    ports.stacks = &platform::SystemThreadStacks();
    ports.exit = &platform::SystemProcessExit();
    ports.service_query = &platform::SystemServiceQuery();
    ports.os_version = &platform::SystemOsVersionApi();
    ports.config_files = &platform::SystemConfigFileReader();
    ports.dpapi = &platform::SystemDpapi();
    ports.file_security = &platform::SystemFileSecurity();
    ports.token = &platform::SystemTokenApi();
    ports.resolver = &platform::SystemResolver();
    ports.processes = &platform::SystemChildProcessApi();
    ports.registry = &platform::SystemRegistry();
    ports.network = &network;
    return new tunnel::ServiceSystem(ports);
  }();
  return *system;
}

}  // namespace orvel::wireguard
