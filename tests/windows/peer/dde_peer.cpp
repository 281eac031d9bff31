// A plain DDEML program for the DDE tests across processes: "server SERVICE" answers requests,
// commands and pokes until its client disconnects; "client SERVICE" talks to a server and exits
// with a bit set for each exchange that went as expected.
#include <windows.h>
#include <ddeml.h>
#include <cstdio>
#include <cstring>

namespace {

DWORD gInstance = 0;
bool  gDone = false;
HSZ   gService = nullptr;

HDDEDATA CALLBACK serverCallback(UINT type, UINT format, HCONV, HSZ, HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
  switch (type) {
    case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
    case XTYP_REQUEST: {
      if (format != CF_TEXT) return nullptr;
      char name[64] = {};
      DdeQueryStringA(gInstance, item, name, sizeof name, CP_WINANSI);
      char reply[96];
      int  n = snprintf(reply, sizeof reply, "peer answers %s", name);
      return DdeCreateDataHandle(gInstance, reinterpret_cast<LPBYTE>(reply), static_cast<DWORD>(n), 0, item, CF_TEXT, 0);
    }
    case XTYP_EXECUTE: {
      DWORD size = 0;
      LPBYTE p = DdeAccessData(data, &size);
      bool ok = p && size >= 4 && memcmp(p, "quit", 4) == 0;
      if (p) DdeUnaccessData(data);
      if (ok) gDone = true;
      return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(ok ? DDE_FACK : DDE_FNOTPROCESSED));
    }
    case XTYP_POKE: return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DDE_FACK));
    case XTYP_DISCONNECT: gDone = true; return nullptr;
    default: return nullptr;
  }
}

HDDEDATA CALLBACK clientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

void pumpUntilDone(DWORD ms) {
  DWORD start = GetTickCount();
  MSG   m;
  while (!gDone && GetTickCount() - start < ms) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

int server(const char* service) {
  if (DdeInitializeA(&gInstance, serverCallback, APPCMD_FILTERINITS, 0) != DMLERR_NO_ERROR) return 100;
  gService = DdeCreateStringHandleA(gInstance, service, CP_WINANSI);
  if (!DdeNameService(gInstance, gService, nullptr, DNS_REGISTER)) return 101;
  pumpUntilDone(60000);
  DdeNameService(gInstance, gService, nullptr, DNS_UNREGISTER);
  DdeFreeStringHandle(gInstance, gService);
  DdeUninitialize(gInstance);
  return gDone ? 0 : 102;
}

// Wine's DDEML server follows a request's data with an acknowledgement as well: it is let go
// here (it arrives at once, or on another system never), before the next transaction could take
// it for its own answer.
void settle() {
  DWORD start = GetTickCount();
  MSG   m;
  while (GetTickCount() - start < 1000) {
    if (PeekMessageA(&m, nullptr, WM_DDE_ACK, WM_DDE_ACK, PM_REMOVE)) {
      DispatchMessageA(&m);
      return;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
  }
}

// Bits: 1 connected, 2 request answered "plug-in answers Item", 4 command accepted, 8 poke accepted.
int client(const char* service) {
  if (DdeInitializeA(&gInstance, clientCallback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) return 100;
  HSZ   svc = DdeCreateStringHandleA(gInstance, service, CP_WINANSI);
  HSZ   topic = DdeCreateStringHandleA(gInstance, "Topic", CP_WINANSI);
  HSZ   item = DdeCreateStringHandleA(gInstance, "Item", CP_WINANSI);
  int   bits = 0;
  HCONV c = nullptr;
  for (int i = 0; i < 100 && !c; ++i) {
    c = DdeConnect(gInstance, svc, topic, nullptr);
    if (!c) Sleep(50);
  }
  if (c) {
    bits |= 1;
    DWORD    result = 0;
    HDDEDATA d = DdeClientTransaction(nullptr, 0, c, item, CF_TEXT, XTYP_REQUEST, 5000, &result);
    if (d) {
      char  text[64] = {};
      DWORD n = DdeGetData(d, reinterpret_cast<LPBYTE>(text), sizeof text - 1, 0);
      if (n >= 20 && memcmp(text, "plug-in answers Item", 20) == 0) bits |= 2;
      DdeFreeDataHandle(d);
      settle();
    }
    char cmd[] = "[run]";
    if (DdeClientTransaction(reinterpret_cast<LPBYTE>(cmd), sizeof cmd, c, nullptr, 0, XTYP_EXECUTE, 5000, &result))
      bits |= 4;
    char poke[] = "poked";
    if (DdeClientTransaction(reinterpret_cast<LPBYTE>(poke), 5, c, item, CF_TEXT, XTYP_POKE, 5000, &result))
      bits |= 8;
    DdeDisconnect(c);
  }
  DdeFreeStringHandle(gInstance, svc);
  DdeFreeStringHandle(gInstance, topic);
  DdeFreeStringHandle(gInstance, item);
  DdeUninitialize(gInstance);
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 99;
  if (strcmp(argv[1], "server") == 0) return server(argv[2]);
  if (strcmp(argv[1], "client") == 0) return client(argv[2]);
  return 99;
}
