// The host's services, each reached by name through the resolver the first time it is used.
#pragma once
#include <windows.h>
#include <cstdint>
#include "frame/records.h"

struct HostObjectTag;
struct HostStringTag;
using REALobject      = HostObjectTag*;
using REALpicture     = REALobject;
using REALgraphics    = REALobject;
using REALmemoryBlock = REALobject;
using REALfolderItem  = REALobject;
using REALwindow      = REALobject;
using REALstring      = HostStringTag*;

// String encodings as the host numbers them.
enum : uint32_t {
  kEncodingNone    = 0,
  kEncodingUTF16   = 0x0100,
  kEncodingLatin1  = 0x0500,
  kEncodingASCII   = 0x0600,
  kEncodingUTF8    = 0x08000100,
  kEncodingRaw     = 0xFFFF,
};

// What lockPictureDescription fills in; kind 5 means handle is a packed DIB in global memory.
struct PictureDescription {
  uint32_t kind;
  HGLOBAL  handle;
  int32_t  width;
  int32_t  height;
  uint32_t unread[2];
};
constexpr uint32_t kPictureKindDib = 5;

// The rectangle drawPicturePrimitive takes, in 16-bit fields.
struct PictureRect {
  int16_t top, left, bottom, right;
};

using Resolver = void* (*)(const char* name);

namespace frame {
void  setResolver(Resolver r);
void* resolve(const char* name);  // null without a resolver or when the host lacks the entry

// One host entry: resolved on first use; a null answer is asked again next time, a found
// address is kept. Calling an entry the host lacks does nothing and yields 0, null or false.
template <typename Sig> class HostEntry;
template <typename R, typename... A> class HostEntry<R(A...)> {
 public:
  constexpr explicit HostEntry(const char* name) : name_(name) {}
  R operator()(A... args) {
    if (!address_) address_ = resolve(name_);
    if (!address_) return R();
    return reinterpret_cast<R (*)(A...)>(address_)(args...);
  }
  bool available() {
    if (!address_) address_ = resolve(name_);
    return address_ != nullptr;
  }

 private:
  const char* name_;
  void*       address_ = nullptr;
};
}  // namespace frame

#define HOST_ENTRY(name, signature) inline frame::HostEntry<signature> name{#name}

HOST_ENTRY(RegisterPluginVersion, void(int));
HOST_ENTRY(PluginRegisterClass, void(ClassDefinition*));
HOST_ENTRY(PluginRegisterClassExtension, void(ClassDefinition*));
HOST_ENTRY(PluginRegisterMethod, void(const MethodDefinition*));
HOST_ENTRY(REALGetRBVersion, double());
HOST_ENTRY(PluginNewInstance, REALobject(const char* className));
HOST_ENTRY(REALLockObject, void(REALobject));
HOST_ENTRY(REALUnlockObject, void(REALobject));
HOST_ENTRY(REALLockString, void(REALstring));
HOST_ENTRY(REALUnlockString, void(REALstring));
HOST_ENTRY(REALBuildString, REALstring(const void* bytes, int count));
HOST_ENTRY(REALSetStringEncoding, void(REALstring, uint32_t encoding));
HOST_ENTRY(REALGetStringEncoding, uint32_t(REALstring));
HOST_ENTRY(REALGetFontEncoding, uint32_t(const char* fontName));
HOST_ENTRY(REALConvertString, REALstring(REALstring, uint32_t encoding));
HOST_ENTRY(newPicture, REALpicture(int width, int height, int depth));
HOST_ENTRY(lockPictureDescription, void(REALpicture, PictureDescription*));
HOST_ENTRY(unlockPictureDescription, void(REALpicture));
HOST_ENTRY(pluginPictureGraphicsGetter, REALgraphics(REALpicture));
HOST_ENTRY(REALGraphicsDC, HDC(REALgraphics));
HOST_ENTRY(drawPicturePrimitive, void(HDC, REALpicture, const PictureRect*, int));
HOST_ENTRY(REALBuildPictureFromDIB, REALpicture(HGLOBAL dib, int));
HOST_ENTRY(REALBuildPictureFromGWorld, REALpicture(void* gworld, int bypassOwnership));
HOST_ENTRY(REALenterMovies, void());
HOST_ENTRY(newMemoryBlock, REALmemoryBlock(int size));
HOST_ENTRY(memoryBlockGetPtr, void*(REALmemoryBlock));
HOST_ENTRY(memoryBlockGetSize, int(REALmemoryBlock));
HOST_ENTRY(PtrToMemoryBlock, REALmemoryBlock(void* address));
HOST_ENTRY(GetEventInstance, void*(REALobject instance, uint32_t eventWord));
HOST_ENTRY(REALLoadGlobalMethod, void*(const char* module, const char* declaration));
HOST_ENTRY(REALpathFromFolderItem, REALstring(REALfolderItem));
HOST_ENTRY(FolderItemFromPath, REALfolderItem(const char* path));
HOST_ENTRY(REALGetWindowHandle, HWND(REALwindow));
HOST_ENTRY(REALYieldToRB, void());

#undef HOST_ENTRY

// A host string's text, read in place: the second word points at a length byte followed by
// the text, the fourth word is the length in bytes. Nil reads as empty.
struct HostStringLayout {
  uint32_t       hostWord0;
  const uint8_t* storage;
  uint32_t       hostWord2;
  uint32_t       length;
};
inline const char* stringText(REALstring s) {
  if (!s) return "";
  const HostStringLayout* l = reinterpret_cast<const HostStringLayout*>(s);
  return l->storage ? reinterpret_cast<const char*>(l->storage + 1) : "";
}
inline uint32_t stringLength(REALstring s) {
  if (!s) return 0;
  const HostStringLayout* l = reinterpret_cast<const HostStringLayout*>(s);
  return l->storage ? l->length : 0;
}

// Builds a host string of count bytes with the given encoding; no bytes or count <= 0 gives nil.
REALstring buildString(const void* bytes, int count, uint32_t encoding);

// Low byte non-zero is true, as the host passes booleans.
inline bool hostBool(uint32_t v) { return (v & 0xFF) != 0; }

// Instance data of one of our classes: the host wrote its offset into the class record.
template <typename T> T* instanceData(const ClassDefinition& cls, REALobject self) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(self) + cls.dataOffset);
}
