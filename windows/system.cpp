// System queries of casemont: log-off, metrics, platform, administrators, path forms, the
// device context of a Graphics object, and the taskbar.
#include <windows.h>
#include <shellapi.h>
#include <cstddef>
#include "frame/optional.h"
#include "frame/owners.h"
#include "frame/paths.h"
#include "windows/flags.h"
#include "frame/register.h"
#include "windows/members.h"
#include "frame/text.h"

namespace {
// The platform identifier, asked for once; -1 until a query succeeded.
LONG gPlatform = -1;

LONG platformId() {
  if (gPlatform == -1) {
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = 148;
    if (GetVersionExA(&v)) gPlatform = static_cast<LONG>(v.dwPlatformId);
  }
  return gPlatform;
}

// The path in the form convert gives, or the unconverted path when that does not fit into the
// buffer, fails, or convert is missing.
REALstring convertedPath(REALfolderItem item, DWORD (*convert)(LPCSTR, LPSTR, DWORD)) {
  if (!item) return SystemPathFromFolderItem(nullptr);
  {
    HostString path(SystemPathFromFolderItem(item));
    CText text(path.get());
    if (text.get()) {
      char buffer[1024];
      DWORD n = convert(text.get(), buffer, 1023);
      if (n > 0 && n < 1023) return buildString(buffer, static_cast<int>(n), kEncodingNone);
    }
  }
  return SystemPathFromFolderItem(item);
}

using OpenThreadTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, BOOL, PHANDLE);
using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
using AllocateAndInitializeSidFn = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD,
                                                 DWORD, DWORD, DWORD, DWORD, PSID*);
using EqualSidFn = BOOL(WINAPI*)(PSID, PSID);
using FreeSidFn = PVOID(WINAPI*)(PSID);

template <typename F> F lookUp(HMODULE m, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// WindowsTaskbarStateZKR: the taskbar's place and state when the instance was made.
struct TaskbarStateData {
  int32_t left, top, height, width;
  uint8_t alwaysOnTop, unused1[3];
  int32_t bottom;
  uint8_t autoHide, unused2[3];
  int32_t right;
};
static_assert(sizeof(TaskbarStateData) == 32, "taskbar state is 32 bytes");
static_assert(offsetof(TaskbarStateData, alwaysOnTop) == 16 && offsetof(TaskbarStateData, bottom) == 20, "");
static_assert(offsetof(TaskbarStateData, autoHide) == 24 && offsetof(TaskbarStateData, right) == 28, "");

void WindowsTaskbarStateZKR_Constructor(REALobject self) {
  TaskbarStateData* d = instanceData<TaskbarStateData>(kWindowsTaskbarStateZKR, self);
  APPBARDATA bar = {};
  bar.cbSize = 36;
  if (SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) {
    d->left = bar.rc.left;
    d->top = bar.rc.top;
    d->right = bar.rc.right;
    d->bottom = bar.rc.bottom;
    d->height = bar.rc.bottom - bar.rc.top;
    d->width = bar.rc.right - bar.rc.left;
  }
  UINT state = static_cast<UINT>(SHAppBarMessage(ABM_GETSTATE, &bar));
  if (state & ABS_AUTOHIDE) d->autoHide = 1;
  if (state & ABS_ALWAYSONTOP) d->alwaysOnTop = 1;
}

#define TASKBAR_PROPERTY(name, type, field) \
  { nullptr, name, type, kContentPropertyFlags, StandardAccessor, StandardAccessor, offsetof(TaskbarStateData, field), {} }
const PropertyDefinition kTaskbarProperties[] = {
  TASKBAR_PROPERTY("Left", "Integer", left),
  TASKBAR_PROPERTY("Top", "Integer", top),
  TASKBAR_PROPERTY("Height", "Integer", height),
  TASKBAR_PROPERTY("Width", "Integer", width),
  TASKBAR_PROPERTY("AlwaysOnTop", "Boolean", alwaysOnTop),
  TASKBAR_PROPERTY("Bottom", "Integer", bottom),
  TASKBAR_PROPERTY("AutoHide", "Boolean", autoHide),
  TASKBAR_PROPERTY("Right", "Integer", right),
};
#undef TASKBAR_PROPERTY
}  // namespace

ClassDefinition kWindowsTaskbarStateZKR = {
  kRecordVersion, "WindowsTaskbarStateZKR", nullptr, sizeof(TaskbarStateData), 0,
  fn(WindowsTaskbarStateZKR_Constructor), nullptr, kTaskbarProperties, countOf(kTaskbarProperties),
  nullptr, 0, nullptr, 0, {}, kClassFlags,
};

// The shut-down privilege is not enabled here: a program that shuts the system down enables it
// itself, so the call never widens what the program may do.
uint32_t ExitWindowsZKR(int32_t mode) {
  return ExitWindowsEx(static_cast<UINT>(mode), 0) ? 1 : 0;
}

int32_t WindowsSystemMetricsZKR(int32_t what) { return GetSystemMetrics(what); }

uint32_t IsWindows95ZKR() { return platformId() == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0; }
uint32_t IsWindowsNTZKR() { return platformId() == VER_PLATFORM_WIN32_NT ? 1 : 0; }

// Membership of the local Administrators group, not the rights the token holds now: a filtered
// token whose Administrators entry is deny-only still answers true. Programs use this to tell
// an administrator's account from a standard one, whether elevated or not, so it stays so.
// Systems without tokens (the 95 line) count everyone as administrator.
uint32_t IsWindowsAdminUserZKR() {
  if (IsWindows95ZKR()) return 1;
  Library advapi(LoadLibraryA("advapi32.dll"));
  if (!advapi) return 0;
  auto openThreadToken = lookUp<OpenThreadTokenFn>(advapi.get(), "OpenThreadToken");
  auto openProcessToken = lookUp<OpenProcessTokenFn>(advapi.get(), "OpenProcessToken");
  auto getTokenInformation = lookUp<GetTokenInformationFn>(advapi.get(), "GetTokenInformation");
  auto allocateAndInitializeSid = lookUp<AllocateAndInitializeSidFn>(advapi.get(), "AllocateAndInitializeSid");
  auto equalSid = lookUp<EqualSidFn>(advapi.get(), "EqualSid");
  auto freeSid = lookUp<FreeSidFn>(advapi.get(), "FreeSid");
  if (!openThreadToken || !openProcessToken || !getTokenInformation || !allocateAndInitializeSid || !equalSid ||
      !freeSid)
    return 0;

  HANDLE raw = nullptr;
  if (!openThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &raw) &&
      !openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return 0;
  KernelHandle token(raw);
  if (!token) return 0;

  DWORD size = 0;
  getTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
  if (size < sizeof(DWORD)) return 0;
  Global groups(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (!groups || !getTokenInformation(token.get(), TokenGroups, groups.fixed(), size, &size)) return 0;

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!allocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return 0;
  auto sidGoes = scopeExit([&] { freeSid(administrators); });

  const TOKEN_GROUPS* list = groups.fixed<TOKEN_GROUPS>();
  // The count must fit the bytes that were read, whatever the token says.
  DWORD fits = (size - offsetof(TOKEN_GROUPS, Groups)) / sizeof(SID_AND_ATTRIBUTES);
  DWORD count = list->GroupCount < fits ? list->GroupCount : fits;
  for (DWORD i = 0; i < count; ++i)
    if (equalSid(list->Groups[i].Sid, administrators)) return 1;
  return 0;
}

REALstring ShortPathZKR(REALfolderItem item) { return convertedPath(item, frame::optionalGetShortPathNameA); }
REALstring LongPathZKR(REALfolderItem item) { return convertedPath(item, frame::optionalGetLongPathNameA); }

int32_t HandleZKR(REALgraphics g) {
  if (!g) return 0;
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(REALGraphicsDC(g)));
}
