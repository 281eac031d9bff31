// Test programs' entry: a crash ends the run at once with its address instead of a dialog.
#include <windows.h>
#include <cstdio>
#include "gtest/gtest.h"

static LONG WINAPI reportCrash(EXCEPTION_POINTERS* e) {
  fprintf(stderr, "crash: exception 0x%08lx at %p\n", e->ExceptionRecord->ExceptionCode,
          e->ExceptionRecord->ExceptionAddress);
  fflush(stderr);
  ExitProcess(3);
}

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(reportCrash);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
