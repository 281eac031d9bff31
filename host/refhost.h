// The reference host: loads a plug-in, answers its entries by name, keeps its records, makes
// and counts the host objects it hands out, and calls registered functions as the host does.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "frame/records.h"

namespace refhost {

// Opaque to the plug-ins; the host knows what each really is.
using Object = void*;

// String encodings as the host numbers them.
enum : uint32_t {
  kEncodingNone   = 0,
  kEncodingUTF16  = 0x0100,
  kEncodingLatin1 = 0x0500,
  kEncodingASCII  = 0x0600,
  kEncodingUTF8   = 0x08000100,
  kEncodingRaw    = 0xFFFF,
};

// What every pixel of a new 32-bit picture holds until something writes it (bytes blue,
// green, red, fourth as a little-endian word), so a test can tell written pixels from others.
constexpr uint32_t kFreshPixel = 0x5AC3A5F0;
// The palette index every pixel of a new picture of 8 bits or fewer starts with.
constexpr uint8_t kFreshIndex = 1;

// Kinds of creation the host can be told to fail.
enum Creation : unsigned {
  kCreatePicture     = 1u << 0,  // newPicture, REALBuildPictureFromDIB
  kCreateMemoryBlock = 1u << 1,  // newMemoryBlock
  kCreateInstance    = 1u << 2,  // PluginNewInstance
  kCreateString      = 1u << 3,  // REALBuildString, REALpathFromFolderItem
  kCreatePtrBlock    = 1u << 4,  // PtrToMemoryBlock
  kCreateConversion  = 1u << 5,  // REALConvertString
  kCreateFolderItem  = 1u << 6,  // FolderItemFromPath, GetFolderItem
  kCreateGraphics    = 1u << 7,  // pluginPictureGraphicsGetter (a picture's first graphics object)
  kCreateDC          = 1u << 8,  // REALGraphicsDC
  kCreateDescription = 1u << 9,  // lockPictureDescription: the words stay zero
  kCreateAny         = 0xFFFFu,
};

// The forms a picture handed to a plug-in can take. The host's own: 32 bits in a packed
// bitmap in movable global memory, fewer in a GDI bitmap. Others a real host may hand over:
// a packed bitmap of 24 bits, or of 32 bits with BI_BITFIELDS masks before the pixels; and a
// 32-bit picture described as a packed bitmap whose handle no GlobalLock opens.
enum class PictureForm { Host, Dib24, Bitfields, Unlockable };

// One argument or result of a registered function: a 32-bit word or a double.
struct Value {
  enum Type { Word, Real } type = Word;
  uint32_t word = 0;
  double   real = 0;

  Value() = default;
  Value(int v) : word(static_cast<uint32_t>(v)) {}
  Value(unsigned v) : word(v) {}
  Value(long v) : word(static_cast<uint32_t>(v)) {}
  Value(unsigned long v) : word(static_cast<uint32_t>(v)) {}
  Value(bool v) : word(v ? 1u : 0u) {}
  Value(double v) : type(Real), real(v) {}
  Value(std::nullptr_t) {}
  template <typename T> Value(T* p) : word(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))) {}

  bool  boolean() const { return (word & 0xFF) != 0; }
  int   integer() const { return static_cast<int32_t>(word); }
  template <typename T = void> T* pointer() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(word)); }
  Object object() const { return pointer(); }
};

struct Method {
  void*       function;
  void*       setter;
  std::string declaration;
  uint32_t    flags;  // 0 when the host read the old three-word form
};
struct Property {
  std::string group, name, type;
  uint32_t    flags;
  void*       getter;
  void*       setter;
  uint32_t    parameter;
};
struct Event {
  std::string declaration;
  uint32_t    word;  // what the host wrote into the record
};
struct Class {
  bool                  extension;
  std::string           name, superName;
  uint32_t              dataSize, dataOffset, flags;
  void*                 constructor;
  void*                 destructor;
  std::vector<Property> properties;
  std::vector<Method>   methods;
  std::vector<Event>    events;
  int                   methodWords;  // 4, or 3 on hosts older than 5.9
  ClassDefinition*      record;
};

// What the host found wrong since the last reset: objects still alive, objects released more
// often than they were referenced, and other misuse (unknown pointers, unbalanced locks,
// writes past a memory block).
struct Report {
  int         leaked = 0, overReleased = 0, errors = 0;
  std::string text;
  bool        clean() const { return leaked == 0 && overReleased == 0 && errors == 0; }
};

class Host {
 public:
  // Configuration.
  void   setVersion(double v) { version_ = v; }
  double version() const { return version_; }
  void   hide(const std::string& entry);  // the resolver, or REALLoadGlobalMethod for a declaration, answers null
  void   showAll();
  int    asked(const std::string& entry) const;  // how often the resolver was asked for it
  int    calls(const std::string& entry) const;  // how often the plug-in called it
  void   resetCounts();
  void*  resolve(const char* name);

  // Plug-ins. load() takes a deliverable's name ("tessaly", found in dist/) or a path.
  bool load(const std::string& plugin);
  void unload();
  const std::vector<Class>&       classes() const { return classes_; }
  const std::vector<Method>&      globals() const { return globals_; }
  const std::vector<std::string>& log() const { return log_; }  // registration calls in order
  const Class*                    findClass(const std::string& name, bool extension = false) const;

  // Objects a test makes for itself; each comes with one reference the test releases.
  Object      picture(int width, int height, int depth = 32);
  Object      picture(int width, int height, PictureForm form);
  Object      string(const std::string& bytes, uint32_t encoding = kEncodingUTF8);
  Object      memoryBlock(int size);
  Object      folderItem(const std::string& utf8Path);
  Object      window();
  Object      newInstance(const std::string& className);
  void        release(Object o);  // an object or a string
  void        lock(Object o);
  int         refs(Object o) const;  // 0 once gone
  bool        isString(Object o) const;

  // Reading and writing what objects hold.
  int         width(Object picture) const;
  int         height(Object picture) const;
  int         depth(Object picture) const;
  uint32_t    pixel(Object picture, int x, int y);  // 32 bits: the word as stored; else 0x00RRGGBB as GDI reads it
  void        setPixel(Object picture, int x, int y, uint32_t value);  // likewise; else GDI's nearest colour
  void        setIndex(Object picture, int x, int y, uint8_t index);   // pictures of 8 bits or fewer
  uint32_t    paletteColor(Object picture, uint8_t index) const;       // 0x00RRGGBB
  void        fill(Object picture, uint32_t value);
  std::string text(Object string) const;  // the bytes as stored
  uint32_t    encoding(Object string) const;
  uint8_t*    blockData(Object block) const;
  int         blockSize(Object block) const;
  std::string path(Object folderItem) const;  // UTF-8
  HWND        windowHandle(Object window) const;
  uint8_t*    instanceData(Object instance, const std::string& className) const;

  // Calling registered functions the way the host does.
  Value call(const std::string& className, const std::string& declaration, Object self,
             const std::vector<Value>& args = {});
  void  callSetter(const std::string& className, const std::string& declaration, Object self,
                   const std::vector<Value>& args, Value assigned);
  Value callGlobal(const std::string& declaration, const std::vector<Value>& args = {});
  bool  has(const std::string& className, const std::string& declaration) const;
  // Properties of an instance, or of a host object (a picture, a memory block...) through
  // the extensions registered for its class; an object comes with one reference.
  Value get(Object instance, const std::string& property);
  void  set(Object instance, const std::string& property, Value value);

  // Events and yielding.
  void setEventHandler(Object instance, const std::string& eventDeclaration, void* handler);
  std::function<void()> onYield;

  // Fault injection: the n-th creation of the given kinds from now on fails (once).
  void failCreation(int n, unsigned kinds = kCreateAny);
  bool faultTriggered() const { return faultTriggered_; }
  bool shouldFail(unsigned kind);  // for the entries; counts the creation

  // Accounting.
  int    live() const;  // objects and strings still referenced
  Report report() const;
  void   error(const std::string& what);
  void   reset();  // forgets every object, alive or not, and every error

  // Internal state, shared by the entries.
  struct Impl;
  Impl&  impl() { return *impl_; }
  Host();

 private:
  Value getExtension(Object object, const std::string& property);

  double                   version_ = 5.9;
  std::vector<Class>       classes_;
  std::vector<Method>      globals_;
  std::vector<std::string> log_;
  HMODULE                  module_ = nullptr;
  int                      failAt_ = 0;
  unsigned                 failKinds_ = 0;
  bool                     faultTriggered_ = false;
  Impl*                    impl_;

  friend struct Registrar;
};

Host& host();

// Calls fn with the given words as a cdecl function does and returns EAX, or ST0 when real.
Value invoke(void* fn, const std::vector<uint32_t>& words, bool realResult);
// The result type a declaration names ("" when it has none).
std::string resultType(const std::string& declaration);

// The folder of the built deliverables.
std::string distDir();

}  // namespace refhost
