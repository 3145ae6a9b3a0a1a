// The stand-in IP Helper and filtering engine as a program meets them: loaded
// from their files, called through their exports, with the simulated system
// process they send every call to running beside the test. What they
// promise beyond the decoding: change notifications on a thread of their
// own, a cancel that returns only after a running callback has, and memory
// that goes back only through the matching free call (anything else is
// counted, not freed).
#include <windows.h>
// After windows.h, which they need.
#include <fwpmu.h>
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/net/wfp_keys.h"
#include "standins/iphlpapi/iphlpapi_decode.h"

namespace {

std::wstring windowsPath(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p != 0; ++p) path.push_back(*p == '/' ? L'\\' : *p);
  return path;
}

template <typename F>
F bind(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The value after `key ` on the system process's state file's line starting
// with it.
std::string stateValue(const wchar_t* prefix, const std::string& key) {
  // The system process's files, and the pipe file of this process.
  const std::wstring owner = std::wstring(prefix) == L"pipe"
                                 ? std::to_wstring(GetCurrentProcessId())
                                 : std::wstring(L"system");
  const std::wstring name = std::wstring(L"C:\\orvel-standin\\") + prefix + L"-" + owner + L".txt";
  std::string text;
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

class StandinLibraryTest : public ::testing::Test {
 protected:
  // The system process, which ends when its input does.
  static void SetUpTestSuite() {
    CreateDirectoryW(L"C:\\orvel-standin", nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &system_input_, &inherit, 0));
    SetHandleInformation(system_input_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + windowsPath(ORVEL_SYSTEM_PROCESS) + L"\"";
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &info));
    CloseHandle(read_end);
    CloseHandle(info.hThread);
    system_process_ = info.hProcess;
    // It writes its state once it serves.
    for (int i = 0; i < 300 && stateValue(L"iphlpapi", "tables").empty(); ++i) Sleep(50);
  }

  void SetUp() override {
    iphlpapi_ = LoadLibraryExW(windowsPath(ORVEL_STANDIN_IPHLPAPI).c_str(), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
    fwpuclnt_ = LoadLibraryExW(windowsPath(ORVEL_STANDIN_FWPUCLNT).c_str(), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(iphlpapi_, nullptr);
    ASSERT_NE(fwpuclnt_, nullptr);
    // The stand-ins, not the system's libraries of the same names.
    ASSERT_NE(GetProcAddress(iphlpapi_, "OrvelStandinAddAdapter"), nullptr);
  }

  // The prefix is shared with other tests: leave no state behind. (The
  // libraries stay loaded; their state lives as long as the process.)
  static void TearDownTestSuite() {
    if (system_input_ != nullptr) CloseHandle(system_input_);
    if (WaitForSingleObject(system_process_, 5000) != WAIT_OBJECT_0) {
      TerminateProcess(system_process_, 1);
      WaitForSingleObject(system_process_, 5000);
    }
    CloseHandle(system_process_);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"C:\\orvel-standin\\*.txt", &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((std::wstring(L"C:\\orvel-standin\\") + found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(L"C:\\orvel-standin");
  }

  static inline HANDLE system_process_ = nullptr;
  static inline HANDLE system_input_ = nullptr;
  HMODULE iphlpapi_ = nullptr;
  HMODULE fwpuclnt_ = nullptr;
};

struct CallbackProbe {
  std::atomic<DWORD> thread{0};
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  HANDLE release = nullptr;
};

VOID WINAPI onInterface(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  auto* probe = static_cast<CallbackProbe*>(context);
  probe->thread = GetCurrentThreadId();
  ++probe->calls;
  probe->entered = true;
  WaitForSingleObject(probe->release, 5000);
  probe->finished = true;
}

TEST_F(StandinLibraryTest, CancelWaitsForTheRunningCallbackOnTheLibrarysThread) {
  auto notify = bind<decltype(&NotifyIpInterfaceChange)>(iphlpapi_, "NotifyIpInterfaceChange");
  auto cancel = bind<decltype(&CancelMibChangeNotify2)>(iphlpapi_, "CancelMibChangeNotify2");
  auto add = bind<void(WINAPI*)(DWORD64, const wchar_t*, const GUID*)>(iphlpapi_,
                                                                       "OrvelStandinAddAdapter");
  CallbackProbe probe;
  probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE handle = nullptr;
  ASSERT_EQ(notify(AF_UNSPEC, onInterface, &probe, FALSE, &handle), NO_ERROR);
  ASSERT_NE(handle, nullptr);

  // The adapter's two IP interfaces are announced; the first callback holds.
  struct Adder {
    decltype(add) add;
  } adder{add};
  HANDLE adding = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        static_cast<Adder*>(p)->add(0x0035000009000000ull, L"probe", nullptr);
        return 0;
      },
      &adder, 0, nullptr);
  for (int i = 0; i < 500 && !probe.entered; ++i) Sleep(10);
  ASSERT_TRUE(probe.entered);
  EXPECT_NE(probe.thread.load(), GetCurrentThreadId());

  // Cancelling now must wait until the callback has returned.
  struct Canceller {
    decltype(cancel) cancel;
    HANDLE handle;
    std::atomic<bool> done{false};
  } canceller{cancel, handle};
  HANDLE cancelling = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Canceller*>(p);
        const DWORD rc = c->cancel(c->handle);
        c->done = true;
        return rc;
      },
      &canceller, 0, nullptr);
  Sleep(200);
  EXPECT_FALSE(canceller.done) << "the cancel returned while the callback was running";
  SetEvent(probe.release);
  ASSERT_EQ(WaitForSingleObject(cancelling, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.finished);
  DWORD rc = 1;
  GetExitCodeThread(cancelling, &rc);
  EXPECT_EQ(rc, DWORD{NO_ERROR});
  // The second interface's addition never reaches the cancelled registration.
  ASSERT_EQ(WaitForSingleObject(adding, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(probe.calls, 1);
  CloseHandle(adding);
  CloseHandle(cancelling);
  CloseHandle(probe.release);
}

struct SelfCancel {
  decltype(&CancelMibChangeNotify2) cancel = nullptr;
  HANDLE handle = nullptr;
  std::atomic<int> calls{0};
  std::atomic<DWORD> rc{1};
  MIB_IPINTERFACE_ROW row{};
};

VOID WINAPI cancelInside(PVOID context, PMIB_IPINTERFACE_ROW row, MIB_NOTIFICATION_TYPE) {
  auto* probe = static_cast<SelfCancel*>(context);
  if (probe->calls++ > 0) return;
  if (row != nullptr) probe->row = *row;
  probe->rc = probe->cancel(probe->handle);
}

// On Windows a cancel from inside the registration's own callback never
// returns: the stand-in names it a fault of the program rather than letting
// it pass. The row of the notification has only the members the
// documentation promises.
TEST_F(StandinLibraryTest, CancelInsideItsOwnCallbackIsAFaultOfTheProgram) {
  auto notify = bind<decltype(&NotifyIpInterfaceChange)>(iphlpapi_, "NotifyIpInterfaceChange");
  auto add = bind<void(WINAPI*)(DWORD64, const wchar_t*, const GUID*)>(iphlpapi_,
                                                                       "OrvelStandinAddAdapter");
  SelfCancel probe;
  probe.cancel = bind<decltype(&CancelMibChangeNotify2)>(iphlpapi_, "CancelMibChangeNotify2");
  ASSERT_EQ(stateValue(L"iphlpapi", "program-fault"), "");
  ASSERT_EQ(notify(AF_UNSPEC, cancelInside, &probe, FALSE, &probe.handle), NO_ERROR);
  // Returns once the additions have been delivered.
  add(0x003500000A000000ull, L"self-cancel", nullptr);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_NE(stateValue(L"iphlpapi", "program-fault"), "");
  EXPECT_EQ(probe.row.InterfaceLuid.Value, 0x003500000A000000ull);
  EXPECT_NE(probe.row.Family, 0);
  EXPECT_NE(probe.row.InterfaceIndex, 0u);
  EXPECT_EQ(probe.row.NlMtu, 0u);
  EXPECT_EQ(probe.row.Metric, 0u);
  EXPECT_EQ(probe.row.Connected, 0);
}

TEST_F(StandinLibraryTest, MemoryGoesBackOnlyThroughTheMatchingFree) {
  auto appId = bind<decltype(&FwpmGetAppIdFromFileName0)>(fwpuclnt_, "FwpmGetAppIdFromFileName0");
  auto freeMemory = bind<decltype(&FwpmFreeMemory0)>(fwpuclnt_, "FwpmFreeMemory0");
  auto table = bind<decltype(&GetIpForwardTable2)>(iphlpapi_, "GetIpForwardTable2");
  auto freeTable = bind<decltype(&FreeMibTable)>(iphlpapi_, "FreeMibTable");

  FWP_BYTE_BLOB* blob = nullptr;
  ASSERT_EQ(appId(L"C:\\Program Files\\Orvel\\Orvel_wireguard.exe", &blob), DWORD{ERROR_SUCCESS});
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(stateValue(L"fwpuclnt", "allocations"), "1");
  // A table of the other library is not the engine's memory.
  MIB_IPFORWARD_TABLE2* routes = nullptr;
  ASSERT_EQ(table(AF_INET, &routes), DWORD{NO_ERROR});
  EXPECT_GE(routes->NumEntries, 1u);  // the physical interface's default route
  void* wrong = routes;
  freeMemory(&wrong);
  EXPECT_EQ(stateValue(L"fwpuclnt", "wrong-frees"), "1");
  EXPECT_EQ(wrong, static_cast<void*>(routes));
  freeTable(blob);
  EXPECT_EQ(stateValue(L"iphlpapi", "wrong-frees"), "1");

  void* own = blob;
  freeMemory(&own);
  EXPECT_EQ(own, nullptr);
  EXPECT_EQ(stateValue(L"fwpuclnt", "allocations"), "0");
  freeTable(routes);
  EXPECT_EQ(stateValue(L"iphlpapi", "tables"), "0");
  freeTable(routes);  // twice
  EXPECT_EQ(stateValue(L"iphlpapi", "wrong-frees"), "2");
}

// The reader's side: what the engine holds comes back through the
// enumerations, each read's entries in one block that one FwpmFreeMemory0
// releases, whatever they point to.
TEST_F(StandinLibraryTest, EnumerationsHandOutTheEnginesObjectsInOneBlockEach) {
  auto open = bind<decltype(&FwpmEngineOpen0)>(fwpuclnt_, "FwpmEngineOpen0");
  auto close = bind<decltype(&FwpmEngineClose0)>(fwpuclnt_, "FwpmEngineClose0");
  auto addProvider = bind<decltype(&FwpmProviderAdd0)>(fwpuclnt_, "FwpmProviderAdd0");
  auto addFilter = bind<decltype(&FwpmFilterAdd0)>(fwpuclnt_, "FwpmFilterAdd0");
  auto createFilters =
      bind<decltype(&FwpmFilterCreateEnumHandle0)>(fwpuclnt_, "FwpmFilterCreateEnumHandle0");
  auto filters = bind<decltype(&FwpmFilterEnum0)>(fwpuclnt_, "FwpmFilterEnum0");
  auto destroyFilters =
      bind<decltype(&FwpmFilterDestroyEnumHandle0)>(fwpuclnt_, "FwpmFilterDestroyEnumHandle0");
  auto createSessions =
      bind<decltype(&FwpmSessionCreateEnumHandle0)>(fwpuclnt_, "FwpmSessionCreateEnumHandle0");
  auto sessions = bind<decltype(&FwpmSessionEnum0)>(fwpuclnt_, "FwpmSessionEnum0");
  auto destroySessions =
      bind<decltype(&FwpmSessionDestroyEnumHandle0)>(fwpuclnt_, "FwpmSessionDestroyEnumHandle0");
  auto freeMemory = bind<decltype(&FwpmFreeMemory0)>(fwpuclnt_, "FwpmFreeMemory0");
  for (void* f : {(void*)createFilters, (void*)filters, (void*)destroyFilters,
                  (void*)createSessions, (void*)sessions, (void*)destroySessions,
                  (void*)GetProcAddress(fwpuclnt_, "FwpmProviderEnum0"),
                  (void*)GetProcAddress(fwpuclnt_, "FwpmSubLayerEnum0")}) {
    ASSERT_NE(f, nullptr);
  }

  FWPM_SESSION0 session{};
  wchar_t session_name[] = L"enumerations";
  session.displayData.name = session_name;
  session.flags = orvel::platform::kFwpmSessionFlagDynamic;
  HANDLE engine = nullptr;
  ASSERT_EQ(open(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &engine), DWORD{ERROR_SUCCESS});
  GUID provider_key{0x0e0e0e0e, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  FWPM_PROVIDER0 provider{};
  provider.providerKey = provider_key;
  wchar_t provider_name[] = L"enumerated provider";
  provider.displayData.name = provider_name;
  ASSERT_EQ(addProvider(engine, &provider, nullptr), DWORD{ERROR_SUCCESS});
  auto addSublayer = bind<decltype(&FwpmSubLayerAdd0)>(fwpuclnt_, "FwpmSubLayerAdd0");
  GUID sublayer_key{0x0d0d0d0d, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  FWPM_SUBLAYER0 sublayer{};
  sublayer.subLayerKey = sublayer_key;
  wchar_t sublayer_name[] = L"enumerated sublayer";
  sublayer.displayData.name = sublayer_name;
  sublayer.providerKey = &provider_key;
  ASSERT_EQ(addSublayer(engine, &sublayer, nullptr), DWORD{ERROR_SUCCESS});
  UINT64 luid = 0x0035000001000000ull;
  FWP_V6_ADDR_AND_MASK link_local{};
  link_local.addr[0] = 0xfe;
  link_local.addr[1] = 0x80;
  link_local.prefixLength = 10;
  FWPM_FILTER_CONDITION0 conditions[2]{};
  conditions[0].conditionValue.type = FWP_UINT64;
  conditions[0].conditionValue.uint64 = &luid;
  conditions[1].conditionValue.type = FWP_V6_ADDR_MASK;
  conditions[1].conditionValue.v6AddrMask = &link_local;
  FWPM_FILTER0 filter{};
  wchar_t filter_name[] = L"enumerated filter";
  filter.displayData.name = filter_name;
  filter.providerKey = &provider_key;
  filter.subLayerKey = sublayer_key;
  filter.layerKey =
      GUID{0x4A72393B, 0x319F, 0x44BC, {0x84, 0xC3, 0xBA, 0x54, 0xDC, 0xB3, 0xB6, 0xB4}};
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = 12;
  filter.numFilterConditions = 2;
  filter.filterCondition = conditions;
  filter.action.type = FWP_ACTION_PERMIT;
  UINT64 id = 0;
  ASSERT_EQ(addFilter(engine, &filter, nullptr, &id), DWORD{ERROR_SUCCESS});
  const std::string allocations = stateValue(L"fwpuclnt", "allocations");

  HANDLE enumeration = nullptr;
  ASSERT_EQ(createFilters(engine, nullptr, &enumeration), DWORD{ERROR_SUCCESS});
  FWPM_FILTER0** entries = nullptr;
  UINT32 returned = 0;
  ASSERT_EQ(filters(engine, enumeration, 100, &entries, &returned), DWORD{ERROR_SUCCESS});
  ASSERT_EQ(returned, 1u);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(std::wstring(entries[0]->displayData.name), L"enumerated filter");
  ASSERT_EQ(entries[0]->numFilterConditions, 2u);
  EXPECT_EQ(*entries[0]->filterCondition[0].conditionValue.uint64, luid);
  EXPECT_EQ(entries[0]->filterCondition[1].conditionValue.v6AddrMask->prefixLength, 10);
  EXPECT_EQ(stateValue(L"fwpuclnt", "allocations"), std::to_string(std::stoi(allocations) + 1));
  // Read to the end: nothing more.
  FWPM_FILTER0** rest = nullptr;
  ASSERT_EQ(filters(engine, enumeration, 100, &rest, &returned), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(returned, 0u);
  void* block = entries;
  freeMemory(&block);
  block = rest;
  freeMemory(&block);
  EXPECT_EQ(stateValue(L"fwpuclnt", "allocations"), allocations);
  EXPECT_EQ(destroyFilters(engine, enumeration), DWORD{ERROR_SUCCESS});

  // The session, with the process that opened it.
  ASSERT_EQ(createSessions(engine, nullptr, &enumeration), DWORD{ERROR_SUCCESS});
  FWPM_SESSION0** listed = nullptr;
  ASSERT_EQ(sessions(engine, enumeration, 100, &listed, &returned), DWORD{ERROR_SUCCESS});
  bool found = false;
  for (UINT32 i = 0; i < returned; ++i) {
    if (std::wstring(listed[i]->displayData.name) != L"enumerations") continue;
    found = true;
    EXPECT_EQ(listed[i]->processId, GetCurrentProcessId());
    EXPECT_EQ(listed[i]->flags, UINT32{orvel::platform::kFwpmSessionFlagDynamic});
  }
  EXPECT_TRUE(found);
  block = listed;
  freeMemory(&block);
  EXPECT_EQ(destroySessions(engine, enumeration), DWORD{ERROR_SUCCESS});
  // A template asks for what the simulated engine does not pick.
  FWPM_FILTER_ENUM_TEMPLATE0 only{};
  EXPECT_EQ(createFilters(engine, &only, &enumeration), DWORD{ERROR_NOT_SUPPORTED});
  EXPECT_EQ(close(engine), DWORD{ERROR_SUCCESS});
  EXPECT_EQ(stateValue(L"fwpuclnt", "allocations"), allocations);
}

// The record GetInterfaceDnsSettings fills, as the settings were set;
// its texts go back through FreeInterfaceDnsSettings only, once. The
// interface is found by the alias GetIfEntry2 gives, and listed by
// GetIfTable2.
TEST_F(StandinLibraryTest, AnInterfaceByItsAliasAndItsDnsSettingsReadBack) {
  auto add = bind<void(WINAPI*)(DWORD64, const wchar_t*, const GUID*)>(iphlpapi_,
                                                                       "OrvelStandinAddAdapter");
  auto byAlias =
      bind<decltype(&ConvertInterfaceAliasToLuid)>(iphlpapi_, "ConvertInterfaceAliasToLuid");
  auto ifEntry = bind<decltype(&GetIfEntry2)>(iphlpapi_, "GetIfEntry2");
  using Record = orvel::standin::DnsInterfaceSettings1;
  auto setDns = bind<DWORD(WINAPI*)(GUID, const Record*)>(iphlpapi_, "SetInterfaceDnsSettings");
  auto getDns = bind<DWORD(WINAPI*)(GUID, Record*)>(iphlpapi_, "GetInterfaceDnsSettings");
  auto freeDns = bind<VOID(WINAPI*)(Record*)>(iphlpapi_, "FreeInterfaceDnsSettings");
  ASSERT_NE(getDns, nullptr);
  ASSERT_NE(freeDns, nullptr);

  const UINT64 luid = 0x003500000B000000ull;
  const GUID guid{0x0b0b0b0b, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  add(luid, L"Orvel_Tunnel", &guid);
  NET_LUID found{};
  ASSERT_EQ(byAlias(L"Orvel_Tunnel", &found), DWORD{NO_ERROR});
  EXPECT_EQ(found.Value, luid);
  EXPECT_NE(byAlias(L"no such interface", &found), DWORD{NO_ERROR});
  MIB_IF_ROW2 row{};
  row.InterfaceLuid.Value = luid;
  ASSERT_EQ(ifEntry(&row), DWORD{NO_ERROR});
  EXPECT_EQ(std::wstring(row.Alias), L"Orvel_Tunnel");
  // The table of every interface holds it with its GUID, and goes back
  // through FreeMibTable.
  auto ifTable = bind<decltype(&GetIfTable2)>(iphlpapi_, "GetIfTable2");
  auto freeTable = bind<decltype(&FreeMibTable)>(iphlpapi_, "FreeMibTable");
  const int before = std::stoi(stateValue(L"iphlpapi", "tables"));
  MIB_IF_TABLE2* all = nullptr;
  ASSERT_EQ(ifTable(&all), DWORD{NO_ERROR});
  ASSERT_NE(all, nullptr);
  int listed = 0;
  for (ULONG i = 0; i < all->NumEntries; ++i) {
    if (all->Table[i].InterfaceLuid.Value != luid) continue;
    ++listed;
    EXPECT_EQ(std::wstring(all->Table[i].Alias), L"Orvel_Tunnel");
    EXPECT_EQ(std::memcmp(&all->Table[i].InterfaceGuid, &guid, sizeof guid), 0);
  }
  EXPECT_EQ(listed, 1);
  EXPECT_GE(all->NumEntries, 2u);  // the physical interface too
  EXPECT_EQ(std::stoi(stateValue(L"iphlpapi", "tables")), before + 1);
  freeTable(all);
  EXPECT_EQ(std::stoi(stateValue(L"iphlpapi", "tables")), before);

  wchar_t servers[] = L"10.64.0.1,10.64.0.2";
  wchar_t search[] = L"corp.example";
  Record set{};
  set.Version = 1;
  set.Flags = 0x6;
  set.NameServer = servers;
  set.SearchList = search;
  ASSERT_EQ(setDns(guid, &set), DWORD{NO_ERROR});
  const int tables = std::stoi(stateValue(L"iphlpapi", "tables"));
  const int wrong = std::stoi(stateValue(L"iphlpapi", "wrong-frees"));
  Record got{};
  got.Version = 1;
  ASSERT_EQ(getDns(guid, &got), DWORD{NO_ERROR});
  EXPECT_EQ(got.Version, 1u);
  EXPECT_EQ(got.Flags, 0x6u);
  ASSERT_NE(got.NameServer, nullptr);
  EXPECT_EQ(std::wstring(got.NameServer), L"10.64.0.1,10.64.0.2");
  EXPECT_EQ(std::wstring(got.SearchList), L"corp.example");
  EXPECT_EQ(std::stoi(stateValue(L"iphlpapi", "tables")), tables + 2);
  freeDns(&got);
  EXPECT_EQ(std::stoi(stateValue(L"iphlpapi", "tables")), tables);
  EXPECT_EQ(std::stoi(stateValue(L"iphlpapi", "wrong-frees")), wrong);
  freeDns(&got);  // twice
  EXPECT_EQ(std::stoi(stateValue(L"iphlpapi", "wrong-frees")), wrong + 2);
}

// Last, as it ends the system process: a call then fails at once with the
// code the real libraries give when their service is gone, and says which
// call went unanswered.
TEST_F(StandinLibraryTest, WithoutTheSystemProcessACallFailsAtOnceAndSaysSo) {
  auto table = bind<decltype(&GetIpForwardTable2)>(iphlpapi_, "GetIpForwardTable2");
  CloseHandle(system_input_);
  system_input_ = nullptr;
  ASSERT_EQ(WaitForSingleObject(system_process_, 5000), WAIT_OBJECT_0);
  MIB_IPFORWARD_TABLE2* routes = nullptr;
  const DWORD started = GetTickCount();
  EXPECT_EQ(table(AF_INET, &routes), DWORD{1722});
  EXPECT_LT(GetTickCount() - started, 5000u);
  EXPECT_EQ(routes, nullptr);
  EXPECT_EQ(stateValue(L"pipe", "no"),
            "answer from the system process to GetIpForwardTable2 within 15000 ms");
}

}  // namespace
