// The host's bookkeeping: resolver, plug-in loading, object accounting, calls into the plug-in.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include "host/objects.h"
#include "host/resources.h"

namespace refhost {

// Keeps the state behind the host's entries and drives the plug-in. load hands the DLL a resolver
// and runs REALPluginMain, whose registrations Registrar reads into classes, globals and kept
// copies. After that, call, get and set look members up, turn values into 32-bit words and reach
// the plug-in through invoke. Objects and strings stay listed after their last release, so late
// use is noticed, until reset frees them. report totals leaks, errors and extra releases, and
// needs the plug-in still loaded to compare its records.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Picture: return "picture";
    case Kind::Graphics: return "graphics";
    case Kind::MemoryBlock: return "memory block";
    case Kind::FolderItem: return "folder item";
    case Kind::Window: return "window";
    case Kind::Instance: return "instance";
    case Kind::String: return "string";
  }
  return "?";
}

struct KeptRecord;
static std::vector<KeptRecord>& keptRecords();

// Made at first use and not deleted, so it can still be reached by code that runs late in the
// process's exit.
Host& host() {
  static Host* h = new Host();
  return *h;
}

Host::Host() : impl_(new Impl()) {}

// --- resolver ---------------------------------------------------------------------------

void Host::hide(const std::string& entry) { impl_->hidden.insert(entry); }
void Host::showAll() { impl_->hidden.clear(); }
// Counts requests to the resolver, whereas calls counts entries that ran. Both use find, so asking
// about an unknown name adds no row.
int Host::asked(const std::string& entry) const {
  auto it = impl_->asked.find(entry);
  return it == impl_->asked.end() ? 0 : it->second;
}
int Host::calls(const std::string& entry) const {
  auto it = impl_->calls.find(entry);
  return it == impl_->calls.end() ? 0 : it->second;
}
void Host::resetCounts() {
  impl_->asked.clear();
  impl_->calls.clear();
}

void* Host::resolve(const char* name) {
  if (!name) return nullptr;
  // Counted before the hidden test, so a test can see that a plug-in asked for an entry it was
  // refused.
  ++impl_->asked[name];
  if (impl_->hidden.count(name)) return nullptr;
  return entryAddress(name);
}

// REALPluginMain takes a plain function pointer, which cannot carry an object, so this forwards to
// the one host.
static void* hostResolver(const char* name) { return host().resolve(name); }

// --- plug-ins ---------------------------------------------------------------------------

std::string distDir() {
#ifdef PLUGIN_DIST_DIR
  std::string d = PLUGIN_DIST_DIR;
#else
  std::string d = "dist";
#endif
  // Wine shows the Unix root as drive Z:.
  if (!d.empty() && d[0] == '/') d = "Z:" + d;
  // Runs after the drive prefix is added, so "/opt/dist" ends up as "Z:\opt\dist".
  for (char& c : d)
    if (c == '/') c = '\\';
  return d;
}

// False means that no plug-in is loaded: either the DLL could not be loaded or it exports no
// REALPluginMain. Whatever was loaded before is gone in both cases.
bool Host::load(const std::string& plugin) {
  unload();
  std::string path = plugin;
  // A bare name is looked up in the distribution folder, so "Sound" with the folder "dist" becomes
  // "dist\Sound.dll". A name with a slash or backslash is taken as a path of its own.
  if (path.find('\\') == std::string::npos && path.find('/') == std::string::npos) path = distDir() + "\\" + plugin + ".dll";
  for (char& c : path)
    if (c == '/') c = '\\';
  // What the plug-in takes while it loads and registers stays as long as the plug-in.
  resources::registering(true);
  // The DLL's own start-up code runs inside this call, which is why registering(true) must come
  // first.
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    resources::registering(false);
    return false;
  }
  resources::route(module_);
  using Main = void (*)(void* (*)(const char*));
  Main main = reinterpret_cast<Main>(reinterpret_cast<void*>(GetProcAddress(module_, "REALPluginMain")));
  if (!main) {
    resources::registering(false);
    // The library is already mapped at this point, so unload is needed to free it and set module_
    // back to null.
    unload();
    return false;
  }
  // All registration happens inside this call: the plug-in resolves its entries and hands over its
  // records, and classes_ and globals_ are filled when it returns.
  main(hostResolver);
  resources::registering(false);
  return true;
}

void Host::unload() {
  // The tables go before FreeLibrary because they point into the plug-in's memory; with the kept
  // records gone, memory the DLL frees while unloading is not taken for a record still in use.
  // Instances point to their class, so reports and last releases of instances belong before this.
  classes_.clear();
  globals_.clear();
  keptRecords().clear();
  log_.clear();
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  resources::reset(true);
}

// The extension flag is part of the search, so a class and an extension may share a name without
// being confused. Names are compared with case, and the first match wins.
const Class* Host::findClass(const std::string& name, bool extension) const {
  for (const Class& c : classes_)
    if (c.extension == extension && c.name == name) return &c;
  return nullptr;
}

// Registration: the host reads the records as a host of its version does, word by word (so
// the plug-in's field order is checked, not assumed), and keeps them: calls go through the
// plug-in's own tables, and the records must read the same at the end of every test.
namespace {
// Word positions in the records.
enum ClassWord : unsigned {
  kClassVersion, kClassName, kClassSuper, kClassDataSize, kClassDataOffset, kClassConstructor, kClassDestructor,
  kClassProperties, kClassPropertyCount, kClassMethods, kClassMethodCount, kClassEvents, kClassEventCount,
  // The event count is word 12 and words 13 to 19 are reserved, so the flags need an explicit 20.
  // Word 20 is byte 80, as the layout asserts in frame/records.h require.
  kClassFlags = 20, kClassWords = 21,
};
enum PropertyWord : unsigned {
  // The named words end at 6; three reserved ones follow, so rows lie 10 words apart.
  kPropGroup, kPropName, kPropType, kPropFlags, kPropGetter, kPropSetter, kPropParameter, kPropWords = 10,
};
// The flags word exists only in the four-word row. Where rows have three words, index 3 already
// belongs to the next row.
enum MethodWord : unsigned { kMethodFunction, kMethodSetter, kMethodDeclaration, kMethodFlags };
enum EventWord : unsigned { kEventDeclaration, kEventHostWord, kEventWords = 2 };

// Turns a record word back into an address. This relies on a 32-bit process, where a pointer fits
// in one word.
const char* textAt(uint32_t w) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(w)); }
void* pointerAt(uint32_t w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }
// A null word reads as empty text, so optional names need no test by the callers.
std::string textOr(uint32_t w) { return w ? textAt(w) : ""; }
}  // namespace

// A copy of every word and text the host read from one record, to see it is still there.
struct KeptRecord {
  std::string                 what;
  // Points at the plug-in's own memory, while copy holds what was there at registration;
  // recordChanges compares the two.
  const uint32_t*             words;
  std::vector<uint32_t>       copy;
  // Each pair holds the plug-in's text pointer and the characters it pointed at when the record
  // was kept.
  std::vector<std::pair<const char*, std::string>> texts;
};
static std::vector<KeptRecord>& keptRecords() {
  static std::vector<KeptRecord> k;
  return k;
}
static void keep(const std::string& what, const void* at, size_t words, KeptRecord** out = nullptr) {
  KeptRecord k;
  k.what = what;
  k.words = static_cast<const uint32_t*>(at);
  // The copy is taken at this moment, so whatever the host itself writes into a record has to be
  // written before keep is called.
  k.copy.assign(k.words, k.words + words);
  keptRecords().push_back(k);
  if (out) *out = &keptRecords().back();
}
// Attaches the text to the record kept last, so it must follow the keep call for its own record
// with no other keep in between.
static void keepText(uint32_t w) {
  if (w) keptRecords().back().texts.push_back({textAt(w), textAt(w)});
}

// Tells whether a block about to be freed overlaps the words of a kept record, and records an
// error for each one it overlaps. Null frees nothing and answers false.
bool keptRecordFreed(const void* start, size_t size, const char* call) {
  const uint8_t* a = static_cast<const uint8_t*>(start);
  if (!a) return false;
  bool found = false;
  for (const KeptRecord& k : keptRecords()) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(k.words);
    // Overlap of two half-open ranges. A record of 84 bytes at 0x1000 ends at 0x1054: freeing 16
    // bytes at 0x1050 hits it, freeing from 0x1054 on does not.
    if (b < a + size && a < b + k.copy.size() * 4) {
      std::string what = std::string(call) + " of memory holding " + k.what +
                         ", which the host keeps while it keeps the plug-in";
      // Said at once too: whatever reads the record later may not get as far as the report.
      fprintf(stderr, "reference host: %s\n", what.c_str());
      host().error(what);
      found = true;
    }
  }
  return found;
}

static std::string recordChanges() {
  std::ostringstream s;
  for (const KeptRecord& k : keptRecords()) {
    // Stops at the first changed word, so one record gives at most one line for its words and one
    // more for its texts. report counts these lines as errors.
    for (size_t i = 0; i < k.copy.size(); ++i)
      if (k.words[i] != k.copy[i]) {
        s << k.what << " changed after registration (word " << i << ")\n";
        break;
      }
    for (const auto& [at, text] : k.texts)
      if (text != at) {
        s << k.what << ": the text \"" << text << "\" changed after registration\n";
        break;
      }
  }
  return s.str();
}

struct Registrar {
  // Reads the record into a Class, writes the host's words back into the plug-in's memory, and
  // only then keeps copies. The order matters: a word written after keep would later be reported
  // as a change by the plug-in.
  static void record(ClassDefinition* r, bool extension) {
    Host& h = host();
    const char* what = extension ? "PluginRegisterClassExtension" : "PluginRegisterClass";
    if (!r) {
      h.error(std::string(what) + " with a null record");
      return;
    }
    uint32_t* w = reinterpret_cast<uint32_t*>(r);
    // A wrong version is noted as an error, but the record is still read and registered.
    if (w[kClassVersion] != kRecordVersion) h.error(std::string(what) + ": record version is not 8");
    Class c;
    c.extension = extension;
    c.name = textOr(w[kClassName]);
    c.superName = textOr(w[kClassSuper]);
    c.dataSize = w[kClassDataSize];
    c.flags = w[kClassFlags];
    c.constructor = pointerAt(w[kClassConstructor]);
    c.destructor = pointerAt(w[kClassDestructor]);
    c.record = r;
    // The row length follows the host version: at 5.8 the second method starts at word 3, at 5.9
    // at word 4. liveMethod depends on the same number when it reads the table again.
    c.methodWords = h.version_ < 5.9 ? 3 : 4;
    const std::string label = std::string(extension ? "the extension record " : "the class record ") + c.name;
    const uint32_t* props = static_cast<const uint32_t*>(pointerAt(w[kClassProperties]));
    // A null table counts as empty, whatever the count word says.
    for (uint32_t i = 0; props && i < w[kClassPropertyCount]; ++i) {
      const uint32_t* p = props + i * kPropWords;
      c.properties.push_back({textOr(p[kPropGroup]), textOr(p[kPropName]), textOr(p[kPropType]), p[kPropFlags],
                              pointerAt(p[kPropGetter]), pointerAt(p[kPropSetter]), p[kPropParameter]});
    }
    const uint32_t* methods = static_cast<const uint32_t*>(pointerAt(w[kClassMethods]));
    for (uint32_t i = 0; methods && i < w[kClassMethodCount]; ++i) {
      const uint32_t* m = methods + i * c.methodWords;
      c.methods.push_back({pointerAt(m[kMethodFunction]), pointerAt(m[kMethodSetter]), textOr(m[kMethodDeclaration]),
                           c.methodWords == 4 ? m[kMethodFlags] : 0});
    }
    uint32_t* events = static_cast<uint32_t*>(pointerAt(w[kClassEvents]));
    for (uint32_t i = 0; events && i < w[kClassEventCount]; ++i) {
      uint32_t* e = events + i * kEventWords;
      // The number comes from one counter shared by all classes, which lets GetEventInstance tell
      // one event from another. It is written into the plug-in's table, so that table must be
      // writable.
      e[kEventHostWord] = h.impl_->nextEventWord++;
      c.events.push_back({textOr(e[kEventDeclaration]), e[kEventHostWord]});
    }
    // Each own class's data lies at an offset of its own, so data reached through another
    // class's record is not this class's; a subclass's follows its superclass's guard.
    uint32_t offset = 0;
    if (!extension) {
      int own = 0;
      for (const Class& k : h.classes_) own += k.extension ? 0 : 1;
      // Own classes registered so far set the step: the third class has own = 2 and starts 16
      // bytes after the header. The remainder keeps the step below 128 bytes.
      offset = kInstanceHeader + 8 * static_cast<uint32_t>(own % 16);
      if (!c.superName.empty()) {
        // The superclass must be registered first, because its offset and size place the subclass.
        // Adding 7 and clearing the low three bits rounds up to a multiple of 8, so a data size
        // plus guard of 26 takes 32 bytes. Without the superclass an error is noted and the offset
        // computed above stands.
        if (const Class* super = h.findClass(c.superName))
          offset = super->dataOffset + ((super->dataSize + kInstanceGuard + 7) & ~7u) + 8 * static_cast<uint32_t>(own % 4);
        else h.error("class " + c.name + " names an unregistered superclass " + c.superName);
      }
    }
    // The plug-in finds its instance data through this word, so it must be set before the first
    // instance is constructed.
    w[kClassDataOffset] = offset;
    c.dataOffset = offset;

    keep(label, w, kClassWords);
    keepText(w[kClassName]);
    keepText(w[kClassSuper]);
    if (props && w[kClassPropertyCount]) {
      keep("the property table of " + c.name, props, w[kClassPropertyCount] * kPropWords);
      // Texts are kept besides the table because the table's words would look unchanged if only
      // the characters behind a pointer were altered.
      for (uint32_t i = 0; i < w[kClassPropertyCount]; ++i)
        for (unsigned j : {kPropGroup, kPropName, kPropType}) keepText(props[i * kPropWords + j]);
    }
    if (methods && w[kClassMethodCount]) {
      // The size uses the same row length as the reading loop; four words per row on an old host
      // would run past the end of the table.
      keep("the method table of " + c.name, methods, w[kClassMethodCount] * c.methodWords);
      for (uint32_t i = 0; i < w[kClassMethodCount]; ++i) keepText(methods[i * c.methodWords + kMethodDeclaration]);
    }
    if (events && w[kClassEventCount]) {
      keep("the event table of " + c.name, events, w[kClassEventCount] * kEventWords);
      for (uint32_t i = 0; i < w[kClassEventCount]; ++i) keepText(events[i * kEventWords]);
    }
    // Added last, so the count of own classes above covers only the earlier ones.
    h.classes_.push_back(c);
    h.log_.push_back(std::string(extension ? "extension " : "class ") + c.name);
  }
  static void global(const MethodDefinition* m) {
    Host& h = host();
    if (!m) {
      h.error("PluginRegisterMethod with a null record");
      return;
    }
    const uint32_t* w = reinterpret_cast<const uint32_t*>(m);
    h.globals_.push_back({pointerAt(w[kMethodFunction]), pointerAt(w[kMethodSetter]), textOr(w[kMethodDeclaration]),
                          w[kMethodFlags]});
    // The length is a fixed 4 and does not depend on the host version, unlike the rows of a
    // class's method table.
    keep("the global method record " + h.globals_.back().declaration, w, 4);
    keepText(w[kMethodDeclaration]);
    h.log_.push_back(std::string("global ") + h.globals_.back().declaration);
  }
  static void logLine(const std::string& s) { host().log_.push_back(s); }
};

void registerClassEntry(ClassDefinition* r) { Registrar::record(r, false); }
void registerExtensionEntry(ClassDefinition* r) { Registrar::record(r, true); }
void registerMethodEntry(const MethodDefinition* m) { Registrar::global(m); }
void logEntry(const std::string& s) { Registrar::logLine(s); }

// --- objects ----------------------------------------------------------------------------

Obj* Host::Impl::object(const void* p, const char* entry) {
  auto it = objects.find(p);
  if (it == objects.end()) {
    std::ostringstream s;
    s << entry << ": " << p << " is no object the host handed out";
    // A string passed where an object belongs is a likely mix-up, so the message says when the
    // pointer is a known string.
    if (strings.count(p)) s << " (it is a string)";
    host().error(s.str());
    return nullptr;
  }
  return it->second;
}

// The string counterpart of object(): an unknown pointer is an error, and a released string is
// still returned. Callers that need its text use liveString.
StringObj* Host::Impl::string(const void* p, const char* entry) {
  auto it = strings.find(p);
  if (it == strings.end()) {
    std::ostringstream s;
    s << entry << ": " << p << " is no string the host handed out";
    host().error(s.str());
    return nullptr;
  }
  return it->second;
}

StringObj* Host::Impl::liveString(const void* p, const char* entry) {
  StringObj* s = string(p, entry);
  if (s && !s->alive) {
    host().error(std::string(entry) + " on a string already released");
    return nullptr;
  }
  return s;
}

// Enters the object in the table used for lookups and in the list that keeps creation order for
// report and reset. The serial counter is shared with strings, so a "#" number names one thing in
// a report.
void Host::Impl::adopt(Obj* o) {
  o->serial = ++serial;
  objects[o] = o;
  order.push_back(o);
}

// Makes the string object and its storage: a length byte, the text, and one byte after it. "abc"
// takes five bytes: 3, the three letters, then kAfterText. Text therefore starts at storage + 1
// wherever it is read.
StringObj* Host::Impl::makeString(const void* bytes, size_t count, uint32_t encoding) {
  StringObj* s = new StringObj();
  s->storage = static_cast<uint8_t*>(calloc(count + 2, 1));
  // One byte cannot hold more than 255, so a text of 300 bytes stores 255 here. The real length is
  // in s->length, which the host's own code uses.
  s->storage[0] = static_cast<uint8_t>(count > 255 ? 255 : count);
  if (count) memcpy(s->storage + 1, bytes, count);
  // The host promises no terminating zero: whatever reads past the text reads this.
  s->storage[count + 1] = kAfterText;
  s->length = static_cast<uint32_t>(count);
  s->encoding = encoding;
  s->serial = ++serial;
  strings[s] = s;
  stringOrder.push_back(s);
  return s;
}

void Host::Impl::lockObject(Obj* o) {
  if (!o->alive) {
    host().error(std::string("REALLockObject on a ") + kindName(o->kind) + " already released");
    return;
  }
  if (o->kind == Kind::Graphics) return;  // owned by its picture
  ++o->refs;
}

void Host::Impl::unlockObject(const void* p, const char* entry) {
  if (!p) return;
  Obj* o = object(p, entry);
  if (!o) return;
  if (o->kind == Kind::Graphics) {
    host().error(std::string(entry) + " on a picture's graphics, which the picture owns");
    return;
  }
  if (!o->alive) {
    // The object is still listed, so an extra release is only counted. report shows the total on a
    // line of its own.
    ++overReleased;
    return;
  }
  // The last reference ends the object's use but leaves its entry in the table, so that a later
  // call with the same pointer can be recognised.
  if (--o->refs == 0) destroy(o);
}

void Host::Impl::unlockString(const void* p, const char* entry) {
  if (!p) return;
  StringObj* s = string(p, entry);
  if (!s) return;
  if (!s->alive) {
    ++overReleased;
    return;
  }
  // As with objects, the last release marks the string and overwrites its text but keeps the entry
  // until reset.
  if (--s->refs == 0) destroyString(s);
}

void Host::Impl::destroy(Obj* o) {
  // Cleared before any clean-up runs: if a plug-in's destructor unlocks its own instance,
  // unlockObject sees a dead object and does not enter destroy a second time.
  o->alive = false;
  switch (o->kind) {
    case Kind::Picture: freePicture(static_cast<PictureObj*>(o)); break;
    case Kind::MemoryBlock: {
      BlockObj* b = static_cast<BlockObj*>(o);
      if (b->owned) {
        // The guards are checked before the memory goes, since this is the last moment they can be
        // read.
        std::string problem = blockProblems(b);
        if (!problem.empty()) host().error(problem);
        // data points past the front guard, so the address calloc returned lies kBlockGuard bytes
        // before it.
        free(b->data - kBlockGuard);
      }
      // The null pointer marks the memory as gone; reset uses it to avoid freeing the block again.
      b->data = nullptr;
      break;
    }
    case Kind::Window: {
      WindowObj* w = static_cast<WindowObj*>(o);
      if (w->hwnd) DestroyWindow(w->hwnd);
      w->hwnd = nullptr;
      break;
    }
    case Kind::Instance: {
      InstanceObj* inst = static_cast<InstanceObj*>(o);
      // Destructors run from the class itself up through its superclasses.
      for (const Class* c = inst->cls; c; c = c->superName.empty() ? nullptr : host().findClass(c->superName)) {
        // A class without a destructor is skipped and the walk goes on to its superclass. This is
        // the reverse of the order newInstance constructs in.
        if (c->destructor) reinterpret_cast<void (*)(void*)>(c->destructor)(inst);
      }
      // Checked after the destructors so that their stray writes are found as well. The instance's
      // memory itself is freed only by reset.
      std::string problem = instanceProblems(inst);
      if (!problem.empty()) host().error(problem);
      break;
    }
    // Folder items end up here: they have nothing to give up before reset deletes them.
    default: break;
  }
}

// Overwrites length + 2 bytes, which covers the length byte, the text and the byte after it.
void Host::Impl::destroyString(StringObj* s) {
  s->alive = false;
  // The storage stays until the host forgets everything, overwritten: a plug-in that reads a
  // string it released reads junk, not an empty text.
  memset(s->storage, kReleasedByte, s->length + 2);
}

// Does not ask shouldFail; the newPicture entry does. Pictures a test makes for itself therefore
// leave the failure countdown alone, and the same holds for string, memoryBlock and folderItem.
Object Host::picture(int width, int height, int depth) {
  PictureObj* p = makePicture(width, height, depth);
  if (p) impl_->adopt(p);
  return p;
}

Object Host::picture(int width, int height, PictureForm form) {
  PictureObj* p = makePicture(width, height, 32, form);
  if (p) impl_->adopt(p);
  return p;
}

Object Host::string(const std::string& bytes, uint32_t encoding) {
  return impl_->makeString(bytes.data(), bytes.size(), encoding);
}

Object Host::memoryBlock(int size) {
  if (size < 0) return nullptr;
  // A block the process has no room for is refused, as newMemoryBlock answers nil.
  // Guard bytes on both sides of the data.
  uint8_t* memory = static_cast<uint8_t*>(calloc(static_cast<size_t>(size) + 2 * kBlockGuard, 1));
  if (!memory) return nullptr;
  BlockObj* b = new BlockObj();
  // The block is front guard, data, back guard, and the plug-in sees only the middle part, zeroed
  // by calloc. A size of 0 still has both guards.
  b->data = memory + kBlockGuard;
  memset(memory, kGuardByte, kBlockGuard);
  memset(b->data + size, kGuardByte, kBlockGuard);
  b->size = size;
  // Marks memory that destroy must check and free; blocks without this mark are left alone there.
  b->owned = true;
  impl_->adopt(b);
  return b;
}

Object Host::folderItem(const std::string& utf8Path) {
  bool ok = true;
  FolderObj* f = new FolderObj();
  f->path = toWide(utf8Path, kEncodingUTF8, &ok);
  impl_->adopt(f);
  return f;
}

static LRESULT CALLBACK windowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

Object Host::window() {
  static ATOM atom = 0;
  // Windows refuses a second registration of the same class name in one process, so the atom is
  // kept across calls.
  if (!atom) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ReferenceHostWindow";
    atom = RegisterClassW(&wc);
  }
  WindowObj* w = new WindowObj();
  // Created without WS_VISIBLE, so the window has a real handle but is not shown.
  w->hwnd = CreateWindowExW(0, L"ReferenceHostWindow", L"host window", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!w->hwnd) error("the host could not create a window");
  // Adopted even when creation failed, so the test still gets an object, with a null handle and an
  // error on record.
  impl_->adopt(w);
  return w;
}

std::string blockProblems(const BlockObj* b) {
  // Memory the host did not allocate has no guards, and a released block has no data left to look
  // at.
  if (!b->owned || !b->data) return "";
  // The bytes after the end are tested first, so a block damaged on both sides is reported as
  // written past its end.
  for (int i = 0; i < kBlockGuard; ++i)
    if (b->data[b->size + i] != kGuardByte) return "a write past the end of a memory block of " + std::to_string(b->size) + " bytes";
  for (int i = 1; i <= kBlockGuard; ++i)
    if (b->data[-i] != kGuardByte) return "a write before the start of a memory block of " + std::to_string(b->size) + " bytes";
  return "";
}

// Each class's data in an instance, from the topmost superclass down.
static std::vector<const Class*> classChain(const Host& h, const Class* c) {
  std::vector<const Class*> chain;
  // Inserting at the front puts the topmost superclass first, the order constructors need. The
  // walk stops at a superclass name that is not registered.
  for (const Class* k = c; k; k = k->superName.empty() ? nullptr : h.findClass(k->superName)) chain.insert(chain.begin(), k);
  return chain;
}
static uint32_t instanceSize(const std::vector<const Class*>& chain) {
  // Starting from the header size gives an instance without any data room for its InstanceObj. The
  // largest end of any class's data decides the size, with one guard after it.
  uint32_t end = kInstanceHeader;
  for (const Class* k : chain) end = std::max(end, k->dataOffset + k->dataSize);
  return end + kInstanceGuard;
}

// Every byte of an instance outside its classes' data is a guard byte, and must stay one.
std::string instanceProblems(const InstanceObj* inst) {
  std::vector<const Class*> chain = classChain(host(), inst->cls);
  uint32_t size = instanceSize(chain);
  // Starts behind the InstanceObj, whose bytes change in normal use. The rest of the header up to
  // the first class's data is guard and is checked too.
  for (uint32_t i = sizeof(InstanceObj); i < size; ++i) {
    bool data = false;
    for (const Class* k : chain) data = data || (i >= k->dataOffset && i < k->dataOffset + k->dataSize);
    if (!data && inst->memory[i] != kGuardByte) {
      // A bad byte just behind a class's data is put down to that class, counted from the start of
      // its data: with 12 bytes of data the first byte too far is byte 12. Other places get the
      // general message.
      for (const Class* k : chain)
        if (i >= k->dataOffset + k->dataSize && i < k->dataOffset + k->dataSize + kInstanceGuard)
          return "a write past the end of the instance data of class " + k->name + " (" + std::to_string(k->dataSize) +
                 " bytes, byte " + std::to_string(i - k->dataOffset) + ")";
      return "a write outside the instance data of every class of a " + inst->cls->name + " (byte " + std::to_string(i) +
             " of the instance)";
    }
  }
  return "";
}

Object Host::newInstance(const std::string& className) {
  const Class* c = findClass(className);
  // An unknown class answers null without an error of its own; the PluginNewInstance entry adds
  // one. The failure countdown is asked here, so an instance made by a test counts as well.
  if (!c || shouldFail(kCreateInstance)) return nullptr;
  std::vector<const Class*> chain = classChain(*this, c);
  uint32_t size = instanceSize(chain);
  uint8_t* memory = static_cast<uint8_t*>(malloc(size));
  // Everything is filled with guard bytes first, then each class's data is cleared, so fields
  // start at zero and the gaps between classes stay guarded.
  memset(memory, kGuardByte, size);
  for (const Class* k : chain) memset(memory + k->dataOffset, 0, k->dataSize);
  static_assert(sizeof(InstanceObj) <= kInstanceHeader, "instance header");
  // Built inside memory from malloc, so it must not be deleted: reset calls the destructor and
  // then frees the block.
  InstanceObj* inst = new (memory) InstanceObj();
  inst->cls = c;
  inst->memory = memory;
  // Adopted before the constructors run, so that a constructor can already pass its own instance
  // to the entries.
  impl_->adopt(inst);
  // Constructors run from the topmost superclass down to the class itself.
  for (const Class* k : chain)
    if (k->constructor) reinterpret_cast<void (*)(void*)>(k->constructor)(inst);
  return inst;
}

// Accepts strings and objects alike and picks the right table itself. Null is ignored; an unknown
// pointer is reported by unlockObject.
void Host::release(Object o) {
  if (!o) return;
  if (impl_->strings.count(o)) impl_->unlockString(o, "release");
  else impl_->unlockObject(o, "release");
}

void Host::lock(Object o) {
  if (!o) return;
  if (StringObj* s = impl_->strings.count(o) ? impl_->strings[o] : nullptr) {
    // A released string is left alone without an error here, unlike in the REALLockString entry.
    if (s->alive) ++s->refs;
    return;
  }
  if (Obj* ob = impl_->object(o, "lock")) impl_->lockObject(ob);
}

// Gives 0 both for something released and for a pointer the host does not know, and records no
// error for either.
int Host::refs(Object o) const {
  auto s = impl_->strings.find(o);
  if (s != impl_->strings.end()) return s->second->alive ? s->second->refs : 0;
  auto it = impl_->objects.find(o);
  if (it == impl_->objects.end() || !it->second->alive) return 0;
  return it->second->refs;
}

bool Host::isString(Object o) const { return impl_->strings.count(o) != 0; }

// Gives the raw bytes in the string's own encoding, with no conversion. A released string answers
// an empty text and leaves an error.
std::string Host::text(Object s) const {
  StringObj* str = impl_->liveString(s, "text");
  if (!str) return "";
  return std::string(reinterpret_cast<const char*>(str->storage + 1), str->length);
}

uint32_t Host::encoding(Object s) const {
  // Looked up without the alive test, so the encoding can still be read after the last release.
  StringObj* str = impl_->string(s, "encoding");
  return str ? str->encoding : 0;
}

uint8_t* Host::blockData(Object b) const {
  BlockObj* blk = impl_->as<BlockObj>(b, Kind::MemoryBlock, "blockData");
  return blk ? blk->data : nullptr;
}

int Host::blockSize(Object b) const {
  BlockObj* blk = impl_->as<BlockObj>(b, Kind::MemoryBlock, "blockSize");
  return blk ? blk->size : 0;
}

std::string Host::path(Object f) const {
  FolderObj* fo = impl_->as<FolderObj>(f, Kind::FolderItem, "path");
  bool ok = true;
  // Converted to UTF-8 whatever the host version, unlike the REALpathFromFolderItem entry, whose
  // encoding depends on it.
  return fo ? fromWide(fo->path, kEncodingUTF8, &ok) : std::string();
}

HWND Host::windowHandle(Object w) const {
  WindowObj* wo = impl_->as<WindowObj>(w, Kind::Window, "windowHandle");
  return wo ? wo->hwnd : nullptr;
}

uint8_t* Host::instanceData(Object instance, const std::string& className) const {
  InstanceObj* inst = impl_->as<InstanceObj>(instance, Kind::Instance, "instanceData");
  const Class* c = findClass(className);
  if (!inst || !c) return nullptr;
  // className must name the instance's class or one of its superclasses, because the offset comes
  // from that class alone.
  return reinterpret_cast<uint8_t*>(inst) + c->dataOffset;
}

// --- faults and accounting --------------------------------------------------------------

void Host::failCreation(int n, unsigned kinds) {
  failAt_ = n;
  failKinds_ = kinds;
  faultTriggered_ = false;
}

// With failAt_ at 3, two matching creations lower it to 2 and 1 and succeed; the third brings it
// to 0 and fails. From then on the first test lets everything through, so arming gives one
// failure. Kinds outside the mask do not count down.
bool Host::shouldFail(unsigned kind) {
  if (failAt_ <= 0 || !(failKinds_ & kind)) return false;
  if (--failAt_ > 0) return false;
  faultTriggered_ = true;
  return true;
}

void Host::error(const std::string& what) { impl_->errors.push_back(what); }

// Graphics objects are left out because they belong to their picture, not to whoever asked for
// them.
int Host::live() const {
  int n = 0;
  for (Obj* o : impl_->order)
    if (o->alive && o->kind != Kind::Graphics) ++n;
  for (StringObj* s : impl_->stringOrder)
    if (s->alive) ++n;
  return n;
}

Report Host::report() const {
  Report r;
  std::ostringstream t;
  for (Obj* o : impl_->order) {
    // Pictures are checked even after their release. Blocks and instances are checked here only
    // while alive, since destroy has already looked at the released ones.
    if (o->kind == Kind::Picture) {
      std::string problems = pictureProblems(static_cast<PictureObj*>(o));
      if (!problems.empty()) {
        ++r.errors;
        t << "picture #" << o->serial << ": " << problems << "\n";
      }
    }
    if (o->kind == Kind::MemoryBlock && o->alive) {
      std::string problem = blockProblems(static_cast<BlockObj*>(o));
      if (!problem.empty()) {
        ++r.errors;
        t << "memory block #" << o->serial << ": " << problem << "\n";
      }
    }
    if (o->kind == Kind::Instance && o->alive) {
      std::string problem = instanceProblems(static_cast<InstanceObj*>(o));
      if (!problem.empty()) {
        ++r.errors;
        t << "instance #" << o->serial << ": " << problem << "\n";
      }
    }
    // What passes this line is still held by someone, and so is a leak at the time of the report.
    if (!o->alive || o->kind == Kind::Graphics) continue;
    ++r.leaked;
    t << "leaked " << kindName(o->kind) << " #" << o->serial << " with " << o->refs << " reference(s)";
    if (o->kind == Kind::Instance) t << " of class " << static_cast<InstanceObj*>(o)->cls->name;
    if (o->kind == Kind::Picture) {
      PictureObj* p = static_cast<PictureObj*>(o);
      t << " (" << p->width << " x " << p->height << " x " << p->depth << ")";
    }
    t << "\n";
  }
  for (StringObj* s : impl_->stringOrder) {
    if (!s->alive) continue;
    ++r.leaked;
    // Only the first 60 bytes are shown, enough to recognise the string without flooding the
    // report.
    t << "leaked string #" << s->serial << " \"" << std::string(reinterpret_cast<char*>(s->storage + 1), s->length > 60 ? 60 : s->length) << "\"\n";
  }
  {
    std::string text;
    r.leaked += resources::report(text, r.errors);
    t << text;
  }
  // The records lie in the plug-in's memory, so they are compared only while the DLL is loaded.
  if (module_) {
    std::string changes = recordChanges();
    // Adds one error per line of changes by counting line ends; the step past each one found keeps
    // the search moving.
    for (size_t at = 0; (at = changes.find('\n', at)) != std::string::npos; ++at) ++r.errors;
    t << changes;
  }
  // Extra releases have a total of their own and are not added to errors.
  r.overReleased = impl_->overReleased;
  if (r.overReleased) t << r.overReleased << " release(s) of objects already gone\n";
  r.errors += static_cast<int>(impl_->errors.size());
  for (const std::string& e : impl_->errors) t << e << "\n";
  r.text = t.str();
  return r;
}

// Frees every object and string and disarms the failure, but leaves the plug-in loaded: its
// classes, globals and log stay until unload. Pointers handed out earlier are invalid afterwards.
void Host::reset() {
  Impl& m = *impl_;
  // Whatever is still alive goes without its destructor: its plug-in may be gone already.
  for (Obj* o : m.order) {
    // Also runs for pictures that destroy has dealt with already, so freePicture has to accept the
    // same picture twice.
    if (o->kind == Kind::Picture) freePicture(static_cast<PictureObj*>(o));
    if (o->kind == Kind::MemoryBlock && static_cast<BlockObj*>(o)->owned && static_cast<BlockObj*>(o)->data)
      free(static_cast<BlockObj*>(o)->data - kBlockGuard);
    if (o->kind == Kind::Window && static_cast<WindowObj*>(o)->hwnd) DestroyWindow(static_cast<WindowObj*>(o)->hwnd);
    if (o->kind == Kind::Instance) {
      InstanceObj* inst = static_cast<InstanceObj*>(o);
      // Read before the destructor runs, because the InstanceObj lies inside this very memory.
      uint8_t* memory = inst->memory;
      inst->~InstanceObj();
      free(memory);
    } else {
      delete o;
    }
  }
  for (StringObj* s : m.stringOrder) {
    free(s->storage);
    delete s;
  }
  m.objects.clear();
  m.order.clear();
  m.strings.clear();
  m.stringOrder.clear();
  // Handlers are keyed by instance address. Left in place, they could attach themselves to a new
  // instance that gets the same address.
  m.handlers.clear();
  m.dcs.clear();
  m.errors.clear();
  m.overReleased = 0;
  resources::reset(false);
  // Zero is enough to disarm shouldFail, whatever kinds remain in the mask.
  failAt_ = 0;
  faultTriggered_ = false;
  onYield = nullptr;
}

// --- calls ------------------------------------------------------------------------------

std::string resultType(const std::string& d) {
  // The search starts at the last closing parenthesis, so "f(a as string) as Integer" gives
  // "integer" and not the parameter's type. Without parentheses it starts at the beginning, and
  // without " as " the result is empty.
  size_t close = d.rfind(')');
  size_t from = close == std::string::npos ? 0 : close;
  size_t as = d.find(" as ", from);
  if (as == std::string::npos) return "";
  std::string t = d.substr(as + 4);
  for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

static bool isReal(const std::string& type) { return type == "double" || type == "single"; }

// What every argument word beyond a call's own holds: a function that reads more words than
// its declaration gives it reads this.
constexpr uint32_t kPoisonWord = 0xDEADC0DE;
// What a boolean argument holds above its low byte, which alone carries the value.
constexpr uint32_t kBooleanJunk = 0x7E5A3C00;

static std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

// The parameter types of a declaration, lower case, in order.
static std::vector<std::string> parameterTypes(const std::string& d) {
  std::vector<std::string> types;
  size_t open = d.find('('), close = d.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return types;
  std::string list = d.substr(open + 1, close - open - 1);
  // An empty or blank list means no parameters; without this test "f()" would count as having one
  // of unknown type.
  if (lower(list).empty()) return types;
  size_t from = 0;
  // Takes one parameter per comma: "a as integer, byref b as string" gives "integer" and "byref
  // string". The list has already lost its parentheses, and the last piece ends the loop through
  // the break.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    std::string p = lower(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    size_t as = p.rfind(" as ");
    // A parameter without " as " gets an empty type, which argumentWords passes on as a plain
    // word.
    std::string type = as == std::string::npos ? "" : lower(p.substr(as + 4));
    // A parameter passed by reference is the address of the caller's variable.
    if (p.compare(0, 6, "byref ") == 0) type = "byref " + type;
    types.push_back(type);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return types;
}

// These types travel as one word with no look into the object tables. Boolean is listed too, but
// argumentWords deals with it earlier.
static bool wordType(const std::string& t) {
  return t == "integer" || t == "color" || t == "boolean" || t == "uint32" || t == "int32" || t == "uint16" ||
         t == "int16" || t == "uint8" || t == "int8" || t == "ptr";
}

// Checks one argument against its declared type and gives the words the host passes for it;
// false, with the mismatch as misuse, when the host would not pass it.
static bool argumentWords(Host& h, const std::string& decl, size_t index, const std::string& type, const Value& v,
                          std::vector<uint32_t>& words) {
  // Records the reason and returns false, so a check can refuse and leave in one statement.
  // Arguments are numbered from 1 in the message.
  auto refuse = [&](const std::string& why) {
    h.error("argument " + std::to_string(index + 1) + " of \"" + decl + "\" is declared " + type + " but " + why);
    return false;
  };
  // Tested first because the prefix is part of the type text: "byref double" must be passed as one
  // address, not as a double's two words.
  if (type.compare(0, 6, "byref ") == 0) {
    if (v.type == Value::Real || v.word == 0) return refuse("the call passes no variable's address");
    words.push_back(v.word);
    return true;
  }
  if (isReal(type)) {
    // There is no silent conversion for arguments: an integer passed for a double is refused,
    // since it would take one word where the function reads two.
    if (v.type != Value::Real) return refuse("the call passes a word");
    // A single takes one word holding its own four bytes: 1.0 is passed as 0x3F800000.
    if (type == "single") {
      float f = static_cast<float>(v.real);
      uint32_t w;
      memcpy(&w, &f, 4);
      words.push_back(w);
      return true;
    }
    // A double takes two words, low half first as x86 lays it out: 1.0 is passed as 0 and then
    // 0x3FF00000.
    uint32_t w[2];
    memcpy(w, &v.real, 8);
    words.push_back(w[0]);
    words.push_back(w[1]);
    return true;
  }
  if (v.type == Value::Real) return refuse("the call passes a double");
  if (type == "boolean") {
    // True becomes 0x7E5A3C01 and false 0x7E5A3C00, so a function that tests the whole word takes
    // false for true and the mistake shows.
    words.push_back(kBooleanJunk | ((v.word & 0xFF) ? 1u : 0u));
    return true;
  }
  // A zero word is nil and is allowed for any string or object type, so it skips the lookups
  // below.
  if (wordType(type) || type.empty() || v.word == 0) {
    words.push_back(v.word);
    return true;
  }
  Host::Impl& m = h.impl();
  if (type == "string") {
    auto it = m.strings.find(v.pointer());
    if (it == m.strings.end()) return refuse("the call passes no host string");
    if (!it->second->alive) return refuse("the call passes a string already released");
    words.push_back(v.word);
    return true;
  }
  auto it = m.objects.find(v.pointer());
  if (it == m.objects.end()) return refuse(m.strings.count(v.pointer()) ? "the call passes a string" : "the call passes no host object");
  Obj* o = it->second;
  if (!o->alive) return refuse(std::string("the call passes a ") + kindName(o->kind) + " already released");
  // A host class by its name ("picture", "memoryblock"), or one of the plug-in's own classes.
  std::string kind;
  // Spaces are dropped so that "memory block" compares equal to the declared type "memoryblock".
  for (const char* c = kindName(o->kind); *c; ++c)
    if (*c != ' ') kind += *c;
  bool matches = kind == type;
  // An instance also fits a parameter declared as one of its superclasses, so the whole chain is
  // tried.
  if (o->kind == Kind::Instance)
    for (const Class* c = static_cast<InstanceObj*>(o)->cls; c && !matches;
         c = c->superName.empty() ? nullptr : h.findClass(c->superName))
      matches = lower(c->name) == type;
  // The general type accepts any live object, whatever its kind.
  if (type == "object") matches = true;
  if (!matches) return refuse(std::string("the call passes a ") + kindName(o->kind));
  words.push_back(v.word);
  return true;
}

// The words of a call: self (when given), each argument checked against the declaration, and
// for a setter the assigned value as the declaration's result type.
static bool callWords(Host& h, const std::string& decl, const Value* self, const std::vector<Value>& args,
                      const Value* assigned, std::vector<uint32_t>& words) {
  std::vector<std::string> types = parameterTypes(decl);
  // A wrong number of arguments stops the call before any word is built, as the function would
  // otherwise read the words in the wrong places.
  if (types.size() != args.size()) {
    h.error("\"" + decl + "\" takes " + std::to_string(types.size()) + " argument(s); the call passes " +
            std::to_string(args.size()));
    return false;
  }
  // Self goes first and is not checked against the tables here.
  if (self) words.push_back(self->word);
  for (size_t i = 0; i < args.size(); ++i)
    if (!argumentWords(h, decl, i, types[i], args[i], words)) return false;
  if (assigned) {
    std::string type = resultType(decl);
    Value v = *assigned;
    // An assigned integer becomes a double when the declaration's type is real, which ordinary
    // arguments do not get. The value then goes last, after all arguments.
    if (isReal(type) && v.type != Value::Real) v = Value(static_cast<double>(v.integer()));
    if (!argumentWords(h, decl, args.size(), type, v, words)) return false;
  }
  return true;
}

// A result as the host reads it: a boolean is its low byte.
static Value resultOf(const std::string& decl, Value v) {
  // Only the low byte of a boolean result is defined, so the rest is cleared before a test
  // compares it.
  if (resultType(decl) == "boolean") v.word &= 0xFF;
  return v;
}

static void pushValue(std::vector<uint32_t>& words, const Value& v) {
  if (v.type == Value::Real) {
    uint32_t w[2];
    memcpy(w, &v.real, 8);
    words.push_back(w[0]);
    words.push_back(w[1]);
  } else {
    words.push_back(v.word);
  }
}

Value invoke(void* fn, const std::vector<uint32_t>& words, bool realResult) {
  uint32_t w[24];
  // All 24 words are filled before the real ones are laid over them, so a function that reads too
  // far gets a recognisable value and not whatever was on the stack.
  for (uint32_t& x : w) x = kPoisonWord;
  if (words.size() > 24) {
    host().error("a call with more than 24 argument words");
    return Value();
  }
  for (size_t i = 0; i < words.size(); ++i) w[i] = words[i];
#define W24 w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], \
            w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23]
  using U = uint32_t;
  // The caller cleans a cdecl call's stack, so unused trailing words do no harm.
  if (realResult) {
    using F = double (*)(U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U);
    // On 32-bit x86 single and double results both come back in the floating-point register, so
    // one function type serves for both.
    return Value(reinterpret_cast<F>(fn)(W24));
  }
  using F = U (*)(U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U);
  Value r;
  // Every other result is read as one 32-bit word, whether it is a number or a pointer.
  r.word = reinterpret_cast<F>(fn)(W24);
  return r;
#undef W24
}

// A method as the class record holds it now: the host reads the plug-in's own table at each
// call, as it keeps no copy.
static bool liveMethod(const Class& c, const std::string& decl, Method* out) {
  const uint32_t* w = reinterpret_cast<const uint32_t*>(c.record);
  // Words 9 and 10 are the method table and its count, the places ClassWord names kClassMethods
  // and kClassMethodCount.
  const uint32_t* methods = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(w[9]));
  for (uint32_t i = 0; methods && i < w[10]; ++i) {
    // The row length fixed at registration is used again; with the wrong one, every row after the
    // first would be misread.
    const uint32_t* m = methods + i * c.methodWords;
    const char* d = reinterpret_cast<const char*>(static_cast<uintptr_t>(m[2]));
    // The declaration must match exactly, so a change of spacing or case makes a method unknown.
    if (d && decl == d) {
      *out = {reinterpret_cast<void*>(static_cast<uintptr_t>(m[0])), reinterpret_cast<void*>(static_cast<uintptr_t>(m[1])),
              decl, c.methodWords == 4 ? m[3] : 0};
      return true;
    }
  }
  return false;
}

static bool findMethod(const Host& h, const std::string& cls, const std::string& decl, Method* out) {
  // Goes through all records of that name, so a method is found whether a class or an extension
  // declares it.
  for (const Class& c : h.classes())
    if (c.name == cls && liveMethod(c, decl, out)) return true;
  // Only then are the superclasses searched, nearest first, so a subclass's own method wins over
  // an inherited one with the same declaration.
  for (const Class* c = h.findClass(cls); c && !c->superName.empty(); c = h.findClass(c->superName))
    for (const Class& k : h.classes())
      if (k.name == c->superName && liveMethod(k, decl, out)) return true;
  return false;
}

bool Host::has(const std::string& cls, const std::string& decl) const {
  Method m;
  return findMethod(*this, cls, decl, &m);
}

// Finds the method, turns self and arguments into words, calls, and trims the result to its
// declared type. Each refusal on the way returns an empty Value; all but the nil-instance case
// leave an error behind.
Value Host::call(const std::string& cls, const std::string& decl, Object self, const std::vector<Value>& args) {
  Method m;
  if (!findMethod(*this, cls, decl, &m) || !m.function) {
    error("no method \"" + decl + "\" registered for " + cls);
    return Value();
  }
  // The runtime raises its exception for a method of a nil instance; the plug-in sees nothing.
  const Class* c = findClass(cls);
  // An extension method is still called with a nil self, so its own handling of nil can be tested.
  if (!self && c && !c->extension) return Value();
  std::vector<uint32_t> words;
  Value s(self);
  if (!callWords(*this, decl, &s, args, nullptr, words)) return Value();
  return resultOf(decl, invoke(m.function, words, isReal(resultType(decl))));
}

// The setter shares the declaration of its method: it receives self, the arguments and then the
// assigned value, typed by the declaration's result. Its return word is ignored.
void Host::callSetter(const std::string& cls, const std::string& decl, Object self, const std::vector<Value>& args,
                      Value assigned) {
  Method m;
  if (!findMethod(*this, cls, decl, &m) || !m.setter) {
    error("no assignable method \"" + decl + "\" registered for " + cls);
    return;
  }
  const Class* c = findClass(cls);
  if (!self && c && !c->extension) return;
  std::vector<uint32_t> words;
  Value s(self);
  if (!callWords(*this, decl, &s, args, &assigned, words)) return;
  invoke(m.setter, words, false);
}

Value Host::callGlobal(const std::string& decl, const std::vector<Value>& args) {
  // Works from the row copied at registration, whereas class methods are read from the plug-in's
  // table anew. There is no self, so the words start with the first argument.
  for (const Method& m : globals_)
    if (m.declaration == decl) {
      std::vector<uint32_t> words;
      if (!callWords(*this, decl, nullptr, args, nullptr, words)) return Value();
      return resultOf(decl, invoke(m.function, words, isReal(resultType(decl))));
    }
  error("no global method \"" + decl + "\" registered");
  return Value();
}

// Property types as the host stores them in instance data.
enum class Slot { Word, Real, Single, Boolean, String, Object };
static Slot slotOf(const std::string& type) {
  std::string t;
  for (char c : type) t += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (t == "integer" || t == "color" || t == "uint32" || t == "int32") return Slot::Word;
  if (t == "double") return Slot::Real;
  if (t == "single") return Slot::Single;
  if (t == "boolean") return Slot::Boolean;
  if (t == "string") return Slot::String;
  // A type not named above counts as an object reference: one word that get locks and set swaps.
  return Slot::Object;
}

// A property as the class record holds it now, read from the plug-in's own table.
static bool findProperty(const Host& h, const Class* c, const std::string& name, const Class** owner, Property* out) {
  // Starts at the instance's own class and climbs, so a subclass's property hides one of the same
  // name above it. The owner is returned because a standard property's offset counts from that
  // class's data.
  for (; c; c = c->superName.empty() ? nullptr : h.findClass(c->superName)) {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(c->record);
    const uint32_t* props = static_cast<const uint32_t*>(pointerAt(w[kClassProperties]));
    for (uint32_t i = 0; props && i < w[kClassPropertyCount]; ++i) {
      const uint32_t* p = props + i * kPropWords;
      if (textOr(p[kPropName]) != name) continue;
      *out = {textOr(p[kPropGroup]), textOr(p[kPropName]), textOr(p[kPropType]), p[kPropFlags],
              pointerAt(p[kPropGetter]), pointerAt(p[kPropSetter]), p[kPropParameter]};
      *owner = c;
      return true;
    }
  }
  return false;
}

// The extension name a host object's class goes by, compared without case ("MemoryBlock").
static bool extends(const Class& c, Kind k) {
  std::string want, have;
  for (const char* p = kindName(k); *p; ++p)
    if (*p != ' ') want += *p;
  // The plug-in's extension name is lowered before comparing, so "MemoryBlock" matches the kind
  // text "memoryblock".
  for (char ch : c.name) have += static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return c.extension && have == want;
}

// A host class's properties come from extensions and are always read through their getter.
Value Host::getExtension(Object object, const std::string& name) {
  Obj* o = impl_->object(object, "get");
  if (!o) return Value();
  for (const Class& c : classes_) {
    if (!extends(c, o->kind)) continue;
    for (const Property& p : c.properties) {
      if (p.name != name) continue;
      // The standard accessor is a marker and not a function, so calling it would jump to address
      // 0xFFFFFFFF.
      if (!p.getter || p.getter == StandardAccessor) {
        error("extension property " + name + " of " + c.name + " has no getter function");
        return Value();
      }
      Slot slot = slotOf(p.type);
      // A getter takes two words: the object and the parameter from its table row, which lets one
      // function serve several properties.
      std::vector<uint32_t> words = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object)), p.parameter};
      Value v = invoke(p.getter, words, slot == Slot::Real || slot == Slot::Single);
      if (slot == Slot::Boolean) v.word &= 0xFF;
      return v;
    }
  }
  error(std::string("no readable property ") + name + " in any extension of " + kindName(o->kind));
  return Value();
}

Value Host::get(Object instance, const std::string& name) {
  // A quiet lookup: only a known object of another kind goes to the extensions, and the checks
  // below deal with an unknown pointer.
  auto known = impl_->objects.find(instance);
  if (known != impl_->objects.end() && known->second->kind != Kind::Instance) return getExtension(instance, name);
  InstanceObj* inst = impl_->as<InstanceObj>(instance, Kind::Instance, "get");
  if (!inst) return Value();
  const Class* owner = nullptr;
  Property found;
  const Property* p = findProperty(*this, inst->cls, name, &owner, &found) ? &found : nullptr;
  if (!p || !p->getter) {
    error("no readable property " + name + " in " + inst->cls->name);
    return Value();
  }
  Slot slot = slotOf(p->type);
  if (p->getter == StandardAccessor) {
    // The address is built from three parts: with a data offset of 48 and a parameter of 4, the
    // value starts at byte 52 of the instance.
    uint8_t* at = reinterpret_cast<uint8_t*>(inst) + owner->dataOffset + p->parameter;
    Value v;
    switch (slot) {
      case Slot::Word: memcpy(&v.word, at, 4); break;
      // The double must be set first so that the Value is marked real before its eight bytes are
      // copied in.
      case Slot::Real: v = Value(0.0); memcpy(&v.real, at, 8); break;
      case Slot::Single: { float f; memcpy(&f, at, 4); v = Value(static_cast<double>(f)); break; }
      case Slot::Boolean: v.word = at[0]; break;
      case Slot::String:
      // The stored reference stays with the instance and the caller gets one more, which it has to
      // release or report shows a leak.
      case Slot::Object: memcpy(&v.word, at, 4); lock(v.object()); break;
    }
    return v;
  }
  std::vector<uint32_t> words = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(inst)), p->parameter};
  Value v = invoke(p->getter, words, slot == Slot::Real || slot == Slot::Single);
  if (slot == Slot::Boolean) v.word &= 0xFF;
  return v;
}

void Host::set(Object instance, const std::string& name, Value value) {
  InstanceObj* inst = impl_->as<InstanceObj>(instance, Kind::Instance, "set");
  if (!inst) return;
  const Class* owner = nullptr;
  Property found;
  const Property* p = findProperty(*this, inst->cls, name, &owner, &found) ? &found : nullptr;
  if (!p || !p->setter) {
    error("no writable property " + name + " in " + inst->cls->name);
    return;
  }
  Slot slot = slotOf(p->type);
  if (p->setter == StandardAccessor) {
    uint8_t* at = reinterpret_cast<uint8_t*>(inst) + owner->dataOffset + p->parameter;
    switch (slot) {
      case Slot::Word: memcpy(at, &value.word, 4); break;
      case Slot::Real: { double d = value.type == Value::Real ? value.real : value.integer(); memcpy(at, &d, 8); break; }
      case Slot::Single: { float f = static_cast<float>(value.type == Value::Real ? value.real : value.integer()); memcpy(at, &f, 4); break; }
      case Slot::Boolean: at[0] = value.boolean() ? 1 : 0; break;
      case Slot::String:
      case Slot::Object: {
        // The new value is referenced before the old one goes, as a host assignment does.
        Object old;
        memcpy(&old, at, 4);
        // When the value already stored is assigned again and holds the only reference, the count
        // goes 1, 2, 1. Releasing first would take it to 0 and destroy it.
        lock(value.object());
        memcpy(at, &value.word, 4);
        release(old);
        break;
      }
    }
    return;
  }
  std::vector<uint32_t> words = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(inst)), p->parameter};
  // The setter of a double reads two words; an integer pushed as one would leave it reading a
  // poison word as the high half.
  if (slot == Slot::Real && value.type != Value::Real) value = Value(static_cast<double>(value.integer()));
  // The same junk above the low byte as for call arguments, so a setter is held to the same rule.
  if (slot == Slot::Boolean) value.word = kBooleanJunk | ((value.word & 0xFF) ? 1u : 0u);
  pushValue(words, value);
  invoke(p->setter, words, false);
}

// Stores the handler under the instance and the event's word, the pair GetEventInstance looks up.
// The nearest class that declares the event is used, and an undeclared one is an error.
void Host::setEventHandler(Object instance, const std::string& decl, void* handler) {
  InstanceObj* inst = impl_->as<InstanceObj>(instance, Kind::Instance, "setEventHandler");
  if (!inst) return;
  for (const Class* c = inst->cls; c; c = c->superName.empty() ? nullptr : findClass(c->superName))
    for (const Event& e : c->events)
      if (e.declaration == decl) {
        // A second handler for the same event replaces the first. Reset drops them all.
        impl_->handlers[{instance, e.word}] = handler;
        return;
      }
  error("no event \"" + decl + "\" in " + inst->cls->name);
}

}  // namespace refhost
