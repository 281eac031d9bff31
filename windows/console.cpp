// WindowsConsoleZKR and ConsoleStateZKR: the process's one console, shared by every instance,
// and its control signals handed from Windows's signal thread to the host's thread as events.
#include <windows.h>
#include <cstring>
#include "frame/owners.h"
#include "frame/register.h"
#include "windows/console.h"
#include "windows/events.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// One instance that holds a share of the console, in a list of them: each gives up its share
// once, at its first Close or at its destruction.
struct ShareNode {
  ShareNode* next;
  REALobject instance;
};

// The console state every instance shares. The signal thread reads signalWindow, closing and
// inFlight under the lock; everything else is touched on the host's thread only.
struct ConsoleShare {
  int32_t    useCount;
  HANDLE     input, output, error;
  int32_t    textColor, backColor;
  bool       handlerAdded;
  DWORD      inputMode, outputMode;
  bool       waitForReturn, echoInput, autoScrollAtEol, processInput, processOutput;
  REALobject eventTarget;  // not locked
  ShareNode* holders;
  HWND       signalWindow;  // owned by the host's thread; the signal thread sends to it
  bool       closing;       // the handler is being removed from this thread: new signals are passed on
  int32_t    inFlight;      // signals sent to the window and not yet answered
};

ConsoleShare gShare = {0, nullptr, nullptr, nullptr, 15, 0, false, 0, 0, true, true, true, true, true,
                       nullptr, nullptr, nullptr, false, 0};
// A lock every Windows version has and that needs no set-up before the first signal: what it
// guards is a few loads and stores, so a waiter only gives up its time slice.
volatile LONG gLock = 0;

class Locked {
 public:
  Locked() {
    for (int spins = 0; InterlockedCompareExchange(&gLock, 1, 0) != 0; ++spins) Sleep(spins < 16 ? 0 : 1);
  }
  ~Locked() { InterlockedExchange(&gLock, 0); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

struct ConsoleData {
  uint8_t gotConsole;  // 0
};

struct ConsoleStateData {
  int32_t width, height, cursorX, cursorY, textColor, backColor;
  int32_t windowLeft, windowTop, windowWidth, windowHeight, maxWidth, maxHeight;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ConsoleData) == 1, "WindowsConsoleZKR data is 1 byte");
static_assert(sizeof(ConsoleStateData) == 48, "ConsoleStateZKR data is 48 bytes");
#endif

ConsoleData* consoleData(REALobject o) { return instanceData<ConsoleData>(kWindowsConsoleZKR, o); }

EventDefinition kConsoleEvents[] = {
  { "ConsoleOpened", 0 },
  { "ConsoleClosed", 0 },
  { "ControlC as boolean", 0 },
  { "ControlBreak as boolean", 0 },
  { "UserClose as boolean", 0 },
  { "Logoff as boolean", 0 },
  { "Shutdown as boolean", 0 },
};
enum ConsoleEvent { kConsoleOpened, kConsoleClosed, kControlC, kControlBreak, kUserClose, kLogoff, kShutdown };

void raise(REALobject self, ConsoleEvent e) {
  if (auto h = eventHandler<void (*)(REALobject)>(self, kConsoleEvents[e])) h(self);
}

// --- control signals ---

constexpr UINT kSignalMessage = WM_APP + 0x5343;
const char     kSignalWindowClass[] = "casemont console signals";

// The event that answers a control signal, or -1.
int signalEvent(DWORD signal) {
  switch (signal) {
    case CTRL_C_EVENT: return kControlC;
    case CTRL_BREAK_EVENT: return kControlBreak;
    case CTRL_CLOSE_EVENT: return kUserClose;
    case CTRL_LOGOFF_EVENT: return kLogoff;
    case CTRL_SHUTDOWN_EVENT: return kShutdown;
    default: return -1;
  }
}

// Runs on the host's thread: the application's answer to the signal, FALSE without one.
LRESULT CALLBACK signalWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kSignalMessage) return DefWindowProcA(w, message, wParam, lParam);
  int e = signalEvent(static_cast<DWORD>(wParam));
  // A signal that reached the handler before it was taken away is still the application's to
  // answer, also while the console closes: the target goes only after the handler.
  REALobject target = gShare.eventTarget;
  if (e < 0 || !target) return FALSE;
  auto h = eventHandler<uint32_t (*)(REALobject)>(target, kConsoleEvents[e]);
  if (!h) return FALSE;
  return hostBool(h(target)) ? TRUE : FALSE;
}

// Runs on a thread Windows starts for the signal. The host's code runs on the host's thread
// only, so the signal goes there and this thread waits for the answer.
BOOL WINAPI consoleControlHandler(DWORD signal) {
  if (signalEvent(signal) < 0) return FALSE;
  HWND w;
  {
    Locked l;
    if (gShare.closing || !gShare.signalWindow) return FALSE;
    w = gShare.signalWindow;
    ++gShare.inFlight;
  }
  LRESULT answer = SendMessageA(w, kSignalMessage, signal, 0);
  {
    Locked l;
    --gShare.inFlight;
  }
  return answer ? TRUE : FALSE;
}

HWND makeSignalWindow() {
  HINSTANCE   module = reinterpret_cast<HINSTANCE>(&__ImageBase);
  WNDCLASSA   wc = {};
  wc.lpfnWndProc = signalWindowProc;
  wc.hInstance = module;
  wc.lpszClassName = kSignalWindowClass;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  HWND w = CreateWindowExA(0, kSignalWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  if (!w) UnregisterClassA(kSignalWindowClass, module);
  return w;
}

void destroySignalWindow(HWND w) {
  DestroyWindow(w);
  UnregisterClassA(kSignalWindowClass, reinterpret_cast<HINSTANCE>(&__ImageBase));
}

// Answers the messages other threads send to this one (the signals among them) until done().
template <typename Done> void answerSentMessagesUntil(Done done) {
  while (!done()) {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
  }
}

bool noSignalInFlight() {
  Locked l;
  return gShare.inFlight == 0;
}

DWORD WINAPI removeHandlerThread(void*) {
  SetConsoleCtrlHandler(consoleControlHandler, FALSE);
  return 0;
}

// Takes the handler away. The system holds its list of handlers while it runs them, and ours
// waits for this thread to answer: removing it from here would wait for a signal that waits
// for us. So the removal runs on a thread of its own while this one answers the signals that
// came first. Without that thread, signals that have not reached the window yet are passed on.
void removeControlHandler() {
  KernelHandle remover(CreateThread(nullptr, 0, removeHandlerThread, nullptr, 0, nullptr));
  if (remover) {
    answerSentMessagesUntil([&] { return WaitForSingleObject(remover.get(), 0) == WAIT_OBJECT_0; });
  } else {
    {
      Locked l;
      gShare.closing = true;
    }
    answerSentMessagesUntil(noSignalInFlight);
    SetConsoleCtrlHandler(consoleControlHandler, FALSE);
  }
  // A signal thread that took the handler just before it went is answered too; the window goes
  // once none waits (with its class, so that no class of an unloaded plug-in stays registered).
  HWND w = nullptr;
  answerSentMessagesUntil([&] {
    Locked l;
    if (gShare.inFlight != 0) return false;
    w = gShare.signalWindow;
    gShare.signalWindow = nullptr;
    gShare.closing = false;
    return true;
  });
  if (w) destroySignalWindow(w);
}

// --- shares ---

void WindowsConsoleZKR_Constructor(REALobject self) {
  if (gShare.useCount == 0 && AllocConsole()) {
    raise(self, kConsoleOpened);
    consoleData(self)->gotConsole = 1;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    HWND window = makeSignalWindow();
    {
      Locked l;
      gShare.input = in;
      gShare.output = out;
      gShare.error = err;
      gShare.signalWindow = window;
    }
    if (window && SetConsoleCtrlHandler(consoleControlHandler, TRUE)) {
      gShare.handlerAdded = true;
      gShare.eventTarget = self;
    } else {
      {
        Locked l;
        gShare.signalWindow = nullptr;
      }
      if (window) destroySignalWindow(window);
    }
  }
  // The share counts even when no node can be kept for it; the console then stays open.
  ShareNode* node = static_cast<ShareNode*>(static_cast<void*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(ShareNode))));
  Locked l;
  ++gShare.useCount;
  if (node) {
    node->instance = self;
    node->next = gShare.holders;
    gShare.holders = node;
  }
}

void WindowsConsoleZKR_Close(REALobject self) {
  ShareNode* gone = nullptr;
  bool       last = false;
  {
    Locked l;
    for (ShareNode** at = &gShare.holders; *at; at = &(*at)->next)
      if ((*at)->instance == self) {
        gone = *at;
        *at = gone->next;
        break;
      }
    if (!gone) return;
    last = --gShare.useCount == 0;
    // An instance that goes no longer receives the signals, even while others keep the console.
    if (gShare.eventTarget == self && !last) gShare.eventTarget = nullptr;
  }
  GlobalFree(gone);
  if (!last) return;
  raise(self, kConsoleClosed);
  if (gShare.handlerAdded) {
    removeControlHandler();
    gShare.handlerAdded = false;
  }
  {
    Locked l;
    gShare.eventTarget = nullptr;
  }
  FreeConsole();
}

// --- properties ---

REALstring WindowsConsoleZKR_TitleGet(REALobject, uint32_t) {
  char  title[256] = {};
  DWORD n = GetConsoleTitleA(title, sizeof title);
  if (n == 0) return nullptr;
  if (n > sizeof title - 1) n = sizeof title - 1;
  return buildString(title, static_cast<int>(n), kEncodingNone);
}

void WindowsConsoleZKR_TitleSet(REALobject, uint32_t, REALstring title) {
  uint32_t n = stringLength(title);
  Global   text(GMEM_FIXED | GMEM_ZEROINIT, n + 1);
  if (!text) return;
  std::memcpy(text.fixed(), stringText(title), n);
  SetConsoleTitleA(text.fixed<char>());
}

int32_t WindowsConsoleZKR_Constant(REALobject, uint32_t value) { return static_cast<int32_t>(value); }
int32_t WindowsConsoleZKR_TextColor(REALobject, uint32_t) { return gShare.textColor; }
int32_t WindowsConsoleZKR_BackColor(REALobject, uint32_t) { return gShare.backColor; }
void    WindowsConsoleZKR_Ignored(REALobject, uint32_t, uint32_t) {}
uint32_t WindowsConsoleZKR_Zero(REALobject, uint32_t) { return 0; }

// The five mode properties: which Boolean they store, which mode word and bit they set.
enum ModeProperty : uint32_t { kWaitForReturn, kEchoInput, kAutoScrollAtEol, kProcessInput, kProcessOutput };
struct ModeBit {
  bool ConsoleShare::*stored;
  bool                input;  // the input mode word and handle, else the output ones
  DWORD               bit;
};
const ModeBit kModeBits[] = {
  { &ConsoleShare::waitForReturn, true, ENABLE_LINE_INPUT },
  { &ConsoleShare::echoInput, true, ENABLE_ECHO_INPUT },
  { &ConsoleShare::autoScrollAtEol, false, ENABLE_WRAP_AT_EOL_OUTPUT },
  { &ConsoleShare::processInput, true, ENABLE_PROCESSED_INPUT },
  { &ConsoleShare::processOutput, false, ENABLE_PROCESSED_OUTPUT },
};

uint32_t WindowsConsoleZKR_ModeGet(REALobject, uint32_t which) {
  if (which >= 5) return 0;
  return gShare.*kModeBits[which].stored ? 1 : 0;
}

void WindowsConsoleZKR_ModeSet(REALobject, uint32_t which, uint32_t value) {
  if (which >= 5) return;
  const ModeBit& m = kModeBits[which];
  bool           on = hostBool(value);
  DWORD&         word = m.input ? gShare.inputMode : gShare.outputMode;
  word = on ? (word | m.bit) : (word & ~m.bit);
  SetConsoleMode(m.input ? gShare.input : gShare.output, word);
  gShare.*m.stored = on;
}

int32_t WindowsConsoleZKR_InputCodepageGet(REALobject, uint32_t) { return static_cast<int32_t>(GetConsoleCP()); }
void    WindowsConsoleZKR_InputCodepageSet(REALobject, uint32_t, int32_t cp) { SetConsoleCP(static_cast<UINT>(cp)); }
int32_t WindowsConsoleZKR_OutputCodepageGet(REALobject, uint32_t) { return static_cast<int32_t>(GetConsoleOutputCP()); }
void    WindowsConsoleZKR_OutputCodepageSet(REALobject, uint32_t, int32_t cp) {
  SetConsoleOutputCP(static_cast<UINT>(cp));
}

// --- methods ---

// A count below 0 would make the buffer smaller than the count the system is told it may fill.
REALstring WindowsConsoleZKR_ReadConsole(REALobject, int32_t maxCount) {
  if (maxCount <= 0) return nullptr;
  Global buffer(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(maxCount) + 10);
  if (!buffer) return nullptr;
  DWORD got = 0;
  if (!ReadConsoleA(gShare.input, buffer.fixed(), static_cast<DWORD>(maxCount), &got, nullptr)) return nullptr;
  if (got > static_cast<DWORD>(maxCount)) got = static_cast<DWORD>(maxCount);
  return buildString(buffer.fixed(), static_cast<int>(got), kEncodingNone);
}

uint32_t WindowsConsoleZKR_WriteConsole(REALobject, REALstring message) {
  if (!message) return 0;
  DWORD written = 0;
  return WriteConsoleA(gShare.output, stringText(message), stringLength(message), &written, nullptr) ? 1 : 0;
}

REALobject WindowsConsoleZKR_State(REALobject) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(gShare.output, &info)) return nullptr;
  REALobject state = PluginNewInstance("ConsoleStateZKR");
  if (!state) return nullptr;
  ConsoleStateData* s = instanceData<ConsoleStateData>(kConsoleStateZKR, state);
  s->width = info.dwSize.X;
  s->height = info.dwSize.Y;
  s->cursorX = info.dwCursorPosition.X;
  s->cursorY = info.dwCursorPosition.Y;
  s->textColor = info.wAttributes & 0x0F;
  s->backColor = (info.wAttributes >> 4) & 0x0F;
  s->windowLeft = info.srWindow.Left;
  s->windowTop = info.srWindow.Top;
  s->windowWidth = info.srWindow.Right - info.srWindow.Left;
  s->windowHeight = info.srWindow.Bottom - info.srWindow.Top;
  s->maxWidth = info.dwMaximumWindowSize.X;
  s->maxHeight = info.dwMaximumWindowSize.Y;
  return state;
}

void WindowsConsoleZKR_FlushConsole(REALobject) { FlushConsoleInputBuffer(gShare.input); }

void WindowsConsoleZKR_SetCursorPosition(REALobject, int32_t x, int32_t y) {
  COORD c = {static_cast<SHORT>(x), static_cast<SHORT>(y)};
  SetConsoleCursorPosition(gShare.output, c);
}

void WindowsConsoleZKR_SetWindowPosition(REALobject, uint32_t absolute, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom) {
  SMALL_RECT r = {static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(right),
                  static_cast<SHORT>(bottom)};
  SetConsoleWindowInfo(gShare.output, hostBool(absolute) ? TRUE : FALSE, &r);
}

void ConsoleStateZKR_Close(REALobject) {}

// --- registration records ---

const PropertyDefinition kConsoleProperties[] = {
  { nullptr, "Title", "string", 0, fn(WindowsConsoleZKR_TitleGet), fn(WindowsConsoleZKR_TitleSet), 0, {} },
  { nullptr, "GotConsole", "boolean", 0, StandardAccessor, nullptr, 0, {} },
  { nullptr, "Black", "integer", 0, fn(WindowsConsoleZKR_Constant), nullptr, 0, {} },
  { nullptr, "Blue", "integer", 0, fn(WindowsConsoleZKR_Constant), nullptr, FOREGROUND_BLUE, {} },
  { nullptr, "Green", "integer", 0, fn(WindowsConsoleZKR_Constant), nullptr, FOREGROUND_GREEN, {} },
  { nullptr, "Red", "integer", 0, fn(WindowsConsoleZKR_Constant), nullptr, FOREGROUND_RED, {} },
  { nullptr, "Highlight", "integer", 0, fn(WindowsConsoleZKR_Constant), nullptr, FOREGROUND_INTENSITY, {} },
  { nullptr, "TextColor", "integer", 0, fn(WindowsConsoleZKR_TextColor), fn(WindowsConsoleZKR_Ignored), 0, {} },
  { nullptr, "BackColor", "integer", 0, fn(WindowsConsoleZKR_BackColor), fn(WindowsConsoleZKR_Ignored), 0, {} },
  { nullptr, "WaitForReturn", "boolean", 0, fn(WindowsConsoleZKR_ModeGet), fn(WindowsConsoleZKR_ModeSet), kWaitForReturn, {} },
  { nullptr, "EchoInput", "boolean", 0, fn(WindowsConsoleZKR_ModeGet), fn(WindowsConsoleZKR_ModeSet), kEchoInput, {} },
  { nullptr, "AutoScrollAtEOL", "boolean", 0, fn(WindowsConsoleZKR_ModeGet), fn(WindowsConsoleZKR_ModeSet), kAutoScrollAtEol, {} },
  { nullptr, "ProcessInput", "boolean", 0, fn(WindowsConsoleZKR_ModeGet), fn(WindowsConsoleZKR_ModeSet), kProcessInput, {} },
  { nullptr, "ProcessOutput", "boolean", 0, fn(WindowsConsoleZKR_ModeGet), fn(WindowsConsoleZKR_ModeSet), kProcessOutput, {} },
  { nullptr, "CursorSize", "integer", 0, fn(WindowsConsoleZKR_Zero), fn(WindowsConsoleZKR_Ignored), 0, {} },
  { nullptr, "CursorVisible", "boolean", 0, fn(WindowsConsoleZKR_Zero), fn(WindowsConsoleZKR_Ignored), 0, {} },
  { nullptr, "InputCodepage", "integer", 0, fn(WindowsConsoleZKR_InputCodepageGet), fn(WindowsConsoleZKR_InputCodepageSet), 0, {} },
  { nullptr, "OutputCodepage", "integer", 0, fn(WindowsConsoleZKR_OutputCodepageGet), fn(WindowsConsoleZKR_OutputCodepageSet), 0, {} },
};

const MethodDefinition kConsoleMethods[] = {
  { fn(WindowsConsoleZKR_ReadConsole), nullptr, "ReadConsole(maxcount as integer) as string", 0 },
  { fn(WindowsConsoleZKR_WriteConsole), nullptr, "WriteConsole(message as string) as boolean", 0 },
  { fn(WindowsConsoleZKR_State), nullptr, "State as ConsoleStateZKR", 0 },
  { fn(WindowsConsoleZKR_FlushConsole), nullptr, "FlushConsole", 0 },
  { fn(WindowsConsoleZKR_Close), nullptr, "Close", 0 },
  { fn(WindowsConsoleZKR_SetCursorPosition), nullptr, "SetCursorPosition(x as integer,y as integer)", 0 },
  { fn(WindowsConsoleZKR_SetWindowPosition), nullptr,
    "SetWindowPosition(absolute as boolean, left as integer,top as integer, right as integer, bottom as integer)", 0 },
};

const PropertyDefinition kStateProperties[] = {
  { nullptr, "Width", "integer", 0, StandardAccessor, StandardAccessor, 0, {} },
  { nullptr, "Height", "integer", 0, StandardAccessor, StandardAccessor, 4, {} },
  { nullptr, "CursorX", "integer", 0, StandardAccessor, StandardAccessor, 8, {} },
  { nullptr, "CursorY", "integer", 0, StandardAccessor, StandardAccessor, 12, {} },
  { nullptr, "TextColor", "integer", 0, StandardAccessor, StandardAccessor, 16, {} },
  { nullptr, "BackColor", "integer", 0, StandardAccessor, StandardAccessor, 20, {} },
  { nullptr, "WindowLeft", "integer", 0, StandardAccessor, StandardAccessor, 24, {} },
  { nullptr, "WindowTop", "integer", 0, StandardAccessor, StandardAccessor, 28, {} },
  { nullptr, "WindowWidth", "integer", 0, StandardAccessor, StandardAccessor, 32, {} },
  { nullptr, "WindowHeight", "integer", 0, StandardAccessor, StandardAccessor, 36, {} },
  { nullptr, "MaxWidth", "integer", 0, StandardAccessor, StandardAccessor, 40, {} },
  { nullptr, "MaxHeight", "integer", 0, StandardAccessor, StandardAccessor, 44, {} },
};
const MethodDefinition kStateMethods[] = {
  { fn(ConsoleStateZKR_Close), nullptr, "Close", 0 },
};

}  // namespace

ClassDefinition kConsoleStateZKR = {
  kRecordVersion, "ConsoleStateZKR", nullptr, sizeof(ConsoleStateData), 0, nullptr, fn(ConsoleStateZKR_Close),
  kStateProperties, countOf(kStateProperties), kStateMethods, countOf(kStateMethods), nullptr, 0, {}, 0,
};
ClassDefinition kWindowsConsoleZKR = {
  kRecordVersion, "WindowsConsoleZKR", nullptr, sizeof(ConsoleData), 0, fn(WindowsConsoleZKR_Constructor),
  fn(WindowsConsoleZKR_Close), kConsoleProperties, countOf(kConsoleProperties), kConsoleMethods,
  countOf(kConsoleMethods), kConsoleEvents, countOf(kConsoleEvents), {}, 0,
};
