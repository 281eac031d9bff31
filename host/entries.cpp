// Every entry the host answers by name, as the plug-ins call them.
#include <cstdio>
#include <cstring>
#include <string>
#include "host/objects.h"
#include "host/resources.h"

namespace refhost {

// Implements the functions a plug-in obtains by name and calls through plain addresses. kEntries
// pairs each name with its function, entryAddress searches that table for the resolver, and
// globalMethodAddress does the same for global methods found by declaration. An entry typically
// tallies its call, checks its arguments against the tables behind state(), asks shouldFail
// whether this creation is to fail, and then makes or looks up an object. New objects must be
// adopted into those tables, or later entries would report them as unknown. Registration entries
// only count and pass the record on to the bookkeeping in host/host.cpp.
void registerClassEntry(ClassDefinition* r);
void registerExtensionEntry(ClassDefinition* r);
void registerMethodEntry(const MethodDefinition* m);
void logEntry(const std::string& s);

namespace {
Host::Impl& state() { return host().impl(); }
// The tally is what Host::calls reads and resetCounts clears. Not every entry counts itself:
// locking and unlocking, for instance, leave no tally.
void count(const char* entry) { ++state().calls[entry]; }

// --- frame ---
void RegisterPluginVersion(int version) {
  count("RegisterPluginVersion");
  logEntry("RegisterPluginVersion " + std::to_string(version));
}
void PluginRegisterClass(ClassDefinition* r) { count("PluginRegisterClass"); registerClassEntry(r); }
void PluginRegisterClassExtension(ClassDefinition* r) { count("PluginRegisterClassExtension"); registerExtensionEntry(r); }
void PluginRegisterMethod(const MethodDefinition* m) { count("PluginRegisterMethod"); registerMethodEntry(m); }
double REALGetRBVersion() { count("REALGetRBVersion"); return host().version(); }
void REALenterMovies() { count("REALenterMovies"); logEntry("REALenterMovies"); }
void REALYieldToRB() {
  count("REALYieldToRB");
  // The callback is optional and Host::reset clears it, so it is tested at each yield.
  if (host().onYield) host().onYield();
}

// --- objects ---
void* PluginNewInstance(const char* name) {
  count("PluginNewInstance");
  // The name is checked here because newInstance answers null without a message both for an
  // unknown class and for a creation made to fail; this way only the unknown class becomes an
  // error.
  if (!name || !host().findClass(name)) {
    host().error(std::string("PluginNewInstance of an unregistered class ") + (name ? name : "(null)"));
    return nullptr;
  }
  return host().newInstance(name);
}
void REALLockObject(void* o) {
  // Null is accepted silently. A pointer the host never gave out is reported by object(), and
  // lockObject decides what to do with a released object or a graphics object.
  if (!o) return;
  if (Obj* ob = state().object(o, "REALLockObject")) state().lockObject(ob);
}
void REALUnlockObject(void* o) { state().unlockObject(o, "REALUnlockObject"); }
void REALLockString(void* s) {
  if (!s) return;
  StringObj* str = state().string(s, "REALLockString");
  if (!str) return;
  // A released StringObj stays in the table, so a late lock is reported here and leaves the count
  // at zero.
  if (!str->alive) host().error("REALLockString on a string already released");
  else ++str->refs;
}
void REALUnlockString(void* s) { state().unlockString(s, "REALUnlockString"); }

// --- strings ---
void* REALBuildString(const void* bytes, int count) {
  ::refhost::count("REALBuildString");
  // A null pointer is fine for an empty string: (null, 0) passes, while (null, 3) and a negative
  // count answer nil. This comes before shouldFail so that a refused call does not use up the
  // failure countdown.
  if (count < 0 || (!bytes && count > 0)) return nullptr;
  if (host().shouldFail(kCreateString)) return nullptr;
  // The bytes are stored with no encoding; the plug-in names one afterwards through
  // REALSetStringEncoding.
  return state().makeString(bytes, static_cast<size_t>(count), kEncodingNone);
}
// The encodings a plug-in may give its strings; any other value is no encoding at all (UTF-8
// the host knows only as a conversion target).
bool listedEncoding(uint32_t e) {
  switch (e) {
    case kEncodingNone: case kEncodingUTF16: case kEncodingLatin1: case kEncodingASCII: case kEncodingRaw: return true;
  }
  return false;
}
void REALSetStringEncoding(void* s, uint32_t encoding) {
  StringObj* str = s ? state().liveString(s, "REALSetStringEncoding") : nullptr;
  if (!str) return;
  // An unlisted value is recorded as an error and the string keeps the encoding it had.
  if (!listedEncoding(encoding)) {
    host().error("REALSetStringEncoding with 0x" + [&] {
      char b[16];
      snprintf(b, sizeof b, "%08x", encoding);
      return std::string(b);
    }() + ", which is no encoding the host knows");
    return;
  }
  str->encoding = encoding;
}
uint32_t REALGetStringEncoding(void* s) {
  StringObj* str = s ? state().liveString(s, "REALGetStringEncoding") : nullptr;
  // Nil and released strings both answer kEncodingNone; the released one also leaves an error
  // through liveString.
  return str ? str->encoding : kEncodingNone;
}
uint32_t REALGetFontEncoding(const char* font) {
  count("REALGetFontEncoding");
  (void)font;  // every font of this host uses the system's ANSI code page
  return systemEncoding();
}
// Converts by way of wide text: the bytes are decoded by the string's own encoding, then encoded
// into the target. The source is left as it was and the result is a new string marked with the
// target encoding.
void* REALConvertString(void* s, uint32_t encoding) {
  count("REALConvertString");
  StringObj* str = s ? state().liveString(s, "REALConvertString") : nullptr;
  if (!str) return nullptr;
  if (host().shouldFail(kCreateConversion)) return nullptr;
  bool ok = true;
  std::wstring w = toWide(std::string(reinterpret_cast<char*>(str->storage + 1), str->length), str->encoding, &ok);
  // A decoding failure ends the call only when there were bytes to decode, so an empty string goes
  // on to the encoding step.
  if (!ok && str->length) return nullptr;
  std::string out = fromWide(w, encoding, &ok);
  if (!ok) return nullptr;
  return state().makeString(out.data(), out.size(), encoding);
}

// --- pictures ---
void* newPicture(int width, int height, int depth) {
  count("newPicture");
  if (host().shouldFail(kCreatePicture)) return nullptr;
  return host().picture(width, height, depth);
}
// The caller's array needs room for at least six words, because the failure path clears 24 bytes.
void lockPictureDescription(void* o, uint32_t* words) {
  PictureObj* p = state().live<PictureObj>(o, Kind::Picture, "lockPictureDescription");
  if (!p || !words) return;
  ++p->descriptionLocks;  // a lock that found nothing is still undone by its unlock
  if (host().shouldFail(kCreateDescription)) {
    memset(words, 0, 6 * sizeof(uint32_t));
    return;
  }
  describe(p, words);
}
void unlockPictureDescription(void* o) {
  PictureObj* p = state().live<PictureObj>(o, Kind::Picture, "unlockPictureDescription");
  // Undoes one lockPictureDescription, including one that was made to fail, so that matched pairs
  // bring the count back to where it began.
  if (p) --p->descriptionLocks;
}
void* pluginPictureGraphicsGetter(void* o) {
  PictureObj* p = state().live<PictureObj>(o, Kind::Picture, "pluginPictureGraphicsGetter");
  if (!p) return nullptr;
  // The graphics object is made at the first request and kept in the picture, so later requests
  // give the same one. The failure countdown is therefore touched only when a new one is due.
  if (!p->graphics) {
    if (host().shouldFail(kCreateGraphics)) return nullptr;
    p->graphics = new GraphicsObj(p);
    // Adopting it lets REALGraphicsDC find the pointer again. It needs no release by the plug-in:
    // locks ignore it and leak counts leave it out.
    state().adopt(p->graphics);
  }
  return p->graphics;
}
HDC REALGraphicsDC(void* g) {
  GraphicsObj* gr = state().live<GraphicsObj>(g, Kind::Graphics, "REALGraphicsDC");
  if (!gr || host().shouldFail(kCreateDC)) return nullptr;
  return pictureDC(gr->picture);
}
// Four 16-bit numbers with top before left, the order the caller lays them out in;
// drawPicturePrimitive passes them on as left, top, right, bottom.
struct Rect16 {
  int16_t top, left, bottom, right;
};
void drawPicturePrimitive(HDC dc, void* o, const Rect16* r, int flags) {
  (void)flags;
  PictureObj* p = state().live<PictureObj>(o, Kind::Picture, "drawPicturePrimitive");
  if (!p || !r || !dc) return;
  drawPicture(dc, p, r->left, r->top, r->right, r->bottom);
}
void* REALBuildPictureFromDIB(HGLOBAL dib, int owns) {
  (void)owns;
  count("REALBuildPictureFromDIB");
  if (!dib) return nullptr;
  resources::handOver(resources::Kind::Global, dib);  // the host owns the bitmap from here on
  if (host().shouldFail(kCreatePicture)) {
    // The handover has already taken place, so the failing path frees the handle itself; a nil
    // answer here does not give the memory back to the caller.
    GlobalFree(dib);
    return nullptr;
  }
  PictureObj* p = adoptDib(dib);
  if (p) state().adopt(p);
  return p;
}
void* REALBuildPictureFromGWorld(void*, int) {
  count("REALBuildPictureFromGWorld");
  return nullptr;  // this host has no QuickDraw worlds
}

// --- memory blocks ---
void* newMemoryBlock(int size) {
  count("newMemoryBlock");
  // A negative size is refused before shouldFail is asked, so it does not use up the failure
  // countdown.
  if (size < 0 || host().shouldFail(kCreateMemoryBlock)) return nullptr;
  return host().memoryBlock(size);
}
void* memoryBlockGetPtr(void* o) {
  BlockObj* b = o ? state().live<BlockObj>(o, Kind::MemoryBlock, "memoryBlockGetPtr") : nullptr;
  return b ? b->data : nullptr;
}
int memoryBlockGetSize(void* o) {
  BlockObj* b = o ? state().live<BlockObj>(o, Kind::MemoryBlock, "memoryBlockGetSize") : nullptr;
  return b ? b->size : 0;
}
void* PtrToMemoryBlock(void* address) {
  count("PtrToMemoryBlock");
  if (!address || host().shouldFail(kCreatePtrBlock)) return nullptr;
  // Wraps the caller's memory without copying it. No guard bytes are placed around it and owned is
  // not set as Host::memoryBlock does; destroy frees only owned blocks.
  BlockObj* b = new BlockObj();
  b->data = static_cast<uint8_t*>(address);
  b->size = 0;  // unknown
  state().adopt(b);
  return b;
}

// --- events, global methods ---
void* GetEventInstance(void* instance, uint32_t eventWord) {
  count("GetEventInstance");
  // The word must be one the host wrote into an event record of the instance's class: any
  // other word is a plug-in reading outside its event table.
  InstanceObj* inst = state().as<InstanceObj>(instance, Kind::Instance, "GetEventInstance");
  if (!inst) return nullptr;
  bool known = false;
  for (const Class* c = inst->cls; c && !known; c = c->superName.empty() ? nullptr : host().findClass(c->superName))
    for (const Event& e : c->events)
      if (e.word == eventWord) known = true;
  if (!known) {
    host().error("GetEventInstance: " + std::to_string(eventWord) + " is no event word of class " + inst->cls->name);
    return nullptr;
  }
  // Handlers are stored per instance and event word by setEventHandler. A known event without a
  // handler answers null and is no error.
  auto it = state().handlers.find({instance, eventWord});
  return it == state().handlers.end() ? nullptr : it->second;
}

// Reached through REALLoadGlobalMethod and not through kEntries. The path is decoded by the
// string's own encoding, and an empty or undecodable path answers nil.
void* GetFolderItemGlobal(void* path, int pathMode) {
  (void)pathMode;
  StringObj* s = path ? state().liveString(path, "GetFolderItem") : nullptr;
  if (!s) return nullptr;
  if (host().shouldFail(kCreateFolderItem)) return nullptr;
  bool ok = true;
  std::wstring w = toWide(std::string(reinterpret_cast<char*>(s->storage + 1), s->length), s->encoding, &ok);
  if (!ok || w.empty()) return nullptr;
  FolderObj* f = new FolderObj();
  f->path = w;
  state().adopt(f);
  return f;
}
void* REALLoadGlobalMethod(const char* module, const char* declaration) {
  count("REALLoadGlobalMethod");
  (void)module;
  if (!declaration) return nullptr;
  // Counted a second time under the entry's name plus the declaration, so a test can ask how often
  // one particular method was looked up.
  ++state().calls[std::string("REALLoadGlobalMethod ") + declaration];
  // The hidden set is the one resolve uses, so Host::hide takes a declaration as well as an entry
  // name.
  if (state().hidden.count(declaration)) return nullptr;
  return globalMethodAddress(declaration);
}

// --- folder items, windows ---
void* REALpathFromFolderItem(void* o) {
  count("REALpathFromFolderItem");
  FolderObj* f = o ? state().live<FolderObj>(o, Kind::FolderItem, "REALpathFromFolderItem") : nullptr;
  if (!f) return nullptr;
  if (host().shouldFail(kCreateString)) return nullptr;
  // Hosts before 5.0 spoke the system's code page; later ones answer in UTF-8.
  uint32_t encoding = host().version() < 5.0 ? systemEncoding() : kEncodingUTF8;
  bool ok = true;
  std::string s = fromWide(f->path, encoding, &ok);
  return state().makeString(s.data(), s.size(), encoding);
}
void* FolderItemFromPath(const char* path) {
  count("FolderItemFromPath");
  if (!path || !*path || host().shouldFail(kCreateFolderItem)) return nullptr;
  // With length -1 the count includes the terminating zero. A path of four single-byte characters
  // gives n = 5, so the string is sized to 4 and the second call writes the zero onto the string's
  // own terminator. A failed count of 0 leaves the path empty.
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  FolderObj* f = new FolderObj();
  f->path.assign(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, path, -1, &f->path[0], n);
  state().adopt(f);
  return f;
}
HWND REALGetWindowHandle(void* o) {
  WindowObj* w = o ? state().live<WindowObj>(o, Kind::Window, "REALGetWindowHandle") : nullptr;
  return w ? w->hwnd : nullptr;
}

// The address carries no type. A plug-in casts it to its own idea of the signature, so the
// compiler does not notice when a parameter list changes on one side only.
struct Entry {
  const char* name;
  void*       address;
};
// Name and address come from one identifier, so renaming a function also renames the entry
// plug-ins ask for.
#define ENTRY(n) {#n, reinterpret_cast<void*>(&n)}
const Entry kEntries[] = {
  ENTRY(RegisterPluginVersion), ENTRY(PluginRegisterClass), ENTRY(PluginRegisterClassExtension),
  ENTRY(PluginRegisterMethod), ENTRY(REALGetRBVersion), ENTRY(PluginNewInstance), ENTRY(REALLockObject),
  ENTRY(REALUnlockObject), ENTRY(REALLockString), ENTRY(REALUnlockString), ENTRY(REALBuildString),
  ENTRY(REALSetStringEncoding), ENTRY(REALGetStringEncoding), ENTRY(REALGetFontEncoding),
  ENTRY(REALConvertString), ENTRY(newPicture), ENTRY(lockPictureDescription), ENTRY(unlockPictureDescription),
  ENTRY(pluginPictureGraphicsGetter), ENTRY(REALGraphicsDC), ENTRY(drawPicturePrimitive),
  ENTRY(REALBuildPictureFromDIB), ENTRY(REALBuildPictureFromGWorld), ENTRY(REALenterMovies),
  ENTRY(newMemoryBlock), ENTRY(memoryBlockGetPtr), ENTRY(memoryBlockGetSize), ENTRY(PtrToMemoryBlock),
  ENTRY(GetEventInstance), ENTRY(REALLoadGlobalMethod), ENTRY(REALpathFromFolderItem),
  ENTRY(FolderItemFromPath), ENTRY(REALGetWindowHandle), ENTRY(REALYieldToRB),
};
#undef ENTRY
}  // namespace

// The match is exact, letter case included, and an unknown name gives null. Hidden names are
// filtered earlier, in Host::resolve.
void* entryAddress(const char* name) {
  for (const Entry& e : kEntries)
    if (strcmp(e.name, name) == 0) return e.address;
  return nullptr;
}

void* globalMethodAddress(const char* declaration) {
  // The whole declaration must match character for character, spaces and case included; any other
  // text gives null.
  if (strcmp(declaration, "GetFolderItem(path as string, pathMode as integer) as folderitem") == 0)
    return reinterpret_cast<void*>(&GetFolderItemGlobal);
  return nullptr;
}

}  // namespace refhost
