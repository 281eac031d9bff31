// RegistryFileTypeZKR: registering a document type with the shell below HKEY_CLASSES_ROOT, and
// removing that registration.
#include <initializer_list>
#include <cstring>
#include "frame/paths.h"
#include "frame/text.h"
#include "registry/registry.h"

namespace {

// All seven fields are read and written by the host in place.
struct FileTypeData {
  REALstring     extension;        // 0, with its leading dot
  REALstring     description;      // 4
  REALstring     fileType;         // 8, the type's key name
  REALfolderItem iconFile;         // 12
  int32_t        iconID;           // 16
  REALfolderItem appFile;          // 20
  REALstring     openDescription;  // 24, the shell verb
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(FileTypeData) == 28 && offsetof(FileTypeData, openDescription) == 24,
              "RegistryFileTypeZKR data is 28 bytes");
#endif

constexpr int32_t kNothingFailed = 5;

FileTypeData* fileTypeData(REALobject self) { return instanceData<FileTypeData>(kRegistryFileTypeZKR, self); }

// A name that is empty or only backslashes would stand for HKEY_CLASSES_ROOT itself, so it
// counts as no name at all.
bool named(REALstring s) {
  const char* text = stringText(s);
  for (uint32_t i = 0, n = stringLength(s); i < n; ++i)
    if (text[i] != '\\') return true;
  return false;
}

struct Piece {
  const char* text;
  size_t      length;
  Piece(const char* t) : text(t), length(strlen(t)) {}
  Piece(const char* t, size_t n) : text(t), length(n) {}
  Piece(REALstring s) : text(stringText(s)), length(stringLength(s)) {}
};

// Pieces joined into one NUL-terminated text in global memory.
class Joined {
 public:
  Joined(std::initializer_list<Piece> pieces) noexcept {
    for (const Piece& p : pieces) length_ += p.length;
    memory_ = Global(GMEM_FIXED, length_ + 1);
    if (!memory_) return;
    char* to = memory_.fixed<char>();
    for (const Piece& p : pieces) {
      memcpy(to, p.text, p.length);
      to += p.length;
    }
    *to = '\0';
  }
  const char* text() const noexcept { return memory_.fixed<const char>(); }
  DWORD       length() const noexcept { return static_cast<DWORD>(length_); }
  explicit    operator bool() const noexcept { return static_cast<bool>(memory_); }

 private:
  Global memory_;
  size_t length_ = 0;
};

// The default value of the subkey as REG_SZ, given as its text bytes. The text is always a copy
// that ends in a NUL, which the system reads to see the terminator was not counted and then
// stores too: nothing past a string's last byte is read.
bool WriteClassesRootString(const char* subkey, const char* text, DWORD length) {
  if (!subkey || !text) return false;
  HKEY created = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS)
    return false;
  RegKey key(created);
  return RegSetValueExA(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), length) == ERROR_SUCCESS;
}

// Decimal digits with a minus sign for a negative value; returns the length.
size_t decimal(int32_t v, char (&out)[12]) {
  char digits[12];
  size_t n = 0;
  int64_t x = v < 0 ? -static_cast<int64_t>(v) : v;
  do {
    digits[n++] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x);
  size_t length = 0;
  if (v < 0) out[length++] = '-';
  while (n) out[length++] = digits[--n];
  return length;
}

int32_t RegistryFileTypeZKR_Create(REALobject self) {
  FileTypeData* d = fileTypeData(self);
  if (!named(d->extension) || !named(d->fileType)) return kNothingFailed;
  int32_t code = kNothingFailed;
  // Every step runs whatever the earlier ones gave; the code names the last that failed.
  CText extension(d->extension), fileType(d->fileType);
  if (!WriteClassesRootString(extension.get(), fileType.get(), stringLength(d->fileType))) code = 1;

  if (d->description) {
    CText description(d->description);
    if (!WriteClassesRootString(fileType.get(), description.get(), stringLength(d->description))) code = 2;
  }

  if (d->iconFile) {
    HostString path(SystemPathFromFolderItem(d->iconFile));
    if (path) {
      char number[12];
      size_t digits = decimal(d->iconID, number);
      Joined icon({path.get(), ",", Piece(number, digits)});
      Joined key({d->fileType, "\\DefaultIcon"});
      if (!icon || !key || !WriteClassesRootString(key.text(), icon.text(), icon.length())) code = 3;
    }
  }

  if (d->openDescription && d->appFile) {
    HostString path(SystemPathFromFolderItem(d->appFile));
    if (path) {
      // Quoted, so that a path with a space starts this program and a document name with a
      // space arrives as one argument.
      Joined command({"\"", path.get(), "\" \"%1\""});
      Joined key({d->fileType, "\\shell\\", d->openDescription, "\\Command"});
      if (!command || !key || !WriteClassesRootString(key.text(), command.text(), command.length())) code = 4;
    }
  }
  return code == kNothingFailed ? 0 : code;
}

int32_t RegistryFileTypeZKR_Remove(REALobject self) {
  FileTypeData* d = fileTypeData(self);
  if (!named(d->extension) || !named(d->fileType)) return -1;
  CText extension(d->extension), fileType(d->fileType);
  if (!extension.get() || !fileType.get()) return ERROR_NOT_ENOUGH_MEMORY;
  LONG r = DeleteKeyTree(HKEY_CLASSES_ROOT, extension.get());
  if (r != ERROR_SUCCESS) return r;
  return DeleteKeyTree(HKEY_CLASSES_ROOT, fileType.get());
}

// Also the destructor; IconID stays.
void RegistryFileTypeZKR_Close(REALobject self) {
  FileTypeData* d = fileTypeData(self);
  unlockAndClear(d->extension);
  unlockAndClear(d->description);
  unlockAndClear(d->fileType);
  unlockAndClear(d->iconFile);
  unlockAndClear(d->appFile);
  unlockAndClear(d->openDescription);
}

#define FIELD(name, type, field) \
  { nullptr, name, type, 0, StandardAccessor, StandardAccessor, offsetof(FileTypeData, field), {} }
const PropertyDefinition kFileTypeProperties[] = {
  FIELD("Extension", "String", extension),
  FIELD("Description", "String", description),
  FIELD("FileType", "String", fileType),
  FIELD("IconFile", "Folderitem", iconFile),
  FIELD("IconID", "Integer", iconID),
  FIELD("AppFile", "Folderitem", appFile),
  FIELD("OpenDescription", "String", openDescription),
};
#undef FIELD

const MethodDefinition kFileTypeMethods[] = {
  { fn(RegistryFileTypeZKR_Create), nullptr, "Create as integer", 0 },
  { fn(RegistryFileTypeZKR_Remove), nullptr, "Remove as integer", 0 },
  { fn(RegistryFileTypeZKR_Close), nullptr, "Close", 0 },
};

}  // namespace

ClassDefinition kRegistryFileTypeZKR = {
  kRecordVersion, "RegistryFileTypeZKR", nullptr, sizeof(FileTypeData), 0, nullptr, fn(RegistryFileTypeZKR_Close),
  kFileTypeProperties, countOf(kFileTypeProperties), kFileTypeMethods, countOf(kFileTypeMethods), nullptr, 0, {}, 0,
};
