// Calls ExitWindowsZKR(mode) through the reference host, says what it answered, then waits to
// be ended by the session's end. Run only in a Wine prefix of its own.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include "host/refhost.h"

static LRESULT CALLBACK windowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_QUERYENDSESSION) {
    printf("asked to end the session\n");
    fflush(stdout);
    return TRUE;
  }
  if (m == WM_ENDSESSION && w) {
    printf("session ended\n");
    fflush(stdout);
  }
  return DefWindowProcA(h, m, w, l);
}

int main(int argc, char** argv) {
  int mode = argc > 1 ? atoi(argv[1]) : 0;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = windowProc;
  wc.lpszClassName = "ExitProbe";
  RegisterClassA(&wc);
  CreateWindowA("ExitProbe", "exit probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  refhost::Host& host = refhost::host();
  if (!host.load("casemont")) {
    printf("cannot load casemont\n");
    return 2;
  }
  bool answer = host.callGlobal("ExitWindowsZKR(mode as integer) as boolean", {mode}).boolean();
  printf("ExitWindowsZKR(%d) answered %s\n", mode, answer ? "true" : "false");
  fflush(stdout);
  DWORD until = GetTickCount() + 20000;
  MSG msg;
  while (GetTickCount() < until) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(20);
  }
  printf("still running after 20 s\n");
  return 0;
}
