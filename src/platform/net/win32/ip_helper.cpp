// The IP Helper of Windows. Each function is bound on its own first use:
// some systems (and Wine) lack some of them, and only SetInterfaceDnsSettings
// may be missing without ending the process.
#include "platform/net/ip_helper.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/buffer_tries.h"
#include "platform/net/win32/ip_helper_rows.h"
#include "platform/win32/system_function.h"
#include "platform/win32/unique_resource.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

using win32::FromWindows;
using win32::SystemFunction;
using win32::ToWindows;

constexpr const wchar_t* kIphlpapi = L"iphlpapi.dll";
// Size in bytes of the first try in GetAdaptersAddresses. It need not be enough: the system
// answers with the size it wants and the call is repeated.
constexpr ULONG kFirstAdaptersBuffer = 15000;

using SetInterfaceDnsSettingsFn = DWORD(WINAPI*)(GUID, const win32::DnsInterfaceSettingsRecord*);
using GetInterfaceDnsSettingsFn = DWORD(WINAPI*)(GUID, win32::DnsInterfaceSettingsRecord*);
using FreeInterfaceDnsSettingsFn = VOID(WINAPI*)(win32::DnsInterfaceSettingsRecord*);

// decltype only takes the type of the function, so these objects create no link-time import; the
// system's own declaration still makes the compiler check the arguments of each call.
SystemFunction<decltype(&::GetIpForwardTable2)> get_ip_forward_table2{
    kIphlpapi, NameOf(IpHelperCall::kGetIpForwardTable2)};
SystemFunction<decltype(&::InitializeIpForwardEntry)> initialize_ip_forward_entry{
    kIphlpapi, NameOf(IpHelperCall::kInitializeIpForwardEntry)};
SystemFunction<decltype(&::CreateIpForwardEntry2)> create_ip_forward_entry2{
    kIphlpapi, NameOf(IpHelperCall::kCreateIpForwardEntry2)};
SystemFunction<decltype(&::DeleteIpForwardEntry2)> delete_ip_forward_entry2{
    kIphlpapi, NameOf(IpHelperCall::kDeleteIpForwardEntry2)};
SystemFunction<decltype(&::GetUnicastIpAddressTable)> get_unicast_ip_address_table{
    kIphlpapi, NameOf(IpHelperCall::kGetUnicastIpAddressTable)};
SystemFunction<decltype(&::InitializeUnicastIpAddressEntry)> initialize_unicast_ip_address_entry{
    kIphlpapi, NameOf(IpHelperCall::kInitializeUnicastIpAddressEntry)};
SystemFunction<decltype(&::CreateUnicastIpAddressEntry)> create_unicast_ip_address_entry{
    kIphlpapi, NameOf(IpHelperCall::kCreateUnicastIpAddressEntry)};
SystemFunction<decltype(&::DeleteUnicastIpAddressEntry)> delete_unicast_ip_address_entry{
    kIphlpapi, NameOf(IpHelperCall::kDeleteUnicastIpAddressEntry)};
SystemFunction<decltype(&::InitializeIpInterfaceEntry)> initialize_ip_interface_entry{
    kIphlpapi, NameOf(IpHelperCall::kInitializeIpInterfaceEntry)};
SystemFunction<decltype(&::GetIpInterfaceEntry)> get_ip_interface_entry{
    kIphlpapi, NameOf(IpHelperCall::kGetIpInterfaceEntry)};
SystemFunction<decltype(&::SetIpInterfaceEntry)> set_ip_interface_entry{
    kIphlpapi, NameOf(IpHelperCall::kSetIpInterfaceEntry)};
SystemFunction<decltype(&::GetIfEntry2)> get_if_entry2{kIphlpapi,
                                                       NameOf(IpHelperCall::kGetIfEntry2)};
SystemFunction<decltype(&::GetIfTable2)> get_if_table2{kIphlpapi,
                                                       NameOf(IpHelperCall::kGetIfTable2)};
SystemFunction<decltype(&::ConvertInterfaceAliasToLuid)> convert_interface_alias_to_luid{
    kIphlpapi, NameOf(IpHelperCall::kConvertInterfaceAliasToLuid)};
SystemFunction<decltype(&::GetAdaptersAddresses)> get_adapters_addresses{
    kIphlpapi, NameOf(IpHelperCall::kGetAdaptersAddresses)};
SystemFunction<decltype(&::ConvertInterfaceLuidToGuid)> convert_interface_luid_to_guid{
    kIphlpapi, NameOf(IpHelperCall::kConvertInterfaceLuidToGuid)};
// The signatures of the three DNS functions are written out above by hand with our own record
// type, so the compiler cannot compare them with the system's. The record's layout and these types
// have to stay in step with Windows.
SystemFunction<SetInterfaceDnsSettingsFn> set_interface_dns_settings{
    kIphlpapi, NameOf(IpHelperCall::kSetInterfaceDnsSettings)};
SystemFunction<GetInterfaceDnsSettingsFn> get_interface_dns_settings{
    kIphlpapi, NameOf(IpHelperCall::kGetInterfaceDnsSettings)};
SystemFunction<FreeInterfaceDnsSettingsFn> free_interface_dns_settings{kIphlpapi,
                                                                       "FreeInterfaceDnsSettings"};
SystemFunction<decltype(&::NotifyIpInterfaceChange)> notify_ip_interface_change{
    kIphlpapi, NameOf(IpHelperCall::kNotifyIpInterfaceChange)};
SystemFunction<decltype(&::NotifyRouteChange2)> notify_route_change2{
    kIphlpapi, NameOf(IpHelperCall::kNotifyRouteChange2)};
SystemFunction<decltype(&::CancelMibChangeNotify2)> cancel_mib_change_notify2{
    kIphlpapi, NameOf(IpHelperCall::kCancelMibChangeNotify2)};
// Named by a literal, like FreeInterfaceDnsSettings: neither goes through IpHelperCall, as the
// other functions do.
SystemFunction<decltype(&::FreeMibTable)> free_mib_table{kIphlpapi, "FreeMibTable"};

// These functions return their error code directly instead of leaving it for GetLastError, so the
// value has to be passed here straight from the call.
Status check(DWORD rc) {
  if (rc != NO_ERROR) return Error::FromWindows(rc);
  return Ok();
}

// UniqueResource takes its release function as a template argument, which must be a constant
// address. The bound function is only known at run time, so this wrapper stands in between.
void freeMibTable(void* table) { free_mib_table.Get()(table); }

// A table from the IP Helper, released with FreeMibTable.
template <typename Table>
using MibTable = win32::UniqueResource<Table*, &freeMibTable>;

// The registered callbacks. The registrations carry no caller context, so
// the system's callback finds ours here; the process shares one system
// registration per kind, so one slot per kind is enough.
std::mutex callbacks_mutex;
// Both slots are read and written only under callbacks_mutex. Registering again for a kind
// replaces the callback that notifications of that kind reach.
IpInterfaceChangeCallback interface_callback;
RouteChangeCallback route_callback;

// Runs on a thread of the system, possibly while another thread is registering.
VOID NETIOAPI_API_ onInterfaceChange(PVOID, PMIB_IPINTERFACE_ROW row, MIB_NOTIFICATION_TYPE type) {
  IpInterfaceChangeCallback callback;
  {
    std::lock_guard lock(callbacks_mutex);
    // The callback is copied under the lock and called after its release. std::mutex is not
    // recursive, so a callback that registers again from inside would otherwise block on itself.
    callback = interface_callback;
  }
  // The slot is empty when a registration failed and cleared it; the notification is then dropped.
  if (!callback) return;
  // The system may notify without a row; the callback then gets a null pointer and has to rely on
  // the type alone.
  if (row == nullptr) {
    callback(nullptr, static_cast<uint32_t>(type));
    return;
  }
  // The system's row is converted to a local copy, so the pointer the callback receives is valid
  // only until it returns. A callback that needs the row later must copy it.
  const IpInterfaceRow copy = FromWindows(*row);
  callback(&copy, static_cast<uint32_t>(type));
}

// Follows the same steps as onInterfaceChange, with the route slot: copy under the lock, call
// outside it, and pass a row that lives only for the call.
VOID NETIOAPI_API_ onRouteChange(PVOID, PMIB_IPFORWARD_ROW2 row, MIB_NOTIFICATION_TYPE type) {
  RouteChangeCallback callback;
  {
    std::lock_guard lock(callbacks_mutex);
    callback = route_callback;
  }
  if (!callback) return;
  if (row == nullptr) {
    callback(nullptr, static_cast<uint32_t>(type));
    return;
  }
  const RouteRow copy = FromWindows(*row);
  callback(&copy, static_cast<uint32_t>(type));
}

// Holds no data of its own: the bound functions and the callback slots are the globals above. Most
// methods fill a zeroed Windows record, call the bound function and turn its code into a Status or
// its output into our rows, so nothing returned points into system memory.
class Win32IpHelper final : public IpHelper {
 public:
  Result<std::vector<RouteRow>> GetIpForwardTable2(uint16_t family) override {
    MibTable<MIB_IPFORWARD_TABLE2> table;
    // On an error the macro returns here, before the table is read; NumEntries has a meaning only
    // after success.
    ORVEL_RETURN_IF_ERROR(check(get_ip_forward_table2.Get()(family, table.Put())));
    std::vector<RouteRow> rows;
    rows.reserve(table.Get()->NumEntries);
    for (ULONG i = 0; i < table.Get()->NumEntries; ++i) {
      // Each row is copied while the table is still held; the table is released when the method
      // returns.
      rows.push_back(FromWindows(table.Get()->Table[i]));
    }
    return rows;
  }

  // The system's defaults for a new route are not all zero. A caller starts from this row, changes
  // what it needs and passes it to CreateIpForwardEntry2, which applies no defaults itself.
  RouteRow InitializeIpForwardEntry() override {
    MIB_IPFORWARD_ROW2 row{};
    initialize_ip_forward_entry.Get()(&row);
    return FromWindows(row);
  }

  Status CreateIpForwardEntry2(const RouteRow& row) override {
    MIB_IPFORWARD_ROW2 w{};
    ToWindows(row, &w);
    return check(create_ip_forward_entry2.Get()(&w));
  }

  Status DeleteIpForwardEntry2(const RouteRow& row) override {
    MIB_IPFORWARD_ROW2 w{};
    ToWindows(row, &w);
    return check(delete_ip_forward_entry2.Get()(&w));
  }

  Result<std::vector<UnicastAddressRow>> GetUnicastIpAddressTable(uint16_t family) override {
    MibTable<MIB_UNICASTIPADDRESS_TABLE> table;
    // No code but NO_ERROR is accepted here, so an answer that nothing was found comes back as an
    // error, not as an empty list.
    ORVEL_RETURN_IF_ERROR(check(get_unicast_ip_address_table.Get()(family, table.Put())));
    std::vector<UnicastAddressRow> rows;
    rows.reserve(table.Get()->NumEntries);
    for (ULONG i = 0; i < table.Get()->NumEntries; ++i) {
      rows.push_back(FromWindows(table.Get()->Table[i]));
    }
    return rows;
  }

  // Plays the same part for addresses as InitializeIpForwardEntry does for routes: the starting
  // row for CreateUnicastIpAddressEntry.
  UnicastAddressRow InitializeUnicastIpAddressEntry() override {
    MIB_UNICASTIPADDRESS_ROW row{};
    initialize_unicast_ip_address_entry.Get()(&row);
    return FromWindows(row);
  }

  // Success means the address was added, not that it can be used at once: duplicate address
  // detection may still be running, and dad_state in a later read shows its progress.
  Status CreateUnicastIpAddressEntry(const UnicastAddressRow& row) override {
    MIB_UNICASTIPADDRESS_ROW w{};
    ToWindows(row, &w);
    return check(create_unicast_ip_address_entry.Get()(&w));
  }

  Status DeleteUnicastIpAddressEntry(const UnicastAddressRow& row) override {
    MIB_UNICASTIPADDRESS_ROW w{};
    ToWindows(row, &w);
    return check(delete_unicast_ip_address_entry.Get()(&w));
  }

  IpInterfaceRow InitializeIpInterfaceEntry() override {
    MIB_IPINTERFACE_ROW row{};
    initialize_ip_interface_entry.Get()(&row);
    return FromWindows(row);
  }

  // The record is both input and output: the key's family and interface select the entry, and the
  // system fills in the rest.
  Result<IpInterfaceRow> GetIpInterfaceEntry(const IpInterfaceRow& key) override {
    MIB_IPINTERFACE_ROW w{};
    ToWindows(key, &w);
    ORVEL_RETURN_IF_ERROR(check(get_ip_interface_entry.Get()(&w)));
    return FromWindows(w);
  }

  // The whole row is sent, not a difference, so a field the caller leaves at zero is sent as zero.
  // Start from a row that was read or initialized, then change it.
  Status SetIpInterfaceEntry(const IpInterfaceRow& row) override {
    MIB_IPINTERFACE_ROW w{};
    ToWindows(row, &w);
    return check(set_ip_interface_entry.Get()(&w));
  }

  Result<InterfaceRow> GetIfEntry2(uint64_t luid) override {
    // Kept on the heap because the record is large: its two texts of 257 wide characters alone
    // take 1028 bytes.
    auto row = std::make_unique<MIB_IF_ROW2>();
    *row = MIB_IF_ROW2{};
    // Only the LUID is set and the index stays zero, so the LUID alone selects the interface.
    row->InterfaceLuid.Value = luid;
    ORVEL_RETURN_IF_ERROR(check(get_if_entry2.Get()(row.get())));
    return FromWindows(*row);
  }

  Result<std::vector<InterfaceRow>> GetIfTable2() override {
    MibTable<MIB_IF_TABLE2> table;
    ORVEL_RETURN_IF_ERROR(check(get_if_table2.Get()(table.Put())));
    std::vector<InterfaceRow> rows;
    rows.reserve(table.Get()->NumEntries);
    for (ULONG i = 0; i < table.Get()->NumEntries; ++i) {
      rows.push_back(FromWindows(table.Get()->Table[i]));
    }
    return rows;
  }

  Result<uint64_t> ConvertInterfaceAliasToLuid(const std::string& alias) override {
    NET_LUID luid{};
    ORVEL_RETURN_IF_ERROR(
        check(convert_interface_alias_to_luid.Get()(win32::ToWide(alias).c_str(), &luid)));
    return static_cast<uint64_t>(luid.Value);
  }

  Result<std::vector<AdapterAddresses>> GetAdaptersAddresses(uint16_t family,
                                                             uint32_t flags) override {
    // Goes in as the buffer's size in bytes and comes back as the size needed when the buffer was
    // too small. The lambda captures it by reference, so the next try uses the new value.
    ULONG size = kFirstAdaptersBuffer;
    // 8-byte aligned storage for the chain.
    std::vector<uint64_t> buffer;
    // The adapters can change between two calls, so even the size the system asked for may be too
    // small by the next try; hence a loop and not a single repeat.
    const ULONG rc = RetryWhileTooSmall(kAdaptersAddressesTries, ULONG{ERROR_BUFFER_OVERFLOW}, [&] {
      // Rounds the bytes up to whole 8-byte elements: 15000 gives 1875 elements, exactly 15000
      // bytes, while 15001 gives 1876, or 15008 bytes. The buffer is therefore never smaller than
      // the size reported to the system.
      buffer.assign((size + 7) / 8, 0);
      return get_adapters_addresses.Get()(
          family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    });
    // Having no addresses to report is a valid answer, not a failure. A buffer still too small
    // after the last try falls through to the check below.
    if (rc == ERROR_NO_DATA) return std::vector<AdapterAddresses>{};
    ORVEL_RETURN_IF_ERROR(check(rc));
    // The chain's links and texts point into the buffer, so it is converted before the buffer goes
    // out of scope.
    return FromWindows(reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()));
  }

  Result<InterfaceGuid> ConvertInterfaceLuidToGuid(uint64_t luid) override {
    NET_LUID l;
    l.Value = luid;
    GUID guid{};
    ORVEL_RETURN_IF_ERROR(check(convert_interface_luid_to_guid.Get()(&l, &guid)));
    InterfaceGuid out;
    static_assert(sizeof(guid) == 16);
    // The bytes are kept in memory order, not in the order of the printed GUID: a first field of
    // 0x01020304 is stored as 04 03 02 01. The DNS methods copy them back the same way, so the
    // value survives the round trip.
    std::memcpy(out.bytes.data(), &guid, 16);
    return out;
  }

  Status SetInterfaceDnsSettings(const InterfaceGuid& guid,
                                 const DnsInterfaceSettings& settings) override {
    // Asked before Get, so that a system without the function gives the caller an ordinary error
    // it can handle.
    if (!set_interface_dns_settings.Exists()) return Error::FromWindows(ERROR_PROC_NOT_FOUND);
    GUID g;
    std::memcpy(&g, guid.bytes.data(), 16);
    // The record below holds pointers into these two strings, so they must stay alive and
    // unchanged until the call has returned.
    std::wstring name_server, search_list;
    const win32::DnsInterfaceSettingsRecord record = ToWindows(settings, name_server, search_list);
    return check(set_interface_dns_settings.Get()(g, &record));
  }

  Result<DnsInterfaceSettings> GetInterfaceDnsSettings(const InterfaceGuid& guid,
                                                       uint64_t flags) override {
    // Both functions are needed: the texts that the first one hands out can only be given back
    // with the second.
    if (!get_interface_dns_settings.Exists() || !free_interface_dns_settings.Exists()) {
      return Error::FromWindows(ERROR_PROC_NOT_FOUND);
    }
    GUID g;
    std::memcpy(&g, guid.bytes.data(), 16);
    win32::DnsInterfaceSettingsRecord record{};
    // The version and the flags are inputs: they tell the system which record layout it is filling
    // and what is asked for, so they are set before the call.
    record.Version = 1;
    record.Flags = flags;
    ORVEL_RETURN_IF_ERROR(check(get_interface_dns_settings.Get()(g, &record)));
    // The texts are the system's: copied, then given back on every way out.
    const DnsInterfaceSettings out = FromWindows(record);
    free_interface_dns_settings.Get()(&record);
    return out;
  }

  Result<NotificationHandle> NotifyIpInterfaceChange(uint16_t family,
                                                     IpInterfaceChangeCallback callback) override {
    {
      std::lock_guard lock(callbacks_mutex);
      // Stored before the system is asked to notify: a change can be reported before the
      // registration call has even returned, and would otherwise find an empty slot.
      interface_callback = std::move(callback);
    }
    HANDLE handle = nullptr;
    const DWORD rc =
        notify_ip_interface_change.Get()(family, onInterfaceChange, nullptr, FALSE, &handle);
    if (rc != NO_ERROR) {
      std::lock_guard lock(callbacks_mutex);
      interface_callback = nullptr;
      return Error::FromWindows(rc);
    }
    // May be zero even on success, on systems that give no handle; CancelMibChangeNotify2 accepts
    // that value.
    return reinterpret_cast<NotificationHandle>(handle);
  }

  // Uses the same order as NotifyIpInterfaceChange: store the callback, register, and empty the
  // slot again if the registration fails.
  Result<NotificationHandle> NotifyRouteChange2(uint16_t family,
                                                RouteChangeCallback callback) override {
    {
      std::lock_guard lock(callbacks_mutex);
      route_callback = std::move(callback);
    }
    HANDLE handle = nullptr;
    const DWORD rc = notify_route_change2.Get()(family, onRouteChange, nullptr, FALSE, &handle);
    if (rc != NO_ERROR) {
      std::lock_guard lock(callbacks_mutex);
      route_callback = nullptr;
      return Error::FromWindows(rc);
    }
    return reinterpret_cast<NotificationHandle>(handle);
  }

  Status CancelMibChangeNotify2(NotificationHandle handle) override {
    // Some systems give a registration no handle (Wine); there is nothing to
    // cancel then.
    if (handle == 0) return Ok();
    // The system waits here for a notification in progress to finish, so cancelling a registration
    // from inside its own callback would deadlock.
    return check(cancel_mib_change_notify2.Get()(reinterpret_cast<HANDLE>(handle)));
  }
};

}  // namespace

// Built on the first call, which the language makes thread-safe, and shared by all callers, as are
// the callback slots behind it.
IpHelper& SystemIpHelper() {
  static Win32IpHelper helper;
  return helper;
}

}  // namespace orvel::platform
