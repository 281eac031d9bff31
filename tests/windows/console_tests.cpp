// WindowsConsoleZKR on a real console: shares, modes, text in and out, the buffer's state, and
// control signals delivered by the system on its own thread and answered on the host's.
#include <cstdio>
#include <cstring>
#include "tests/windows/events_fixture.h"

using namespace casemont_events;

namespace {

const char* const kConsole = "WindowsConsoleZKR";
const char* const kClose = "Close";
const char* const kRead = "ReadConsole(maxcount as integer) as string";
const char* const kWrite = "WriteConsole(message as string) as boolean";
const char* const kState = "State as ConsoleStateZKR";
const char* const kFlush = "FlushConsole";
const char* const kSetCursor = "SetCursorPosition(x as integer,y as integer)";
const char* const kSetWindow =
    "SetWindowPosition(absolute as boolean, left as integer,top as integer, right as integer, bottom as integer)";

using Log = std::vector<std::string>;
Log& events() { return Casemont::log(); }

bool hasConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console the test program was started with goes first, so the plug-in opens its own.
class Console : public Casemont {
 protected:
  void SetUp() override {
    Casemont::SetUp();
    FreeConsole();
  }
};

Owned newConsole() { return Owned(host().newInstance(kConsole)); }
Value call(Object o, const char* decl, const std::vector<Value>& args = {}) { return host().call(kConsole, decl, o, args); }
int   stateOf(Object console, const char* field) {
  Owned s(call(console, kState));
  return s ? host().get(s, field).integer() : -9999;
}

Object gFirst = nullptr;
DWORD  gHandlerThread = 0;
extern "C" {
void     onClosed(Object self) { events().push_back(self == gFirst ? "ConsoleClosed first" : "ConsoleClosed other"); }
uint32_t onControlC(Object) {
  gHandlerThread = GetCurrentThreadId();
  events().push_back("ControlC");
  return 1;
}
uint32_t onControlCRefused(Object) {
  events().push_back("ControlC refused");
  return 0;
}
}

TEST_F(Console, ModesStartTrueAndActOnlyOnTheirOwnWord) {
  Owned c = newConsole();
  ASSERT_TRUE(host().get(c, "GotConsole").boolean());
  for (const char* m : {"WaitForReturn", "EchoInput", "AutoScrollAtEOL", "ProcessInput", "ProcessOutput"})
    EXPECT_TRUE(host().get(c, m).boolean()) << m << " before it is ever set";

  host().set(c, "ProcessOutput", false);
  EXPECT_TRUE(host().get(c, "ProcessInput").boolean());
  EXPECT_FALSE(host().get(c, "ProcessOutput").boolean());
  DWORD out = 0xDEADBEEF, in = 0xDEADBEEF;
  ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &out));
  EXPECT_EQ(out & 3u, 0u) << "the output word starts at 0: nothing was set through the properties";

  host().set(c, "AutoScrollAtEOL", true);
  host().set(c, "WaitForReturn", true);
  host().set(c, "ProcessInput", true);
  host().set(c, "EchoInput", false);
  ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &out));
  ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &in));
  EXPECT_EQ(out & 3u, static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  EXPECT_EQ(in & 7u, static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT));
  EXPECT_FALSE(host().get(c, "EchoInput").boolean());

  // Constants and the properties that are only stored or ignored.
  static const struct { const char* name; int value; } kFixed[] = {
    { "Black", 0 }, { "Blue", 1 }, { "Green", 2 }, { "Red", 4 }, { "Highlight", 8 },
    { "TextColor", 15 }, { "BackColor", 0 }, { "CursorSize", 0 },
  };
  host().set(c, "TextColor", 3);
  host().set(c, "BackColor", 5);
  host().set(c, "CursorSize", 50);
  host().set(c, "CursorVisible", true);
  for (const auto& k : kFixed) EXPECT_EQ(host().get(c, k.name).integer(), k.value) << k.name;
  EXPECT_FALSE(host().get(c, "CursorVisible").boolean());
  host().set(c, "ProcessOutput", true);
  host().set(c, "ProcessInput", false);
  host().set(c, "EchoInput", true);
  ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &out));
  ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &in));
  EXPECT_EQ(out & 3u, static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT));
  EXPECT_EQ(in & 7u, static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
}

TEST_F(Console, SharesOpenWithTheFirstAndCloseWithTheLast) {
  Owned first = newConsole();
  gFirst = first.get();
  EXPECT_TRUE(hasConsole());
  Owned second = newConsole();
  EXPECT_TRUE(host().get(first, "GotConsole").boolean());
  EXPECT_FALSE(host().get(second, "GotConsole").boolean());
  host().setEventHandler(first, "ConsoleClosed", reinterpret_cast<void*>(&onClosed));
  host().setEventHandler(second, "ConsoleClosed", reinterpret_cast<void*>(&onClosed));

  call(first, kClose);
  call(first, kClose);
  EXPECT_TRUE(hasConsole()) << "the second still holds a share";
  EXPECT_TRUE(events().empty());
  second.reset();  // destroyed: the last share
  EXPECT_EQ(events(), Log{"ConsoleClosed other"});
  EXPECT_FALSE(hasConsole());
  first.reset();  // already gave up its share at Close
  EXPECT_EQ(events(), Log{"ConsoleClosed other"});

  // Had a share been given up twice, the count would not be back at 0 and nothing would open.
  Owned again = newConsole();
  EXPECT_TRUE(host().get(again, "GotConsole").boolean());
  EXPECT_TRUE(hasConsole());
  gFirst = nullptr;
}

TEST_F(Console, ConsoleOpenedIsAskedForWhileTheFirstIsMade) {
  // The reference host binds handlers to instances it has already made, so it can only show
  // that the plug-in asks for the event during construction, once.
  host().resetCounts();
  Owned c = newConsole();
  EXPECT_EQ(host().calls("GetEventInstance"), 1);
  host().resetCounts();
  Owned d = newConsole();
  EXPECT_EQ(host().calls("GetEventInstance"), 0) << "the console was open already";
}

TEST_F(Console, WritesReadsAndReportsTheBuffer) {
  Owned c = newConsole();
  ASSERT_TRUE(host().get(c, "GotConsole").boolean());
  call(c, kSetCursor, {3, 2});
  EXPECT_EQ(stateOf(c, "CursorX"), 3);
  EXPECT_EQ(stateOf(c, "CursorY"), 2);
  Owned text(host().string("hello", refhost::kEncodingLatin1));
  EXPECT_TRUE(call(c, kWrite, {text.get()}).boolean());
  char  shown[8] = {};
  DWORD n = 0;
  COORD at = {3, 2};
  ASSERT_TRUE(ReadConsoleOutputCharacterA(GetStdHandle(STD_OUTPUT_HANDLE), shown, 5, at, &n));
  EXPECT_EQ(std::string(shown, n), "hello");
  EXPECT_EQ(stateOf(c, "CursorX"), 8);
  EXPECT_FALSE(call(c, kWrite, {nullptr}).boolean());
  Owned empty(host().string("", refhost::kEncodingLatin1));
  DWORD written = 0;
  EXPECT_EQ(call(c, kWrite, {empty.get()}).boolean(),
            WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "", 0, &written, nullptr) != 0);

  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info));
  Owned s(call(c, kState));
  ASSERT_TRUE(s);
  EXPECT_EQ(host().get(s, "Width").integer(), info.dwSize.X);
  EXPECT_EQ(host().get(s, "Height").integer(), info.dwSize.Y);
  EXPECT_EQ(host().get(s, "WindowWidth").integer(), info.srWindow.Right - info.srWindow.Left);
  EXPECT_EQ(host().get(s, "WindowHeight").integer(), info.srWindow.Bottom - info.srWindow.Top);
  EXPECT_EQ(host().get(s, "TextColor").integer(), info.wAttributes & 15);
  EXPECT_EQ(host().get(s, "BackColor").integer(), (info.wAttributes >> 4) & 15);
  EXPECT_EQ(host().get(s, "MaxWidth").integer(), info.dwMaximumWindowSize.X);
  if (info.srWindow.Right - info.srWindow.Left + 1 == 80) {
    EXPECT_EQ(host().get(s, "WindowWidth").integer(), 79);
  }
  call(c, kSetWindow, {true, 0, 0, 39, 9});
  EXPECT_EQ(stateOf(c, "WindowWidth"), 39);

  // Typed input, read by line.
  host().set(c, "WaitForReturn", true);
  host().set(c, "ProcessInput", true);
  INPUT_RECORD keys[6] = {};
  const char typed[] = "hi\r";
  for (int i = 0; i < 3; ++i) {
    for (int down = 0; down < 2; ++down) {
      INPUT_RECORD& r = keys[i * 2 + down];
      r.EventType = KEY_EVENT;
      r.Event.KeyEvent.bKeyDown = down == 0;
      r.Event.KeyEvent.wRepeatCount = 1;
      r.Event.KeyEvent.uChar.AsciiChar = typed[i];
      r.Event.KeyEvent.wVirtualKeyCode = typed[i] == '\r' ? VK_RETURN : static_cast<WORD>(toupper(typed[i]));
    }
  }
  DWORD put = 0;
  ASSERT_TRUE(WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), keys, 6, &put));
  EXPECT_EQ(taken(call(c, kRead, {10})), "hi\r\n");
  // A read takes no more than it is given room for; the rest of the line waits for the next.
  ASSERT_TRUE(WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), keys, 6, &put));
  ASSERT_EQ(taken(call(c, kRead, {1})), "h");  // on a longer read the next one would wait for keys
  EXPECT_EQ(taken(call(c, kRead, {10})), "i\r\n");
  EXPECT_EQ(taken(call(c, kRead, {0})), "<nil>");
  EXPECT_EQ(taken(call(c, kRead, {-5})), "<nil>") << "a negative count reads nothing";
  ASSERT_TRUE(WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), keys, 6, &put));
  call(c, kFlush);
  DWORD pending = 99;
  ASSERT_TRUE(GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &pending));
  EXPECT_EQ(pending, 0u);
}

TEST_F(Console, FailedCreationsLeaveNothingBehind) {
  Owned c = newConsole();
  forEachCreationFailure([&] {
    Owned s(call(c, kState));
    Owned t(host().get(c, "Title"));
  });
}

TEST_F(Console, TitleAndCodePagesActOnTheConsole) {
  Owned c = newConsole();
  Owned title(host().string("casemont console", refhost::kEncodingLatin1));
  host().set(c, "Title", title.get());
  EXPECT_EQ(taken(host().get(c, "Title")), "casemont console");
  host().set(c, "Title", nullptr);
  EXPECT_EQ(taken(host().get(c, "Title")), "<nil>");
  host().set(c, "OutputCodepage", 850);
  EXPECT_EQ(host().get(c, "OutputCodepage").integer(), 850);
  EXPECT_EQ(static_cast<int>(GetConsoleOutputCP()), 850);
  host().set(c, "InputCodepage", 437);
  EXPECT_EQ(host().get(c, "InputCodepage").integer(), 437);
}

// A real Ctrl-C and Ctrl-Break: the system's signal thread hands them to this thread, where
// the handler runs; a handled Ctrl-C leaves the process running.
TEST_F(Console, HandledSignalsRunOnTheHostsThreadAndKeepTheProcess) {
  Owned c = newConsole();
  ASSERT_TRUE(host().get(c, "GotConsole").boolean());
  host().setEventHandler(c, "ControlC as boolean", reinterpret_cast<void*>(&onControlC));
  SetConsoleCtrlHandler(nullptr, FALSE);  // the program may have been started ignoring Ctrl-C
  // Wine 8 refuses to generate Ctrl-Break (ERROR_INVALID_HANDLE), so only Ctrl-C is sent here.
  static const struct { DWORD signal; const char* event; } kSignals[] = {
    { CTRL_C_EVENT, "ControlC" },
  };
  for (const auto& k : kSignals) {
    events().clear();
    gHandlerThread = 0;
    ASSERT_TRUE(GenerateConsoleCtrlEvent(k.signal, 0));
    EXPECT_TRUE(pumpUntil([] { return !events().empty(); }, 30000));
    pumpFor(200);
    EXPECT_EQ(events(), Log{k.event});
    EXPECT_EQ(gHandlerThread, GetCurrentThreadId());
  }
}

constexpr DWORD kSurvived = 42;
// How long a child waits for its signal: far longer than a signal takes even on a loaded machine.
constexpr DWORD kSignalWait = 30000;

// Signals the application does not answer with true end a process: these run as children.
TEST_F(Console, UnhandledSignalsGetTheSystemsDefault) {
  static const struct { const char* child; bool survives; } kChildren[] = {
    { "Answered", true }, { "Refused", false }, { "Unanswered", false },
    { "AnsweredWhileClosing", true }, { "OpenerGone", false },
  };
  for (const auto& k : kChildren) {
    std::string cmd = "\"" + programFolder() + "windows_tests.exe\" --gtest_also_run_disabled_tests "
                      "--gtest_filter=ConsoleChild.DISABLED_CtrlC" + k.child;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi));
    bool ended = WaitForSingleObject(pi.hProcess, 2 * kSignalWait) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_TRUE(ended) << k.child;
    // The system's default ends the process with its own code (Wine's is 0, Windows's
    // STATUS_CONTROL_C_EXIT); a child that survives ends with kSurvived.
    EXPECT_EQ(code == kSurvived, k.survives) << k.child << " exited with " << code;
  }
}

class ConsoleChild : public Console {};

void ctrlCIn(void* handler) {
  Owned c = newConsole();
  ASSERT_TRUE(host().get(c, "GotConsole").boolean());
  if (handler) host().setEventHandler(c, "ControlC as boolean", handler);
  SetConsoleCtrlHandler(nullptr, FALSE);
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // A signal can take seconds on a loaded machine: the wait is for the event, not for a time.
  // The default ends the process within it; a child still here when it ends survives.
  pumpUntil([] { return !events().empty(); }, kSignalWait);
  c.reset();
  fflush(stdout);
  ExitProcess(kSurvived);
}
HANDLE gArrived = nullptr;
BOOL WINAPI signalArrived(DWORD) {
  SetEvent(gArrived);
  return FALSE;
}

// The signal waits for this thread while the console closes: the application still answers.
TEST_F(ConsoleChild, DISABLED_CtrlCAnsweredWhileClosing) {
  Owned c = newConsole();
  ASSERT_TRUE(host().get(c, "GotConsole").boolean());
  host().setEventHandler(c, "ControlC as boolean", reinterpret_cast<void*>(&onControlC));
  SetConsoleCtrlHandler(nullptr, FALSE);
  // A handler added after the plug-in's runs before it: it tells this thread that the signal
  // has come, and passes it on to the plug-in's, which then waits for this thread.
  gArrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(signalArrived, TRUE);
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ASSERT_EQ(WaitForSingleObject(gArrived, kSignalWait), WAIT_OBJECT_0);
  Sleep(200);  // usually the plug-in's handler is waiting by now; either way it must be answered
  c.reset();
  fflush(stdout);
  ExitProcess(events() == Log{"ControlC"} ? kSurvived : 1);
}
// The instance that opened the console goes while another keeps it: no one answers any more.
TEST_F(ConsoleChild, DISABLED_CtrlCOpenerGone) {
  Owned opener = newConsole(), other = newConsole();
  host().setEventHandler(opener, "ControlC as boolean", reinterpret_cast<void*>(&onControlC));
  host().setEventHandler(other, "ControlC as boolean", reinterpret_cast<void*>(&onControlC));
  opener.reset();
  SetConsoleCtrlHandler(nullptr, FALSE);
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  pumpUntil([] { return !events().empty(); }, kSignalWait);
  other.reset();
  fflush(stdout);
  ExitProcess(kSurvived);
}
TEST_F(ConsoleChild, DISABLED_CtrlCAnswered) { ctrlCIn(reinterpret_cast<void*>(&onControlC)); }
TEST_F(ConsoleChild, DISABLED_CtrlCRefused) { ctrlCIn(reinterpret_cast<void*>(&onControlCRefused)); }
TEST_F(ConsoleChild, DISABLED_CtrlCUnanswered) { ctrlCIn(nullptr); }

}  // namespace
