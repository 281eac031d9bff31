// WindowsVMStatisticsZKR, a snapshot of the system's memory figures, and WindowsMCIZKR, which
// sends one command string to the media control interface.
#include "frame/text.h"
#include "registry/registry.h"
#include <mmsystem.h>
#include <cstring>

namespace {

// Eight figures the host reads in place; each is the system's unsigned number, bit for bit.
struct StatisticsData {
  int32_t pagesize;
  int32_t memoryLoad;
  int32_t totalPhysicalMemory;
  int32_t availablePhysicalMemory;
  int32_t totalPageFileMemory;
  int32_t availablePageFileMemory;
  int32_t totalVirtualMemory;
  int32_t availableVirtualMemory;
};
// All eight fields are four-byte integers, so 8 x 4 = 32 holds in 32-bit and 64-bit builds alike
// and needs no guard, unlike the check on MciData.
static_assert(sizeof(StatisticsData) == 32, "WindowsVMStatisticsZKR data is 32 bytes");

// The null after StandardAccessor leaves out a setter, so the host can only read the figure,
// straight from its offset in the instance data.
#define FIGURE(name, field) \
  { nullptr, name, "Integer", 0, StandardAccessor, nullptr, offsetof(StatisticsData, field), {} }
const PropertyDefinition kStatisticsProperties[] = {
  FIGURE("Pagesize", pagesize),
  FIGURE("MemoryLoad", memoryLoad),
  FIGURE("TotalPhysicalMemory", totalPhysicalMemory),
  FIGURE("AvailablePhysicalMemory", availablePhysicalMemory),
  FIGURE("TotalPageFileMemory", totalPageFileMemory),
  FIGURE("AvailablePageFileMemory", availablePageFileMemory),
  FIGURE("TotalVirtualMemory", totalVirtualMemory),
  FIGURE("AvailableVirtualMemory", availableVirtualMemory),
};
#undef FIGURE

// Nothing to give up: the instance holds only integers, and they can still be read after Close.
void WindowsVMStatisticsZKR_Close(REALobject) {}

const MethodDefinition kStatisticsMethods[] = {
  { fn(WindowsVMStatisticsZKR_Close), nullptr, "Close", 0 },
};

// Keeps the low 32 bits and reinterprets them as signed, so large sizes come out negative: 3 GiB,
// 0xC0000000, reads as -1073741824. In a 64-bit build the upper half of the value is dropped.
int32_t bits(SIZE_T v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Takes both sets of figures before making the object, so a failed creation has nothing to undo
// and returns nil. The object is never refreshed; newer figures need another call.
REALobject GetWindowsVMStatisticsZKR() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  MEMORYSTATUS memory = {};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  // The name must stay the same as the one in kWindowsVMStatisticsZKR, whose record is used below
  // to find the instance data.
  REALobject statistics = PluginNewInstance("WindowsVMStatisticsZKR");
  if (!statistics) return nullptr;
  StatisticsData* d = instanceData<StatisticsData>(kWindowsVMStatisticsZKR, statistics);
  d->pagesize = bits(system.dwPageSize);
  d->memoryLoad = bits(memory.dwMemoryLoad);
  d->totalPhysicalMemory = bits(memory.dwTotalPhys);
  d->availablePhysicalMemory = bits(memory.dwAvailPhys);
  d->totalPageFileMemory = bits(memory.dwTotalPageFile);
  d->availablePageFileMemory = bits(memory.dwAvailPageFile);
  d->totalVirtualMemory = bits(memory.dwTotalVirtual);
  d->availableVirtualMemory = bits(memory.dwAvailVirtual);
  return statistics;
}

// --- WindowsMCIZKR -------------------------------------------------------------------------

struct MciData {
  // Nil until the host assigns it; Run then does no more than reset the other three fields.
  REALstring command;      // 0, read and written by the host
  REALstring errorstring;  // 4
  int32_t    errorcode;    // 8, written through its setter, which fetches the text
  REALstring result;       // 12
};
#if defined(_WIN32) && !defined(_WIN64)
// Three string pointers and one integer make 4 x 4 = 16 bytes only where pointers have four bytes,
// hence the guard around this check.
static_assert(sizeof(MciData) == 16 && offsetof(MciData, result) == 12, "WindowsMCIZKR data is 16 bytes");
#endif

// Also the number of bytes answerString searches, so a buffer handed to it must be at least this
// long.
constexpr int kAnswerBuffer = 1024;

MciData* mciData(REALobject self) { return instanceData<MciData>(kWindowsMCIZKR, self); }

// The text up to its NUL, within the buffer; nil when it is empty.
REALstring answerString(const char* buffer) {
  // An answer of "75" has its NUL at index 2, giving length 2. With no NUL in the buffer, all 1024
  // bytes are taken.
  const void* nul = memchr(buffer, 0, kAnswerBuffer);
  int length = nul ? static_cast<int>(static_cast<const char*>(nul) - buffer) : kAnswerBuffer;
  return buildString(buffer, length, kEncodingNone);
}

// Stores over errorstring without releasing what was there, so callers clear the field first or
// its reference would leak. When the system has no text for the code, the field stays nil from
// that clearing.
void fetchErrorString(MciData* d, DWORD code) {
  char buffer[kAnswerBuffer] = {};
  if (mciGetErrorStringA(code, buffer, kAnswerBuffer)) d->errorstring = answerString(buffer);
}

void WindowsMCIZKR_Run(REALobject self) {
  MciData* d = mciData(self);
  // Reset before anything can return, so a run that sends nothing does not show the code, answer
  // or message of an earlier one.
  d->errorcode = 0;
  unlockAndClear(d->result);
  unlockAndClear(d->errorstring);
  if (!d->command) return;
  // Zeroed so that a command that writes no answer reads as empty text, which answerString turns
  // into a nil Result.
  char buffer[kAnswerBuffer] = {};
  // No callback window: no notification ever comes back to us.
  CText command(d->command);
  if (!command.get()) return;
  MCIERROR code = mciSendStringA(command.get(), buffer, kAnswerBuffer, nullptr);
  d->errorcode = static_cast<int32_t>(code);
  d->result = answerString(buffer);
  // Called whatever the code is, so Errorstring reflects the system's text for 0 as well as for
  // failures.
  fetchErrorString(d, code);
}

// Lets the host look up the message for a code without running a command. The value is passed on
// bit for bit, so -1 is looked up as 0xFFFFFFFF. Command and Result are left alone.
void WindowsMCIZKR_set_Errorcode(REALobject self, uint32_t, int32_t v) {
  MciData* d = mciData(self);
  d->errorcode = v;
  unlockAndClear(d->errorstring);
  fetchErrorString(d, static_cast<DWORD>(v));
}

// Also the destructor.
void WindowsMCIZKR_Close(REALobject self) {
  // The host can call this as a method and it runs again as the destructor, so a second pass must
  // find the fields already cleared and release nothing twice.
  MciData* d = mciData(self);
  unlockAndClear(d->command);
  unlockAndClear(d->errorstring);
  unlockAndClear(d->result);
}

// Only Errorcode has a setter of its own, because Errorstring has to change with it. Errorstring
// and Result have none, so just the code here writes them.
const PropertyDefinition kMciProperties[] = {
  { nullptr, "Command", "String", 0, StandardAccessor, StandardAccessor, offsetof(MciData, command), {} },
  { nullptr, "Errorstring", "String", 0, StandardAccessor, nullptr, offsetof(MciData, errorstring), {} },
  { nullptr, "Errorcode", "integer", 0, StandardAccessor, fn(WindowsMCIZKR_set_Errorcode), offsetof(MciData, errorcode), {} },
  { nullptr, "Result", "String", 0, StandardAccessor, nullptr, offsetof(MciData, result), {} },
};

const MethodDefinition kMciMethods[] = {
  { fn(WindowsMCIZKR_Run), nullptr, "Run", 0 },
  { fn(WindowsMCIZKR_Close), nullptr, "Close", 0 },
};

}  // namespace

// The destructor slot is null, where kWindowsMCIZKR has its Close, because integers need no
// release.
ClassDefinition kWindowsVMStatisticsZKR = {
  kRecordVersion, "WindowsVMStatisticsZKR", nullptr, sizeof(StatisticsData), 0, nullptr, nullptr,
  kStatisticsProperties, countOf(kStatisticsProperties), kStatisticsMethods, countOf(kStatisticsMethods),
  nullptr, 0, {}, 0,
};

ClassDefinition kWindowsMCIZKR = {
  kRecordVersion, "WindowsMCIZKR", nullptr, sizeof(MciData), 0, nullptr, fn(WindowsMCIZKR_Close),
  kMciProperties, countOf(kMciProperties), kMciMethods, countOf(kMciMethods), nullptr, 0, {}, 0,
};

// The declaration names the class as its return type; registerPlugin registers that class before
// this method.
const MethodDefinition kGetWindowsVMStatisticsZKR = {
  fn(GetWindowsVMStatisticsZKR), nullptr, "GetWindowsVMStatisticsZKR as WindowsVMStatisticsZKR", 0,
};
