/*
 * Turns the simulated stack's rows into single heap blocks in the MIB table layout, and its DNS
 * settings into a record with heap texts. The table writers share one template that sizes,
 * allocates and counts; a null block passes straight up to the caller.
 */
#include "standins/iphlpapi/iphlpapi_encode.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/utf.h"

namespace orvel::standin {
namespace {

template <typename Table, typename PortRow, typename Row>
Table* mibTable(const std::vector<PortRow>& rows, void (*write)(const PortRow&, Row*)) {
  // Row is deduced from the writer alone and sets the block's size, so it must be the table's own
  // element type.
  static_assert(std::is_same_v<std::remove_extent_t<decltype(Table::Table)>, Row>);
  // The table declares room for one row, which an empty table keeps.
  const size_t bytes = offsetof(Table, Table) + sizeof(Row) * (rows.empty() ? 1 : rows.size());
  auto* table = static_cast<Table*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
  if (table == nullptr) return nullptr;
  table->NumEntries = static_cast<ULONG>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) write(rows[i], &table->Table[i]);
  return table;
}

// The extra zeroed WCHAR ends the text: "ab" takes three. An empty text still gets a block, so
// null means only a failed allocation.
PWSTR heapText(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  auto* text = static_cast<PWSTR>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WCHAR) * (wide.size() + 1)));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < wide.size(); ++i) text[i] = static_cast<WCHAR>(wide[i]);
  return text;
}

}  // namespace

MIB_IPFORWARD_TABLE2* WriteRouteTable(const std::vector<platform::RouteRow>& rows) {
  return mibTable<MIB_IPFORWARD_TABLE2>(rows, &WriteRoute);
}

MIB_UNICASTIPADDRESS_TABLE* WriteAddressTable(
    const std::vector<platform::UnicastAddressRow>& rows) {
  return mibTable<MIB_UNICASTIPADDRESS_TABLE>(rows, &WriteAddress);
}

MIB_IF_TABLE2* WriteInterfaceTable(const std::vector<platform::InterfaceRow>& rows,
                                   const std::vector<platform::InterfaceGuid>& guids) {
  // The shared template passes a writer no index, so the GUIDs are matched up in a second pass.
  // The plus makes the lambda a function pointer, which deducing Row needs.
  MIB_IF_TABLE2* table = mibTable<MIB_IF_TABLE2>(
      rows, +[](const platform::InterfaceRow&, MIB_IF_ROW2*) {});
  if (table == nullptr) return nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    WriteInterface(rows[i], i < guids.size() ? guids[i] : platform::InterfaceGuid{},
                   &table->Table[i]);
  }
  return table;
}

bool WriteDnsSettings(const platform::DnsInterfaceSettings& settings, DnsInterfaceSettings1* out) {
  std::memset(out, 0, sizeof *out);
  out->Version = settings.version;
  out->Flags = settings.flags;
  out->NameServer = heapText(settings.name_server);
  out->SearchList = heapText(settings.search_list);
  // Either allocation may fail alone, so each text is checked before it is freed.
  if (out->NameServer != nullptr && out->SearchList != nullptr) return true;
  if (out->NameServer != nullptr) HeapFree(GetProcessHeap(), 0, out->NameServer);
  if (out->SearchList != nullptr) HeapFree(GetProcessHeap(), 0, out->SearchList);
  out->NameServer = nullptr;
  out->SearchList = nullptr;
  return false;
}

}  // namespace orvel::standin
