// The host's object records and the state all entries share.
#pragma once
#include <map>
#include <set>
#include <unordered_map>
#include "host/refhost.h"

namespace refhost {

enum class Kind : uint8_t { Picture, Graphics, MemoryBlock, FolderItem, Window, Instance, String };
const char* kindName(Kind k);

constexpr uint32_t kObjectMagic = 0x4F424A31;  // "OBJ1"
constexpr uint32_t kStringMagic = 0x53545231;  // "STR1"

struct Obj {
  uint32_t magic = kObjectMagic;
  int32_t  refs = 1;
  Kind     kind;
  bool     alive = true;
  uint32_t serial = 0;
  explicit Obj(Kind k) : kind(k) {}
  virtual ~Obj() = default;
};

struct PictureObj;
struct GraphicsObj : Obj {
  PictureObj* picture;
  explicit GraphicsObj(PictureObj* p) : Obj(Kind::Graphics), picture(p) {}
};

struct PictureObj : Obj {
  int     width = 0, height = 0, depth = 32;
  PictureForm form = PictureForm::Host;
  uint32_t pixelOffset = 0;     // packed bitmaps: where the pixels start
  uint32_t guard = 0;           // guard bytes after the pixels of the host's own bitmaps
  HGLOBAL dib = nullptr;        // 32 bits: the packed bitmap, where the pixels live
  HBITMAP section = nullptr;    // the GDI side: for 32 bits a mirror made for drawing
  void*   bits = nullptr;
  HDC     dc = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  bool    sectionCurrent = false;  // 32 bits: the mirror holds the newest pixels
  int     descriptionLocks = 0;
  GraphicsObj* graphics = nullptr;
  PictureObj() : Obj(Kind::Picture) {}
};

struct BlockObj : Obj {
  uint8_t* data = nullptr;
  int      size = 0;
  bool     owned = false;
  BlockObj() : Obj(Kind::MemoryBlock) {}
};
constexpr int kBlockGuard = 16;  // bytes before and after an owned block's data that must stay untouched
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint32_t kPictureGuard = 16;  // bytes after a new 32-bit picture's pixels
constexpr uint8_t kAfterText = 0xA7;     // the byte after every host string's text
constexpr uint8_t kReleasedByte = 0xDB;  // what a released string's storage holds

struct FolderObj : Obj {
  std::wstring path;
  FolderObj() : Obj(Kind::FolderItem) {}
};

struct WindowObj : Obj {
  HWND hwnd = nullptr;
  WindowObj() : Obj(Kind::Window) {}
};

// Instance data follows the record at a fixed offset; a subclass's data follows its
// superclass's.
struct InstanceObj : Obj {
  const Class* cls = nullptr;
  uint8_t*     memory = nullptr;  // the whole allocation this record heads
  InstanceObj() : Obj(Kind::Instance) {}
};
constexpr uint32_t kInstanceHeader = 64;
constexpr uint32_t kInstanceGuard = 16;  // guard bytes after each class's data

// The plug-ins read words 1 and 3 in place.
struct StringObj {
  uint32_t magic = kStringMagic;
  uint8_t* storage = nullptr;  // length byte, text, NUL
  uint32_t encoding = 0;
  uint32_t length = 0;
  int32_t  refs = 1;
  bool     alive = true;
  uint32_t serial = 0;
};
static_assert(offsetof(StringObj, storage) == 4 && offsetof(StringObj, length) == 12, "string layout");

struct Host::Impl {
  std::set<std::string>                  hidden;
  std::map<std::string, int>             asked, calls;
  std::unordered_map<const void*, Obj*>  objects;   // every object handed out since reset
  std::unordered_map<const void*, StringObj*> strings;
  std::vector<Obj*>                      order;      // objects in creation order
  std::vector<StringObj*>                stringOrder;
  std::map<std::pair<const void*, uint32_t>, void*> handlers;
  std::map<HDC, PictureObj*>             dcs;
  int                                    overReleased = 0;
  std::vector<std::string>               errors;
  uint32_t                               serial = 0;
  uint32_t                               nextEventWord = 0x4000;

  Obj*       object(const void* p, const char* entry);  // null, with an error, when unknown
  StringObj* string(const void* p, const char* entry);
  template <typename T> T* as(const void* p, Kind k, const char* entry) {
    Obj* o = object(p, entry);
    if (!o) return nullptr;
    if (o->kind != k) {
      host().error(std::string(entry) + ": expected a " + kindName(k) + ", got a " + kindName(o->kind));
      return nullptr;
    }
    return static_cast<T*>(o);
  }
  // As as(), and misuse when the object was released already.
  template <typename T> T* live(const void* p, Kind k, const char* entry) {
    T* o = as<T>(p, k, entry);
    if (o && !o->alive) {
      host().error(std::string(entry) + " on a " + kindName(k) + " already released");
      return nullptr;
    }
    return o;
  }
  StringObj*  liveString(const void* p, const char* entry);
  void        adopt(Obj* o);
  StringObj*  makeString(const void* bytes, size_t count, uint32_t encoding);
  void        lockObject(Obj* o);
  void        unlockObject(const void* p, const char* entry);
  void        unlockString(const void* p, const char* entry);
  void        destroy(Obj* o);
  void        destroyString(StringObj* s);
};

std::string instanceProblems(const InstanceObj* inst);  // writes outside its data, as text
std::string blockProblems(const BlockObj* b);           // writes outside an owned block, as text

// Pictures (pictures.cpp).
PictureObj* makePicture(int width, int height, int depth);
PictureObj* makePicture(int width, int height, int depth, PictureForm form);
PictureObj* adoptDib(HGLOBAL dib);
void        freePicture(PictureObj* p);
void        syncToDib(PictureObj* p);
void        syncToSection(PictureObj* p);
HDC         pictureDC(PictureObj* p);
void        drawPicture(HDC dc, PictureObj* src, int left, int top, int right, int bottom);
void        describe(PictureObj* p, uint32_t words[6]);
std::string pictureProblems(PictureObj* p);  // locks left behind, as text

// Entries (entries.cpp).
void* entryAddress(const char* name);
void* globalMethodAddress(const char* declaration);

// Strings (strings.cpp).
int          codePageOf(uint32_t encoding, bool* wide);  // 0 when the encoding names no text
// The host's value for any other ANSI code page of the system: this base with the code page.
constexpr uint32_t kEncodingCodePage = 0x7A000000;
uint32_t     systemEncoding();  // the encoding of the system's ANSI code page, as the host numbers it
std::wstring toWide(const std::string& bytes, uint32_t encoding, bool* ok);
std::string  fromWide(const std::wstring& w, uint32_t encoding, bool* ok);

}  // namespace refhost
