// LargeBinaryStreamZKR: a binary stream straight on a Win32 file handle, with 64-bit length and
// position carried as doubles; one system call per member, no buffer of its own.
#include "largestream/stream.h"
#include <cstring>
#include "frame/optional.h"
#include "frame/owners.h"
#include "frame/register.h"
#include "largestream/filepath.h"
#include "largestream/flags.h"

namespace {
// Zero-filled by the host; no property is read by the host directly.
struct StreamData {
  uint8_t canWrite;
  uint8_t noCache;
  uint8_t littleEndian;  // false: the 16- and 32-bit members are big-endian
  uint8_t unused;
  HANDLE  file;          // null when there is no file or it was closed
};
constexpr uint32_t kStreamDataSize = 16;
static_assert(sizeof(StreamData) <= kStreamDataSize, "stream data fits its registered size");

StreamData* streamData(REALobject self) { return instanceData<StreamData>(kLargeBinaryStreamClass, self); }

// The two transfer primitives: what the system moved, 0 on failure or when there is nothing to do.
DWORD readInto(const StreamData* d, void* buffer, int count) {
  if (count <= 0 || !buffer || !d->file) return 0;
  DWORD done = 0;
  if (!ReadFile(d->file, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
  return done;
}
DWORD writeFrom(const StreamData* d, const void* buffer, int count) {
  if (count <= 0 || !buffer || !d->file) return 0;
  DWORD done = 0;
  if (!WriteFile(d->file, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
  return done;
}

// The system answers in low and high halves; an all-ones low half is a failure only when an
// error code comes with it, so the code is cleared first.
bool currentPosition(HANDLE file, int64_t& at) {
  LONG high = 0;
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  at = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return true;
}
bool fileSize(HANDLE file, int64_t& size) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  return true;
}
bool moveTo(HANDLE file, int64_t at) {
  LONG high = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(at)), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// A double from the host language as a byte offset, truncated toward zero; false for NaN and
// values outside the signed 64-bit range.
bool offsetFrom(double x, int64_t& at) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  at = static_cast<int64_t>(x);
  return true;
}

// --- constructor, destructor, properties ------------------------------------------------

void LargeBinaryStreamZKR_Constructor(REALobject self) {
  StreamData* d = streamData(self);
  d->noCache = 0;
  d->littleEndian = 0;
}

// Also the destructor, so a second call finds nothing left to close.
void LargeBinaryStreamZKR_Close(REALobject self) {
  StreamData* d = streamData(self);
  HANDLE file = d->file;
  d->file = nullptr;
  if (file) CloseHandle(file);
}

uint32_t LargeBinaryStreamZKR_CanWrite(REALobject self, uint32_t) { return streamData(self)->canWrite ? 1 : 0; }
uint32_t LargeBinaryStreamZKR_NoCache(REALobject self, uint32_t) { return streamData(self)->noCache ? 1 : 0; }
void LargeBinaryStreamZKR_SetNoCache(REALobject self, uint32_t, uint32_t value) {
  streamData(self)->noCache = static_cast<uint8_t>(value);
}
uint32_t LargeBinaryStreamZKR_LittleEndian(REALobject self, uint32_t) { return streamData(self)->littleEndian ? 1 : 0; }
void LargeBinaryStreamZKR_SetLittleEndian(REALobject self, uint32_t, uint32_t value) {
  streamData(self)->littleEndian = static_cast<uint8_t>(value);
}

// A position beyond the end is not the end.
uint32_t LargeBinaryStreamZKR_EOF(REALobject self, uint32_t) {
  const StreamData* d = streamData(self);
  int64_t size = 0, at = 0;
  if (!d->file || !fileSize(d->file, size) || !currentPosition(d->file, at)) return 1;
  return at == size ? 1 : 0;
}

double LargeBinaryStreamZKR_Length(REALobject self, uint32_t) {
  const StreamData* d = streamData(self);
  int64_t size = 0;
  if (!d->file || !fileSize(d->file, size)) return 0.0;
  return static_cast<double>(size);
}

// The file ends at the new length, shorter or longer; the position stays where it was, even
// beyond the new end.
void LargeBinaryStreamZKR_SetLength(REALobject self, uint32_t, double value) {
  const StreamData* d = streamData(self);
  int64_t length = 0, saved = 0;
  if (!d->file || !offsetFrom(value, length)) return;
  // A target the pointer cannot reach would leave it where it is, and the file would be cut
  // there instead.
  if (length < 0 || !currentPosition(d->file, saved) || !moveTo(d->file, length)) return;
  SetEndOfFile(d->file);
  moveTo(d->file, saved);
}

double LargeBinaryStreamZKR_Position(REALobject self, uint32_t) {
  const StreamData* d = streamData(self);
  int64_t at = 0;
  if (!d->file || !currentPosition(d->file, at)) return 0.0;
  return static_cast<double>(at);
}

// A negative target fails in the system and leaves the position where it was.
void LargeBinaryStreamZKR_SetPosition(REALobject self, uint32_t, double value) {
  const StreamData* d = streamData(self);
  int64_t at = 0;
  if (!d->file || !offsetFrom(value, at)) return;
  moveTo(d->file, at);
}

// --- methods ----------------------------------------------------------------------------

// Writes are never held back.
void LargeBinaryStreamZKR_Flush(REALobject) {}

REALmemoryBlock LargeBinaryStreamZKR_ReadBlock(REALobject self, int count) {
  const StreamData* d = streamData(self);
  if (count <= 0 || !d->file) return nullptr;
  // Read straight into the block; only a short read at the end needs a block of its own size.
  HostRef block(newMemoryBlock(count));
  void* at = block ? memoryBlockGetPtr(block.get()) : nullptr;
  if (!at) return nullptr;
  DWORD n = readInto(d, at, count);
  if (n == 0) return nullptr;
  if (n == static_cast<DWORD>(count)) return block.release();
  HostRef exact(newMemoryBlock(static_cast<int>(n)));
  void* to = exact ? memoryBlockGetPtr(exact.get()) : nullptr;
  if (!to) return nullptr;
  memcpy(to, at, n);
  return exact.release();
}

// Never reads beyond a block whose size the host knows; a block without a size (0 or less)
// is taken at the caller's word.
void LargeBinaryStreamZKR_WriteBlock(REALobject self, REALmemoryBlock data, int count) {
  if (!data || count <= 0) return;
  int size = memoryBlockGetSize(data);
  if (size > 0 && count > size) count = size;
  writeFrom(streamData(self), memoryBlockGetPtr(data), count);
}

REALstring LargeBinaryStreamZKR_Read(REALobject self, int count) {
  const StreamData* d = streamData(self);
  if (count <= 0 || !d->file) return nullptr;
  Global buffer(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(count));
  if (!buffer) return nullptr;
  DWORD n = readInto(d, buffer.fixed(), count);
  return buildString(buffer.fixed(), static_cast<int>(n), kEncodingRaw);
}

void LargeBinaryStreamZKR_Write(REALobject self, REALstring data) {
  if (!data) return;
  writeFrom(streamData(self), stringText(data), static_cast<int>(stringLength(data)));
}

int LargeBinaryStreamZKR_ReadByte(REALobject self) {
  uint8_t b = 0;
  return readInto(streamData(self), &b, 1) == 1 ? b : 0;
}

void LargeBinaryStreamZKR_WriteByte(REALobject self, int data) {
  uint8_t b = static_cast<uint8_t>(data);
  writeFrom(streamData(self), &b, 1);
}

int LargeBinaryStreamZKR_ReadShort(REALobject self) {
  const StreamData* d = streamData(self);
  uint8_t b[2];
  if (readInto(d, b, 2) < 2) return 0;
  uint16_t v = d->littleEndian ? static_cast<uint16_t>(b[0] | b[1] << 8) : static_cast<uint16_t>(b[0] << 8 | b[1]);
  return static_cast<int16_t>(v);
}

void LargeBinaryStreamZKR_WriteShort(REALobject self, int data) {
  const StreamData* d = streamData(self);
  uint8_t lo = static_cast<uint8_t>(data), hi = static_cast<uint8_t>(data >> 8);
  uint8_t b[2] = {d->littleEndian ? lo : hi, d->littleEndian ? hi : lo};
  writeFrom(d, b, 2);
}

int LargeBinaryStreamZKR_ReadLong(REALobject self) {
  const StreamData* d = streamData(self);
  uint8_t b[4];
  if (readInto(d, b, 4) < 4) return 0;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[i]) << (d->littleEndian ? 8 * i : 24 - 8 * i);
  return static_cast<int32_t>(v);
}

void LargeBinaryStreamZKR_WriteLong(REALobject self, int data) {
  const StreamData* d = streamData(self);
  uint32_t v = static_cast<uint32_t>(data);
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (d->littleEndian ? 8 * i : 24 - 8 * i));
  writeFrom(d, b, 4);
}

// A length byte, then that many bytes; fewer at the end give what is there.
REALstring LargeBinaryStreamZKR_ReadPString(REALobject self) {
  const StreamData* d = streamData(self);
  uint8_t length = 0;
  if (readInto(d, &length, 1) != 1 || length == 0) return nullptr;
  uint8_t text[256];
  DWORD n = readInto(d, text, length);
  return buildString(text, static_cast<int>(n), kEncodingRaw);
}

// The host keeps a length byte directly before the text; it goes out as it is, with as many
// bytes as it says, but never more than the string holds.
void LargeBinaryStreamZKR_WritePString(REALobject self, REALstring data) {
  if (!data) return;
  const HostStringLayout* l = reinterpret_cast<const HostStringLayout*>(data);
  if (!l->storage) return;
  uint8_t out[256];
  uint32_t length = l->storage[0] < l->length ? l->storage[0] : l->length;
  out[0] = static_cast<uint8_t>(length);
  memcpy(out + 1, l->storage + 1, length);
  writeFrom(streamData(self), out, static_cast<int>(length) + 1);
}

double LargeBinaryStreamZKR_Allocate(REALobject, double, int) { return 0.0; }

const PropertyDefinition kStreamProperties[] = {
  { nullptr, "CanWrite", "Boolean", kPropertyFlags, fn(LargeBinaryStreamZKR_CanWrite), nullptr, 0, {} },
  { nullptr, "NoCache", "Boolean", kPropertyFlags, fn(LargeBinaryStreamZKR_NoCache), fn(LargeBinaryStreamZKR_SetNoCache), 0, {} },
  { nullptr, "LittleEndian", "Boolean", kPropertyFlags, fn(LargeBinaryStreamZKR_LittleEndian), fn(LargeBinaryStreamZKR_SetLittleEndian), 0, {} },
  { nullptr, "EOF", "Boolean", kPropertyFlags, fn(LargeBinaryStreamZKR_EOF), nullptr, 0, {} },
  { nullptr, "Length", "Double", kPropertyFlags, fn(LargeBinaryStreamZKR_Length), fn(LargeBinaryStreamZKR_SetLength), 0, {} },
  { nullptr, "Position", "Double", kPropertyFlags, fn(LargeBinaryStreamZKR_Position), fn(LargeBinaryStreamZKR_SetPosition), 0, {} },
};

const MethodDefinition kStreamMethods[] = {
  { fn(LargeBinaryStreamZKR_Flush), nullptr, "Flush", kMethodFlags },
  { fn(LargeBinaryStreamZKR_Close), nullptr, "Close", kMethodFlags },
  { fn(LargeBinaryStreamZKR_ReadBlock), nullptr, "ReadBlock(count as integer) as memoryblock", kMethodFlags },
  { fn(LargeBinaryStreamZKR_WriteBlock), nullptr, "WriteBlock(data as memoryblock,count as integer)", kMethodFlags },
  { fn(LargeBinaryStreamZKR_Read), nullptr, "Read(count as integer) as string", kMethodFlags },
  { fn(LargeBinaryStreamZKR_Write), nullptr, "Write(data as string)", kMethodFlags },
  { fn(LargeBinaryStreamZKR_ReadByte), nullptr, "ReadByte as Integer", kMethodFlags },
  { fn(LargeBinaryStreamZKR_WriteByte), nullptr, "WriteByte(data as Integer)", kMethodFlags },
  { fn(LargeBinaryStreamZKR_ReadLong), nullptr, "ReadLong as Integer", kMethodFlags },
  { fn(LargeBinaryStreamZKR_WriteLong), nullptr, "WriteLong(data as Integer)", kMethodFlags },
  { fn(LargeBinaryStreamZKR_ReadShort), nullptr, "ReadShort as Integer", kMethodFlags },
  { fn(LargeBinaryStreamZKR_WriteShort), nullptr, "WriteShort(data as Integer)", kMethodFlags },
  { fn(LargeBinaryStreamZKR_ReadPString), nullptr, "ReadPString as string", kMethodFlags },
  { fn(LargeBinaryStreamZKR_WritePString), nullptr, "WritePString(data as string)", kMethodFlags },
  { fn(LargeBinaryStreamZKR_Allocate), nullptr, "Allocate(count as double, flags as integer) as double", kMethodFlags },
};

// --- opening ----------------------------------------------------------------------------

using CreateWide = HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);

HANDLE systemCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  return CreateFileW(path, access, share, security, disposition, flagsAndAttributes, templateFile);
}

struct Opening {
  DWORD      access, share, disposition, attributes;
  bool       write;
  CreateWide createWide;
};

// A stream on the handle, or nil with the handle closed.
REALobject streamOn(HANDLE file, bool write) {
  REALobject stream = PluginNewInstance("LargeBinaryStreamZKR");
  if (!stream) {
    CloseHandle(file);
    return nullptr;
  }
  StreamData* d = streamData(stream);
  d->file = file;
  d->canWrite = write ? 1 : 0;
  return stream;
}

bool opened(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

// The full name goes to the wide function first. The ANSI function follows only when that
// opened nothing and the system path names the same file: a name outside the code page would
// reach a look-alike file through it.
REALobject openStream(REALfolderItem f, const Opening& o) {
  FilePath path;
  if (!folderItemPath(f, path)) return nullptr;
  if (path.wide) {
    HANDLE h = o.createWide(path.wideText(), o.access, o.share, nullptr, o.disposition, o.attributes, nullptr);
    if (opened(h)) return streamOn(h, o.write);
  }
  if (!path.ansiNamesIt) return nullptr;
  HANDLE h = CreateFileA(path.ansi(), o.access, o.share, nullptr, o.disposition, o.attributes, nullptr);
  return opened(h) ? streamOn(h, o.write) : nullptr;
}
}  // namespace

ClassDefinition kLargeBinaryStreamClass = {
  kRecordVersion, "LargeBinaryStreamZKR", nullptr, kStreamDataSize, 0,
  fn(LargeBinaryStreamZKR_Constructor), fn(LargeBinaryStreamZKR_Close),
  kStreamProperties, countOf(kStreamProperties), kStreamMethods, countOf(kStreamMethods), nullptr, 0, {}, kClassFlags,
};

// No file here has a resource stream, so none is ever made; the class only has to exist.
ClassDefinition kResStreamClass = {
  kRecordVersion, "ResStreamZKR", "LargeBinaryStreamZKR", 0, 0, nullptr, nullptr,
  nullptr, 0, nullptr, 0, nullptr, 0, {}, kClassFlags,
};

// Readers share the file with readers only; a writer has it to itself. Opening calls the
// system's CreateFileW, creating goes through the optional function.
REALobject OpenAsLargeBinaryStreamZKR(REALfolderItem f, uint32_t write) {
  bool w = hostBool(write);
  Opening o = {w ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, w ? 0u : static_cast<DWORD>(FILE_SHARE_READ),
               OPEN_EXISTING, 0, w, &systemCreateFileW};
  return openStream(f, o);
}

REALobject CreateLargeBinaryStreamZKR(REALfolderItem f, REALstring, REALstring) {
  Opening o = {GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, true, &frame::optionalCreateFileW};
  return openStream(f, o);
}

REALobject OpenAsResStreamZKR(REALfolderItem, uint32_t) { return nullptr; }
REALobject CreateResStreamZKR(REALfolderItem, REALstring, REALstring) { return nullptr; }
