// A second process for the mutex tests. Exit codes tell the test what it saw:
//   open NAME            0 opened, 2 no such mutex
//   acquire NAME         0 acquired (or abandoned to it), 1 held by another, 2 no such mutex
//   hold NAME READY QUIT creates and owns NAME, sets event READY, waits for event QUIT; 0 done
#include <windows.h>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 9;
  if (std::strcmp(argv[1], "open") == 0 || std::strcmp(argv[1], "acquire") == 0) {
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, argv[2]);
    if (!m) return 2;
    int status = 0;
    if (argv[1][0] == 'a') {
      DWORD w = WaitForSingleObject(m, 0);
      status = (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) ? 0 : 1;
      if (status == 0) ReleaseMutex(m);
    }
    CloseHandle(m);
    return status;
  }
  if (std::strcmp(argv[1], "hold") == 0 && argc == 5) {
    HANDLE m = CreateMutexA(nullptr, TRUE, argv[2]);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    if (!m || !ready || !quit) return 8;
    SetEvent(ready);
    WaitForSingleObject(quit, 30000);
    ReleaseMutex(m);
    CloseHandle(m);
    return 0;
  }
  return 9;
}
