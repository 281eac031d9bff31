// Streams through deepwell: ReadBlock of 1 MiB blocks over a 256 MiB file, against ReadFile of
// the same blocks on a handle of the benchmark's own, in the same run: once into one buffer
// used again and again, once into a new host memory block for each, which is what ReadBlock
// has to hand back (new memory is mostly what it costs).
#include "bench/harness.h"
#include "host/refhost.h"

namespace {
using refhost::host;

constexpr int    kBlock = 1 << 20;
constexpr int    kBlocks = 256;
constexpr size_t kBytes = size_t(kBlock) * kBlocks;

std::wstring     gPath;
refhost::Object  gStream = nullptr;
HANDLE           gRaw = INVALID_HANDLE_VALUE;
uint8_t*         gBuffer = nullptr;

std::string utf8(const std::wstring& w) {
  // The length of -1 makes the count include the terminating null, so the string gets n - 1
  // characters and the second call puts its null on the string's own terminator: "ab" gives n = 3
  // and a string of 2.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

void setUp() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  gPath = std::wstring(temp) + L"deepwell-bench-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
  gBuffer = static_cast<uint8_t*>(VirtualAlloc(nullptr, kBlock, MEM_COMMIT, PAGE_READWRITE));
  // Only the low byte of i * 7 is kept (i = 37 gives 259, stored as 3), and the file is this one
  // block written 256 times.
  for (int i = 0; i < kBlock; ++i) gBuffer[i] = static_cast<uint8_t>(i * 7);
  HANDLE w = CreateFileW(gPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD done = 0;
  for (int i = 0; i < kBlocks; ++i) WriteFile(w, gBuffer, kBlock, &done, nullptr);
  // This handle shares nothing, so it has to be closed before the stream and gRaw can open the
  // file.
  CloseHandle(w);

  if (!host().findClass("LargeBinaryStreamZKR")) host().load("deepwell");
  refhost::Object item = host().folderItem(utf8(gPath));
  gStream = host().call("folderitem", "OpenAsLargeBinaryStreamZKR(write as Boolean) as LargeBinaryStreamZKR", item, {false}).object();
  host().release(item);
  // Sharing for reading alone is refused while another handle has write access, so the stream
  // above is opened with write as false.
  gRaw = CreateFileW(gPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!gStream || gRaw == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the benchmark file\n");
    ExitProcess(2);
  }
}

void readBlocks() {
  // Without the rewind a second run would start at the end of the file, where the first one
  // stopped.
  host().set(gStream, "Position", 0.0);
  for (int i = 0; i < kBlocks; ++i)
    host().release(host().call("LargeBinaryStreamZKR", "ReadBlock(count as integer) as memoryblock", gStream, {kBlock}).object());
}

void readFileBlocks() {
  SetFilePointer(gRaw, 0, nullptr, FILE_BEGIN);
  DWORD done = 0;
  for (int i = 0; i < kBlocks; ++i) ReadFile(gRaw, gBuffer, kBlock, &done, nullptr);
}

void readFileIntoNewBlocks() {
  using NewBlock = void* (*)(int);
  using BlockPointer = void* (*)(void*);
  // Both functions are looked up by name on the first call only; later runs use the kept pointers
  // and time just the blocks and the reads.
  static NewBlock newBlock = reinterpret_cast<NewBlock>(host().resolve("newMemoryBlock"));
  static BlockPointer pointer = reinterpret_cast<BlockPointer>(host().resolve("memoryBlockGetPtr"));
  SetFilePointer(gRaw, 0, nullptr, FILE_BEGIN);
  DWORD done = 0;
  for (int i = 0; i < kBlocks; ++i) {
    void* block = newBlock(kBlock);
    ReadFile(gRaw, pointer(block), kBlock, &done, nullptr);
    host().release(block);
  }
}

void tearDown() {
  // Stream and raw handle go before DeleteFileW, which fails while a handle opened without
  // FILE_SHARE_DELETE, as gRaw is, remains open.
  host().release(gStream);
  gStream = nullptr;
  CloseHandle(gRaw);
  gRaw = INVALID_HANDLE_VALUE;
  VirtualFree(gBuffer, 0, MEM_RELEASE);
  DeleteFileW(gPath.c_str());
}

void addStreamCases(const bench::Adder& add) {
  bench::Case c;
  c.name = "ReadBlock, 1 MiB blocks of a 256 MiB file";
  c.bytes = kBytes;
  c.setup = setUp;
  c.op = readBlocks;
  c.teardown = tearDown;
  c.baselineName = "ReadFile of the same blocks, one buffer";
  c.baseline = readFileBlocks;
  add(c);
  // The second case keeps the op, setup and teardown and changes only what ReadBlock is measured
  // against.
  c.baselineName = "ReadFile of them into new host blocks";
  c.baseline = readFileIntoNewBlocks;
  add(c);
}

bench::Registrar registrar("largestream", addStreamCases);
}  // namespace
