// Test programs' entry: a crash ends the run at once with its address instead of a dialog.
#include <windows.h>
#include <cstdio>
#include "gtest/gtest.h"
#include "tests/common/fixture.h"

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
  int status = RUN_ALL_TESTS();
  // Whatever a test outside the fixtures left behind counts too.
  refhost::Report rest = refhost::host().report();
  testing_support::addToTotals(rest);
  const testing_support::Totals& t = testing_support::totals();
  printf("reference host: %d leaked, %d over-released, %d misuse(s)\n", t.leaked, t.overReleased, t.errors);
  if (!rest.clean()) printf("%s", rest.text.c_str());
  return status != 0 || t.leaked || t.overReleased || t.errors ? 1 : 0;
}
