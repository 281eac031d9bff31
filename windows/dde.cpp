// DDE through DDEML: DDEZKR as client and server with its events, and the string, data,
// context and string-pair classes that travel with it.
#include <windows.h>
#include <ddeml.h>
#include <cstring>
#include "frame/owners.h"
#include "frame/register.h"
#include "windows/dde.h"
#include "windows/events.h"

namespace {

// --- instance data, laid out as the property records give it ---

struct DdeData {
  // Milliseconds a synchronous transaction may wait; transact hands it to DdeClientTransaction as
  // a DWORD, so -1 becomes 0xFFFFFFFF, which is TIMEOUT_ASYNC.
  int32_t     timeout;       // 0
  DWORD       instance;      // 4: 0 = not initialised
  HCONV       conversation;  // 8: 0 = not connected
  // Passed whole to DdeConnect, which needs cb to hold the structure's size; the constructor sets
  // it.
  CONVCONTEXT context;       // 12
};

// newString makes owning objects, wrapString makes borrowing ones; Close frees the handle only for
// the first kind.
struct DdeStringData {
  uint8_t release;   // 0: the object owns the handle
  HSZ     handle;    // 4
  // Kept beside the handle because DDEML needs both to read the text or to free the handle.
  DWORD   instance;  // 8: the DDE instance the handle belongs to
};

// Three ways to hold a data handle: newData and transactionData own it, the callback only borrows
// it, and handOver takes it out again.
struct DdeBinaryData {
  uint8_t    release;  // 0: the object owns the handle
  HDDEDATA   handle;   // 4
  REALobject name;     // 8: the DDEStringZKR the data was made with, locked
};

struct DdeContextInfoData {
  int32_t flags;      // 0
  int32_t countryId;  // 4
  uint8_t unicode;    // 8
  int32_t langId;     // 12
  uint8_t ansi;       // 16
  int32_t security;   // 20
};

// Both members are references to DDEStringZKR objects, given up in Close; wildConnectReply reads
// the string handles out of them.
struct DdeStringPairData {
  REALobject service;  // 0
  REALobject topic;    // 4
};

// Nodes come from GlobalAlloc and must go back through GlobalFree; each one holds its own lock on
// its pair.
struct PairNode {
  PairNode*  next;
  REALobject item;  // a DDEStringPairZKR, locked
};
struct DdeStringPairListData {
  // Null for an empty list; the nodes stand in the order in which they were appended.
  PairNode* head;
};

#if defined(_WIN32) && !defined(_WIN64)
// The property records address fields by fixed byte offsets, so the 32-bit layout must not shift:
// 12 bytes of timeout, instance and conversation plus 36 of CONVCONTEXT make the 48 checked next.
static_assert(sizeof(CONVCONTEXT) == 36, "CONVCONTEXT is 36 bytes");
static_assert(sizeof(DdeData) == 48 && offsetof(DdeData, context) == 12, "DDEZKR data is 48 bytes");
static_assert(sizeof(DdeStringData) == 12 && offsetof(DdeStringData, handle) == 4, "DDEStringZKR data is 12 bytes");
static_assert(sizeof(DdeBinaryData) == 12 && offsetof(DdeBinaryData, name) == 8, "DDEBinaryDataZKR data is 12 bytes");
static_assert(sizeof(DdeContextInfoData) == 24 && offsetof(DdeContextInfoData, ansi) == 16 &&
              offsetof(DdeContextInfoData, security) == 20, "DDEContextInfoZKR data is 24 bytes");
static_assert(sizeof(DdeStringPairData) == 8, "DDEStringPairZKR data is 8 bytes");
static_assert(sizeof(DdeStringPairListData) == 4 && sizeof(PairNode) == 8, "list head and nodes");
#endif

// These are DDEML's own two code page values for string handles. wrapContext also compares a
// client's code page with them.
constexpr UINT kCodePageAnsi = CP_WINANSI;        // 1004
constexpr UINT kCodePageUnicode = CP_WINUNICODE;  // 1200

// The instance whose events the one DDEML callback raises: the one initialised last.
REALobject gDdeEventTarget = nullptr;
// The list of the last WildConnect reply, locked, and the instance that answered with it: the
// conversations DDEML opens from the reply go on using its string handles, which the list's
// strings may own. It is let go when a new reply replaces it or its instance is closed.
REALobject gHeldReply = nullptr;
// Not locked, only compared: it decides whose Close lets the held list go.
REALobject gHeldReplyOwner = nullptr;

// Does nothing when another instance owns the held reply, so closing one DDEZKR leaves the other's
// conversations their strings. The WildConnect case passes the current owner itself, which matches
// whatever it is.
void releaseHeldReply(REALobject owner) {
  if (gHeldReplyOwner != owner) return;
  gHeldReplyOwner = nullptr;
  unlockAndClear(gHeldReply);
}

// These accessors test nothing, so callers check an object that may be nil before they use them.
DdeData*               ddeData(REALobject o) { return instanceData<DdeData>(kDDEZKR, o); }
DdeStringData*         stringData(REALobject o) { return instanceData<DdeStringData>(kDDEStringZKR, o); }
DdeBinaryData*         binaryData(REALobject o) { return instanceData<DdeBinaryData>(kDDEBinaryDataZKR, o); }
DdeContextInfoData*    contextData(REALobject o) { return instanceData<DdeContextInfoData>(kDDEContextInfoZKR, o); }
DdeStringPairData*     pairData(REALobject o) { return instanceData<DdeStringPairData>(kDDEStringPairZKR, o); }
DdeStringPairListData* listData(REALobject o) { return instanceData<DdeStringPairListData>(kDDEStringPairListZKR, o); }

// A nil object becomes a null handle. In ConnectToServer that is a wildcard: DDEML then accepts
// any service or any topic.
HSZ      stringHandle(REALobject s) { return s ? stringData(s)->handle : nullptr; }
HDDEDATA dataHandle(REALobject d) { return d ? binaryData(d)->handle : nullptr; }

// --- DDEStringZKR ---

void DDEStringZKR_Close(REALobject self) {
  // Serves both as the application's Close and as the class's clean-up, so it may run twice. The
  // handle is cleared before it is freed, and the second run finds nothing to free.
  DdeStringData* d = stringData(self);
  if (d->release && d->handle) {
    HSZ h = d->handle;
    d->handle = nullptr;
    DdeFreeStringHandle(d->instance, h);
  }
}

// The string's length in characters, or 0 without a handle.
DWORD queryLength(const DdeStringData* d) {
  if (!d->handle) return 0;
  // With a null buffer DDEML copies nothing and returns the length without the terminating zero.
  return DdeQueryStringA(d->instance, d->handle, nullptr, 0, kCodePageAnsi);
}

// The text into a fresh zeroed buffer; the count of bytes written, 0 when there is none.
DWORD queryText(const DdeStringData* d, Global& buffer) {
  // Asks for the length first and then for the text. A missing handle and an empty text both stop
  // here.
  DWORD n = queryLength(d);
  if (n == 0) return 0;
  buffer = Global(GMEM_FIXED | GMEM_ZEROINIT, n + 5);
  if (!buffer) return 0;
  DWORD got = DdeQueryStringA(d->instance, d->handle, buffer.fixed<char>(), n + 5, kCodePageAnsi);
  // Keeps the count inside the buffer with at least one zero byte after it: for 5 characters the
  // buffer has 10 bytes and the count is at most 9.
  return got > n + 4 ? n + 4 : got;
}

int32_t DDEStringZKR_Len(REALobject self) { return static_cast<int32_t>(queryLength(stringData(self))); }

// No handle, an empty text and a failed allocation all arrive as a count of 0 and give nil. The
// text is returned without an encoding mark.
REALstring DDEStringZKR_Str(REALobject self) {
  Global buffer;
  DWORD n = queryText(stringData(self), buffer);
  if (n == 0) return nullptr;
  return buildString(buffer.fixed(), static_cast<int>(n), kEncodingNone);
}

// The same text as Str, copied into a memory block of exactly that many bytes, without a
// terminating zero.
REALmemoryBlock DDEStringZKR_Mem(REALobject self) {
  Global buffer;
  DWORD n = queryText(stringData(self), buffer);
  if (n == 0) return nullptr;
  REALmemoryBlock b = newMemoryBlock(static_cast<int>(n));
  void* p = b ? memoryBlockGetPtr(b) : nullptr;
  if (!p) {
    // The new block is ours until it is returned, so it is given back when it has no memory to
    // write to.
    if (b) REALUnlockObject(b);
    return nullptr;
  }
  std::memcpy(p, buffer.fixed(), n);
  return b;
}

// A not-owning DDEStringZKR around a handle DDEML lent us, or nil.
REALobject wrapString(HSZ h, DWORD instance) {
  // DDEML passes null for names a transaction does not use; the event then receives nil for that
  // argument.
  if (!h) return nullptr;
  REALobject s = PluginNewInstance("DDEStringZKR");
  if (!s) return nullptr;
  DdeStringData* d = stringData(s);
  d->release = 0;
  d->handle = h;
  // Without the instance the application could not read the text through Len, Str or Mem.
  d->instance = instance;
  return s;
}

// --- DDEBinaryDataZKR ---

void DDEBinaryDataZKR_Close(REALobject self) {
  // The name is released whether or not the object owns the data. A handle that handOver took is
  // null by now, so data given to DDEML is not freed here.
  DdeBinaryData* d = binaryData(self);
  if (d->release && d->handle) {
    HDDEDATA h = d->handle;
    d->handle = nullptr;
    DdeFreeDataHandle(h);
  }
  unlockAndClear(d->name);
}

// The data's bytes, for as long as the access lasts.
class DataAccess {
 public:
  // Each successful DdeAccessData needs one DdeUnaccessData, which the destructor makes. A null
  // handle or a refused access leaves a null pointer and a size of 0, so callers test bytes().
  explicit DataAccess(HDDEDATA h) : h_(h) {
    if (h_) p_ = DdeAccessData(h_, &size_);
    if (!p_) size_ = 0;
  }
  ~DataAccess() {
    if (p_) DdeUnaccessData(h_);
  }
  // A copy would end the same access a second time.
  DataAccess(const DataAccess&) = delete;
  DataAccess& operator=(const DataAccess&) = delete;
  const uint8_t* bytes() const { return p_; }
  DWORD          size() const { return size_; }

 private:
  HDDEDATA h_ = nullptr;
  uint8_t* p_ = nullptr;
  DWORD    size_ = 0;
};

// Nil means the data could not be read or no block could be made; data that is accessible but 0
// bytes long gives an empty block instead.
REALmemoryBlock DDEBinaryDataZKR_Mem(REALobject self) {
  DataAccess a(binaryData(self)->handle);
  if (!a.bytes()) return nullptr;
  REALmemoryBlock b = newMemoryBlock(static_cast<int>(a.size()));
  if (!b) return nullptr;
  // An empty block is returned without asking for its pointer, so that a null pointer there does
  // not count as a failure.
  if (a.size()) {
    void* p = memoryBlockGetPtr(b);
    if (!p) {
      REALUnlockObject(b);
      return nullptr;
    }
    std::memcpy(p, a.bytes(), a.size());
  }
  return b;
}

// Takes the full size of the data, so zero bytes in it, such as the one ending a CF_TEXT item, are
// part of the string.
REALstring DDEBinaryDataZKR_Str(REALobject self) {
  DataAccess a(binaryData(self)->handle);
  if (!a.bytes()) return nullptr;
  return buildString(a.bytes(), static_cast<int>(a.size()), kEncodingNone);
}

// 0 stands both for empty data and for a handle that is missing or cannot be accessed.
int32_t DDEBinaryDataZKR_Size(REALobject self) {
  DataAccess a(binaryData(self)->handle);
  return static_cast<int32_t>(a.size());
}

// A DDEBinaryDataZKR around a data handle, or nil; owning decides whether it frees it.
REALobject wrapData(HDDEDATA h, bool owning) {
  // When this returns nil for a real handle, the handle still belongs to the caller:
  // transactionData frees it, while the callback only had it on loan.
  if (!h) return nullptr;
  REALobject o = PluginNewInstance("DDEBinaryDataZKR");
  if (!o) return nullptr;
  DdeBinaryData* d = binaryData(o);
  d->release = owning ? 1 : 0;
  d->handle = h;
  return o;
}

// The data handle of an object the application hands back for DDEML to deliver. DDEML frees
// the handle after delivery, so the object gives it up: it must not free it a second time.
HDDEDATA handOver(REALobject data) {
  if (!data) return nullptr;
  DdeBinaryData* d = binaryData(data);
  HDDEDATA h = d->handle;
  // The object itself stays alive and may be released at once; its Close then sees a null handle.
  // The data was created with flags 0, not as application-owned, which is why DDEML may free it.
  d->handle = nullptr;
  return h;
}

// --- DDEContextInfoZKR ---

void DDEContextInfoZKR_Close(REALobject) {}

// Copies the fields, so the object stays valid after the callback, when DDEML's structure is gone.
// A client that sends no context gives nil.
REALobject wrapContext(const CONVCONTEXT* c) {
  if (!c) return nullptr;
  REALobject o = PluginNewInstance("DDEContextInfoZKR");
  if (!o) return nullptr;
  DdeContextInfoData* d = contextData(o);
  d->flags = static_cast<int32_t>(c->wFlags);
  d->countryId = static_cast<int32_t>(c->wCountryID);
  d->langId = static_cast<int32_t>(c->dwLangID);
  d->security = static_cast<int32_t>(c->dwSecurity);
  // At most one of the two flags is set: 1200 gives unicode, 1004 gives ansi, and another code
  // page leaves both at 0.
  d->unicode = c->iCodePage == static_cast<int>(kCodePageUnicode) ? 1 : 0;
  d->ansi = c->iCodePage == static_cast<int>(kCodePageAnsi) ? 1 : 0;
  return o;
}

// --- DDEStringPairZKR, DDEStringPairListZKR ---

void DDEStringPairZKR_Close(REALobject self) {
  // Drops only the references; each string's own Close decides about its handle.
  DdeStringPairData* d = pairData(self);
  unlockAndClear(d->service);
  unlockAndClear(d->topic);
}

// The list is detached before the first unlock, so code run by an item's release sees an empty
// list and not one half taken apart.
void DDEStringPairListZKR_Close(REALobject self) {
  DdeStringPairListData* d = listData(self);
  PairNode* n = d->head;
  d->head = nullptr;
  while (n) {
    // Read before GlobalFree, because the node's memory is gone afterwards.
    PairNode* next = n->next;
    if (n->item) REALUnlockObject(n->item);
    GlobalFree(n);
    n = next;
  }
}

// Walks the whole list on each call; no count is stored that Append and Close would have to keep
// in step.
int32_t DDEStringPairListZKR_Count(REALobject self) {
  int32_t count = 0;
  for (PairNode* n = listData(self)->head; n; n = n->next) ++count;
  return count;
}

// A nil item is ignored. The same pair may be appended more than once, since each node takes a
// lock of its own.
void DDEStringPairListZKR_Append(REALobject self, REALobject item) {
  if (!item) return;
  PairNode* node = static_cast<PairNode*>(static_cast<void*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PairNode))));
  // Checked before the lock is taken, so a failed allocation leaves no lock behind.
  if (!node) return;
  REALLockObject(item);
  node->item = item;
  // Stepping along the links rather than the nodes makes an empty list no special case: the loop
  // stops at once on head itself.
  PairNode** at = &listData(self)->head;
  while (*at) at = &(*at)->next;
  *at = node;
}

// The index starts at 0, and one outside the list gives nil: with two items, index 2 steps twice
// and ends on null.
REALobject DDEStringPairListZKR_Item(REALobject self, int32_t index) {
  if (index < 0) return nullptr;
  PairNode* n = listData(self)->head;
  for (int32_t i = 0; n && i < index; ++i) n = n->next;
  if (!n || !n->item) return nullptr;
  // The caller gets a lock of its own and must release it; wildConnectReply does so through
  // HostRef.
  REALLockObject(n->item);
  return n->item;
}

// --- DDEZKR ---

void DDEZKR_Constructor(REALobject self) {
  // Sets what a connection needs before InitClient or InitServer: a one-second time-out and the
  // size field of the context.
  DdeData* d = ddeData(self);
  d->timeout = 1000;
  d->context.cb = sizeof(CONVCONTEXT);
}

// The conversation ends before the instance it belongs to, and the held reply goes last because
// conversations opened from it use its strings. Each field is cleared before its DDEML call, as
// that call may come back into the callback. Time-out and context stay, so the object can be
// initialised again.
void DDEZKR_Close(REALobject self) {
  DdeData* d = ddeData(self);
  if (d->conversation) {
    HCONV c = d->conversation;
    d->conversation = nullptr;
    DdeDisconnect(c);
  }
  if (d->instance) {
    DWORD i = d->instance;
    d->instance = 0;
    DdeUninitialize(i);
  }
  releaseHeldReply(self);
}

// The target is cleared first: ending the DDE instance makes DDEML call back, and a dying
// object must not receive events.
void DDEZKR_Destructor(REALobject self) {
  // Only if it is still this object: another DDEZKR initialised later keeps its events.
  if (gDdeEventTarget == self) gDdeEventTarget = nullptr;
  DDEZKR_Close(self);
}

// Declared ahead of its definition because initialise has to pass its address to DDEML.
HDDEDATA CALLBACK ddeCallback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data, ULONG_PTR data1,
                              ULONG_PTR data2);

// Shared by both Init methods. A second call ends the previous DDE instance before a new one is
// started, and a failure leaves the object uninitialised with instance 0.
uint32_t initialise(REALobject self, DWORD command) {
  DdeData* d = ddeData(self);
  if (d->instance) {
    DWORD old = d->instance;
    d->instance = 0;
    DdeUninitialize(old);
  }
  // Must be 0 on entry: DDEML takes another value as an existing instance to be initialised again.
  DWORD instance = 0;
  if (DdeInitializeA(&instance, ddeCallback, command, 0) != DMLERR_NO_ERROR) return 0;
  d->instance = instance;
  // Set only after success, so a failed Init does not take the events away from the instance that
  // has them.
  gDdeEventTarget = self;
  return 1;
}

// A client-only instance cannot be a server: DDEML sends it no Connect or WildConnect requests.
uint32_t DDEZKR_InitClient(REALobject self) { return initialise(self, APPCMD_CLIENTONLY); }
// With this filter DDEML holds back Connect and WildConnect requests until the application has
// registered a service name, so RegisterService has to follow.
uint32_t DDEZKR_InitServer(REALobject self) { return initialise(self, APPCMD_FILTERINITS); }

// One object holds one conversation. The old one is ended before the new attempt, so a failed
// connect leaves none.
uint32_t DDEZKR_ConnectToServer(REALobject self, REALobject appname, REALobject topic) {
  DdeData* d = ddeData(self);
  HSZ service = stringHandle(appname), topicHandle = stringHandle(topic);
  if (!d->instance) return 0;
  if (d->conversation) {
    HCONV c = d->conversation;
    d->conversation = nullptr;
    DdeDisconnect(c);
  }
  d->conversation = DdeConnect(d->instance, service, topicHandle, &d->context);
  return d->conversation ? 1 : 0;
}

// One synchronous (or, with the time-out TIMEOUT_ASYNC, queued) client transaction; the
// DDEML result, 0 when nothing was sent.
HDDEDATA transact(REALobject self, int32_t type, REALobject item, REALobject data, int32_t format) {
  DdeData* d = ddeData(self);
  HDDEDATA handle = dataHandle(data);
  LPBYTE   pointer = reinterpret_cast<LPBYTE>(handle);
  // A length of 0xFFFFFFFF tells DDEML that the pointer argument is really a data handle; without
  // data both are 0.
  DWORD    length = handle ? 0xFFFFFFFFu : 0;
  if (!d->conversation) return nullptr;
  DWORD result = 0;
  // The DDEML status word is dropped; the application learns of a failure from the result and from
  // LastError.
  return DdeClientTransaction(pointer, length, d->conversation, stringHandle(item), static_cast<UINT>(format),
                              static_cast<UINT>(type), static_cast<DWORD>(d->timeout), &result);
}

// A result of 0 or 1 is a success flag, not data; data belongs to the caller, who frees it.
REALobject transactionData(HDDEDATA r) {
  // A poke or an execute reports success as 1, which must not be wrapped or freed as a handle.
  if (reinterpret_cast<uintptr_t>(r) <= 1) return nullptr;
  REALobject o = wrapData(r, true);
  // Nobody else holds the handle when no object could be made for it.
  if (!o) DdeFreeDataHandle(r);
  return o;
}
// The Boolean forms get data only when the transaction asked for none; such data is not kept.
uint32_t transactionFlag(HDDEDATA r) {
  // Data means the answer is 0: a request made through a Boolean form returns false even when the
  // server replied, and its data is freed here.
  if (reinterpret_cast<uintptr_t>(r) > 1) DdeFreeDataHandle(r);
  return reinterpret_cast<uintptr_t>(r) == 1 ? 1 : 0;
}

// The argument called topic is sent as the transaction's item name; the conversation's topic was
// fixed in ConnectToServer. The shorter forms use CF_TEXT.
REALobject DDEZKR_ClientTransaction2(REALobject self, int32_t type, REALobject topic) {
  return transactionData(transact(self, type, topic, nullptr, CF_TEXT));
}
REALobject DDEZKR_ClientTransaction3(REALobject self, int32_t type, REALobject topic, REALobject data) {
  return transactionData(transact(self, type, topic, data, CF_TEXT));
}
// The only data-returning form where the caller picks the clipboard format.
REALobject DDEZKR_ClientTransaction4(REALobject self, int32_t type, REALobject topic, REALobject data, int32_t format) {
  return transactionData(transact(self, type, topic, data, format));
}
// These forms differ from the ones above only in how the result is read: as a success flag, with
// no object returned.
uint32_t DDEZKR_ClientTransactionBoolean2(REALobject self, int32_t type, REALobject topic) {
  return transactionFlag(transact(self, type, topic, nullptr, CF_TEXT));
}
uint32_t DDEZKR_ClientTransactionBoolean3(REALobject self, int32_t type, REALobject topic, REALobject data) {
  return transactionFlag(transact(self, type, topic, data, CF_TEXT));
}
uint32_t DDEZKR_ClientTransactionBoolean4(REALobject self, int32_t type, REALobject topic, REALobject data,
                                          int32_t format) {
  return transactionFlag(transact(self, type, topic, data, format));
}

// The string's bytes with zero bytes after them, so that text in either code page ends inside
// the copy whatever the host keeps after a string (four, for a UTF-16 text of odd length).
REALobject newString(REALobject self, REALstring s, UINT codePage) {
  if (!s) return nullptr;
  REALobject o = PluginNewInstance("DDEStringZKR");
  if (!o) return nullptr;
  DdeData*       d = ddeData(self);
  DdeStringData* sd = stringData(o);
  // Set before the handle exists, which does no harm: Close also tests the handle.
  sd->release = 1;
  sd->instance = d->instance;
  uint32_t n = stringLength(s);
  // For an odd UTF-16 text of 3 bytes the copy has 7: the last unit is filled up by one zero byte,
  // and the two-byte terminator at offset 4 still lies inside.
  Global copy(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(n) + 4);
  if (copy) {
    std::memcpy(copy.fixed(), stringText(s), n);
    // Without a DDE instance or with a refused string the caller still gets an object, not nil;
    // its handle is null, its Len 0 and its Str nil.
    sd->handle = d->instance ? DdeCreateStringHandleA(d->instance, copy.fixed<char>(), codePage) : nullptr;
  }
  return o;
}

REALobject DDEZKR_NewDDEString(REALobject self, REALstring s) { return newString(self, s, kCodePageAnsi); }
// The string's bytes are passed on as they are, so the caller must supply UTF-16.
REALobject DDEZKR_NewDDEStringUnicode(REALobject self, REALstring s) { return newString(self, s, kCodePageUnicode); }

// length bytes from byte offset of a source of size bytes; a range outside the source gives nil.
REALobject newData(REALobject self, REALobject name, const uint8_t* source, uint32_t size, int32_t offset,
                   int32_t length, int32_t format) {
  // Also covers a memory block that has no pointer to give.
  if (!source) return nullptr;
  // Compared by subtraction, since offset + length could overflow. With size 10 and offset 4,
  // length 6 passes and 7 does not; offset 10 passes with length 0 only. The offset test must come
  // first, or the subtraction could wrap.
  if (offset < 0 || length < 0 || static_cast<uint32_t>(offset) > size ||
      static_cast<uint32_t>(length) > size - static_cast<uint32_t>(offset))
    return nullptr;
  // The start is moved here rather than passed as DDEML's own offset: DDEML sizes the data
  // object as offset + length and leaves the last offset bytes unwritten.
  DdeData* d = ddeData(self);
  // DDEML copies the bytes during the call, so the source need not outlive it, and the const_cast
  // only meets the parameter type. Flags of 0 leave the handle to be freed by DDEML once it is
  // handed over.
  HDDEDATA h = DdeCreateDataHandle(d->instance, const_cast<uint8_t*>(source) + offset, static_cast<DWORD>(length), 0,
                                   stringHandle(name), static_cast<UINT>(format), 0);
  if (!h) return nullptr;
  REALobject o = PluginNewInstance("DDEBinaryDataZKR");
  if (!o) {
    // The data has no owner yet, so a failed object creation must free it.
    DdeFreeDataHandle(h);
    return nullptr;
  }
  DdeBinaryData* bd = binaryData(o);
  // Holding the name keeps its string object, and with it an owned handle, from going away before
  // the data does.
  if (name) storeLocked(bd->name, name);
  bd->release = 1;
  bd->handle = h;
  return o;
}

const uint8_t* stringBytes(REALstring s) { return s ? reinterpret_cast<const uint8_t*>(stringText(s)) : nullptr; }

// Takes the whole string as the range. A length beyond the int32_t range turns negative and is
// refused by newData.
REALobject DDEZKR_NewDDEBinaryData2(REALobject self, REALobject name, REALstring data) {
  if (!data) return nullptr;
  uint32_t n = stringLength(data);
  return newData(self, name, stringBytes(data), n, 0, static_cast<int32_t>(n), CF_TEXT);
}
// Offset and length count bytes, not characters.
REALobject DDEZKR_NewDDEBinaryData4(REALobject self, REALobject name, REALstring data, int32_t offset,
                                    int32_t length) {
  if (!data) return nullptr;
  return newData(self, name, stringBytes(data), stringLength(data), offset, length, CF_TEXT);
}
REALobject DDEZKR_NewDDEBinaryDataBlock(REALobject self, REALobject name, REALmemoryBlock data, int32_t offset,
                                        int32_t length, int32_t format) {
  if (!data) return nullptr;
  int32_t size = memoryBlockGetSize(data);
  // A size of 0 or less counts as an empty source, for which newData accepts only offset 0 with
  // length 0.
  return newData(self, name, static_cast<const uint8_t*>(memoryBlockGetPtr(data)),
                 size > 0 ? static_cast<uint32_t>(size) : 0, offset, length, format);
}

uint32_t nameService(REALobject self, REALobject name, UINT command) {
  // A nil name must not go on as a null handle: with DNS_UNREGISTER DDEML takes that as all the
  // names the instance has registered.
  if (!name) return 0;
  return DdeNameService(ddeData(self)->instance, stringHandle(name), nullptr, command) ? 1 : 0;
}
uint32_t DDEZKR_RegisterService(REALobject self, REALobject name) { return nameService(self, name, DNS_REGISTER); }
uint32_t DDEZKR_UnRegisterService(REALobject self, REALobject name) {
  return nameService(self, name, DNS_UNREGISTER);
}

// DDEML resets its error when it is read, so a second read returns 0 unless something failed in
// between. The value is also 0 before an Init.
int32_t DDEZKR_LastError(REALobject self, uint32_t) {
  DWORD i = ddeData(self)->instance;
  return i ? static_cast<int32_t>(DdeGetLastError(i)) : 0;
}
// One getter for all the constant properties: the number written in the property's record arrives
// as the second argument.
int32_t DDEZKR_Constant(REALobject, uint32_t value) { return static_cast<int32_t>(value); }

// --- the callback ---

EventDefinition kDdeEvents[] = {
  { "AdviceData(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer,data as DDEBinaryDataZKR) as integer", 0 },
  { "AdviceRequest(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer,remaincount as integer) as DDEBinaryDataZKR", 0 },
  { "AdviceStart(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer) as Boolean", 0 },
  { "AdviceStop(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer)", 0 },
  { "Connect(topic as DDEStringZKR, service as DDEStringZKR, myself as Boolean,info as DDEContextInfoZKR) as Boolean", 0 },
  { "ConfirmConnect(topic as DDEStringZKR, service as DDEStringZKR, myself as Boolean,info as DDEContextInfoZKR)", 0 },
  { "Disconnect(myself as Boolean)", 0 },
  { "Error(errorcode as integer)", 0 },
  { "Execute(topic as DDEStringZKR,data as DDEBinaryDataZKR) as integer", 0 },
  { "Poke(topic as DDEStringZKR,item as DDEStringZKR,data as DDEBinaryDataZKR) as integer", 0 },
  { "Register(application as DDEStringZKR,service as DDEStringZKR)", 0 },
  { "Request(topic as DDEStringZKR,item as DDEStringZKR,dataformat as integer) as DDEBinaryDataZKR", 0 },
  { "UnRegister(application as DDEStringZKR,service as DDEStringZKR)", 0 },
  { "WildConnect(topic as DDEStringZKR,service as DDEStringZKR, myself as boolean,info as DDEContextInfoZKR) as DDEStringPairListZKR", 0 },
};
// Indexes kDdeEvents, so both must keep the same order: kConnect is 4 and the fifth record is
// Connect. A new event has to go into both at the same place.
enum DdeEvent {
  kAdviceData, kAdviceRequest, kAdviceStart, kAdviceStop, kConnect, kConfirmConnect, kDisconnect, kError,
  kExecute, kPoke, kRegister, kRequest, kUnRegister, kWildConnect,
};

using Obj = REALobject;
// The function type must match the event's declaration text, which the compiler cannot check. A
// null result means there is no handler to call.
template <typename Fn> Fn handler(Obj target, DdeEvent e) { return eventHandler<Fn>(target, kDdeEvents[e]); }

// DDEML's callback returns a handle type for every kind of answer, so Booleans and flags such as
// 0x8000 travel as plain numbers in it.
HDDEDATA asResult(uintptr_t v) { return reinterpret_cast<HDDEDATA>(v); }

// The pairs of the list as an HSZPAIR array ending in a zero pair, or 0 for no pairs.
HDDEDATA wildConnectReply(Obj list, DWORD instance) {
  int32_t count = DDEStringPairListZKR_Count(list);
  // One pair more than the count, and zeroed, so the end marker is there however many pairs are
  // filled in.
  Global buffer(GMEM_FIXED | GMEM_ZEROINIT, (static_cast<SIZE_T>(count) + 1) * sizeof(HSZPAIR));
  if (!buffer) return nullptr;
  HSZPAIR* pairs = buffer.fixed<HSZPAIR>();
  int32_t  written = 0;
  for (int32_t i = 0; i < count; ++i) {
    HostRef item(DDEStringPairListZKR_Item(list, i));
    // Skipped items do not advance written; a gap would be a zero pair, which DDEML reads as the
    // end of the array.
    if (!item) continue;
    const DdeStringPairData* p = pairData(item.get());
    pairs[written].hszSvc = stringHandle(p->service);
    pairs[written].hszTopic = stringHandle(p->topic);
    ++written;
  }
  if (written == 0) return nullptr;
  // Only the filled pairs and the end marker are sent: two pairs make 3 entries, 24 bytes in a
  // 32-bit build. DDEML copies the array but not the strings behind the handles, so the caller
  // keeps the list.
  return DdeCreateDataHandle(instance, buffer.fixed<BYTE>(), static_cast<DWORD>((written + 1) * sizeof(HSZPAIR)), 0,
                             nullptr, CF_TEXT, 0);
}

// Turns one DDEML transaction into one event and the event's answer into the result DDEML expects
// for that type: a Boolean, a data handle, acknowledge flags or nothing. Without a handler the
// answer is 0, which refuses or ignores the transaction.
HDDEDATA dispatch(Obj target, UINT type, UINT format, HSZ hsz1, HSZ hsz2, HDDEDATA hdata, ULONG_PTR data1,
                  ULONG_PTR data2, Obj data, Obj s1, Obj s2) {
  int32_t  fmt = static_cast<int32_t>(format);
  // For the connection transactions data2 tells whether the partner is this same DDE instance;
  // other types do not use the value.
  uint32_t myself = static_cast<uint32_t>(data2 & 0xFF);
  DWORD    instance = ddeData(target)->instance;
  (void)hsz1;
  (void)hsz2;
  switch (type) {
    case XTYP_ADVSTART:
      if (auto h = handler<uint32_t (*)(Obj, Obj, Obj, int32_t)>(target, kAdviceStart))
        return asResult(hostBool(h(target, s1, s2, fmt)) ? 1 : 0);
      return nullptr;
    case XTYP_CONNECT:
      if (auto h = handler<uint32_t (*)(Obj, Obj, Obj, uint32_t, Obj)>(target, kConnect)) {
        // Released after the handler has returned; an application that wants to keep the context
        // must hold its own reference.
        HostRef info(wrapContext(reinterpret_cast<const CONVCONTEXT*>(data1)));
        return asResult(hostBool(h(target, s1, s2, myself, info.get())) ? 1 : 0);
      }
      return nullptr;
    case XTYP_ADVREQ:
      if (auto h = handler<Obj (*)(Obj, Obj, Obj, int32_t, int32_t)>(target, kAdviceRequest)) {
        // data1 carries how many advise requests for the same topic and item are still to come.
        HostRef reply(h(target, s1, s2, fmt, static_cast<int32_t>(data1)));
        // handOver empties the object before HostRef releases it, so that release cannot free the
        // data DDEML is about to deliver.
        return handOver(reply.get());
      }
      return nullptr;
    case XTYP_REQUEST:
      if (auto h = handler<Obj (*)(Obj, Obj, Obj, int32_t)>(target, kRequest)) {
        HostRef reply(h(target, s1, s2, fmt));
        return handOver(reply.get());
      }
      return nullptr;
    case XTYP_WILDCONNECT:
      if (auto h = handler<Obj (*)(Obj, Obj, Obj, uint32_t, Obj)>(target, kWildConnect)) {
        // Declared outside the inner block, so the context object is gone after the call while the
        // list lives on for the reply.
        HostRef list;
        {
          HostRef info(wrapContext(reinterpret_cast<const CONVCONTEXT*>(data1)));
          list = HostRef(h(target, s1, s2, myself, info.get()));
        }
        if (!list) return nullptr;
        HDDEDATA reply = wildConnectReply(list.get(), instance);
        // The previous list is let go only when a new reply exists; a nil or empty answer leaves
        // it and its strings in place.
        if (reply) {
          releaseHeldReply(gHeldReplyOwner);
          // release() moves the reference into the global without unlocking it; releaseHeldReply
          // gives it up later.
          gHeldReply = list.release();
          gHeldReplyOwner = target;
        }
        return reply;
      }
      return nullptr;
    // The handler returns acknowledge flags. The cast to uint32_t keeps a negative integer from
    // being sign-extended where handles are 64 bits wide.
    case XTYP_ADVDATA:
      if (auto h = handler<int32_t (*)(Obj, Obj, Obj, int32_t, Obj)>(target, kAdviceData))
        return asResult(static_cast<uint32_t>(h(target, s1, s2, fmt, data)));
      return nullptr;
    case XTYP_EXECUTE: {
      // Stays 0, not processed, when the application has no Execute handler.
      uintptr_t r = 0;
      if (auto h = handler<int32_t (*)(Obj, Obj, Obj)>(target, kExecute))
        r = static_cast<uint32_t>(h(target, s1, data));
      // The command's data is ours to free, answered or not.
      if (hdata) {
        // Cleared before the handle is freed, so an object the application kept holds no dead
        // handle. The object can be nil when it could not be created, and the data is freed all
        // the same.
        if (data) binaryData(data)->handle = nullptr;
        DdeFreeDataHandle(hdata);
      }
      return asResult(r);
    }
    // The poked data is valid only during the event; the application must copy it through Mem or
    // Str to keep it.
    case XTYP_POKE:
      if (auto h = handler<int32_t (*)(Obj, Obj, Obj, Obj)>(target, kPoke))
        return asResult(static_cast<uint32_t>(h(target, s1, s2, data)));
      return nullptr;
    case XTYP_ERROR:
      if (auto h = handler<void (*)(Obj, int32_t)>(target, kError)) h(target, static_cast<int32_t>(data1));
      return nullptr;
    case XTYP_ADVSTOP:
      if (auto h = handler<void (*)(Obj, Obj, Obj, int32_t)>(target, kAdviceStop)) h(target, s1, s2, fmt);
      return nullptr;
    // This transaction brings no conversation context, so info is always nil here, unlike in
    // Connect.
    case XTYP_CONNECT_CONFIRM:
      if (auto h = handler<void (*)(Obj, Obj, Obj, uint32_t, Obj)>(target, kConfirmConnect))
        h(target, s1, s2, myself, nullptr);
      return nullptr;
    case XTYP_REGISTER:
      if (auto h = handler<void (*)(Obj, Obj, Obj)>(target, kRegister)) h(target, s1, s2);
      return nullptr;
    // myself is true when both ends of the ended conversation belong to the same DDE instance.
    case XTYP_DISCONNECT:
      if (auto h = handler<void (*)(Obj, uint32_t)>(target, kDisconnect)) h(target, myself);
      return nullptr;
    case XTYP_UNREGISTER:
      if (auto h = handler<void (*)(Obj, Obj, Obj)>(target, kUnRegister)) h(target, s1, s2);
      return nullptr;
    // Transaction types that have no event of their own are answered with 0.
    default:
      return nullptr;
  }
}

// DDEML's single entry point: wraps the raw handles in objects, lets dispatch raise the event and
// drops the wrappers on return. The order matters: the result is taken first, then the data object
// loses its handle, then the references go.
HDDEDATA CALLBACK ddeCallback(UINT type, UINT format, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA hdata, ULONG_PTR data1,
                              ULONG_PTR data2) {
  Obj target = gDdeEventTarget;
  // No instance to receive events, as after the last one was destroyed: 0 refuses connections and
  // requests.
  if (!target) return nullptr;
  DWORD   instance = ddeData(target)->instance;
  HostRef data(wrapData(hdata, false));
  HostRef s1(wrapString(hsz1, instance));
  HostRef s2(wrapString(hsz2, instance));
  HDDEDATA r = dispatch(target, type, format, hsz1, hsz2, hdata, data1, data2, data.get(), s1.get(), s2.get());
  // The incoming data is only lent for the event: DDEML frees it afterwards, so an object the
  // application kept must not reach it any more.
  if (data) binaryData(data.get())->handle = nullptr;
  return r;
}

// --- registration records ---

const PropertyDefinition kDdeProperties[] = {
  { nullptr, "Timeout", "Integer", 0, StandardAccessor, StandardAccessor, 0, {} },
  { nullptr, "LastError", "Integer", 2, fn(DDEZKR_LastError), nullptr, 0, {} },
  { nullptr, "XTYP_EXECUTE", "Integer", 2, fn(DDEZKR_Constant), nullptr, XTYP_EXECUTE, {} },
  { nullptr, "XTYP_REQUEST", "Integer", 2, fn(DDEZKR_Constant), nullptr, XTYP_REQUEST, {} },
  { nullptr, "XTYP_POKE", "Integer", 2, fn(DDEZKR_Constant), nullptr, XTYP_POKE, {} },
  { nullptr, "CF_TEXT", "Integer", 2, fn(DDEZKR_Constant), nullptr, 1, {} },
  { nullptr, "CF_BITMAP", "Integer", 2, fn(DDEZKR_Constant), nullptr, 2, {} },
  { nullptr, "CF_METAFILEPICT", "Integer", 2, fn(DDEZKR_Constant), nullptr, 3, {} },
  { nullptr, "CF_SYLK", "Integer", 2, fn(DDEZKR_Constant), nullptr, 4, {} },
  { nullptr, "CF_DIF", "Integer", 2, fn(DDEZKR_Constant), nullptr, 5, {} },
  { nullptr, "CF_TIFF", "Integer", 2, fn(DDEZKR_Constant), nullptr, 6, {} },
  { nullptr, "CF_OEMTEXT", "Integer", 2, fn(DDEZKR_Constant), nullptr, 7, {} },
  { nullptr, "CF_DIB", "Integer", 2, fn(DDEZKR_Constant), nullptr, 8, {} },
  { nullptr, "CF_PALETTE", "Integer", 2, fn(DDEZKR_Constant), nullptr, 9, {} },
  { nullptr, "CF_PENDATA", "Integer", 2, fn(DDEZKR_Constant), nullptr, 10, {} },
  { nullptr, "CF_RIFF", "Integer", 2, fn(DDEZKR_Constant), nullptr, 11, {} },
  { nullptr, "CF_WAVE", "Integer", 2, fn(DDEZKR_Constant), nullptr, 12, {} },
  { nullptr, "CF_UNICODETEXT", "Integer", 2, fn(DDEZKR_Constant), nullptr, 13, {} },
  { nullptr, "CF_ENHMETAFILE", "Integer", 2, fn(DDEZKR_Constant), nullptr, 14, {} },
  { nullptr, "CF_HDROP", "Integer", 2, fn(DDEZKR_Constant), nullptr, 15, {} },
  { nullptr, "CF_LOCALE", "Integer", 2, fn(DDEZKR_Constant), nullptr, 16, {} },
  { nullptr, "CF_DIBV5", "Integer", 2, fn(DDEZKR_Constant), nullptr, 17, {} },
  { nullptr, "DDE_FACK", "Integer", 2, fn(DDEZKR_Constant), nullptr, 0x8000, {} },
  { nullptr, "DDE_FNOTPROCESSED", "Integer", 2, fn(DDEZKR_Constant), nullptr, 0, {} },
  { nullptr, "DDE_FBUSY", "Integer", 2, fn(DDEZKR_Constant), nullptr, 0x4000, {} },
};

// Overloads are separate records with the same name, each with its own function. The declaration
// text gives the host the argument types, so it has to change together with the C++ parameters.
const MethodDefinition kDdeMethods[] = {
  { fn(DDEZKR_InitClient), nullptr, "InitClient as boolean", 0 },
  { fn(DDEZKR_InitServer), nullptr, "InitServer as boolean", 0 },
  { fn(DDEZKR_ConnectToServer), nullptr, "ConnectToServer(appname as DDEStringZKR, topic as DDEStringZKR) as boolean", 0 },
  { fn(DDEZKR_Close), nullptr, "Close", 0 },
  { fn(DDEZKR_ClientTransaction2), nullptr,
    "ClientTransaction(type as integer,topic as DDEStringZKR) as DDEBinaryDataZKR", 0 },
  { fn(DDEZKR_ClientTransaction3), nullptr,
    "ClientTransaction(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR) as DDEBinaryDataZKR", 0 },
  { fn(DDEZKR_ClientTransaction4), nullptr,
    "ClientTransaction(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR, datatype as integer) as DDEBinaryDataZKR", 0 },
  { fn(DDEZKR_ClientTransactionBoolean2), nullptr,
    "ClientTransactionBoolean(type as integer,topic as DDEStringZKR) as Boolean", 0 },
  { fn(DDEZKR_ClientTransactionBoolean3), nullptr,
    "ClientTransactionBoolean(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR) as Boolean", 0 },
  { fn(DDEZKR_ClientTransactionBoolean4), nullptr,
    "ClientTransactionBoolean(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR, datatype as integer) as Boolean", 0 },
  { fn(DDEZKR_NewDDEString), nullptr, "NewDDEString(ansistring as string) as DDEStringZKR", 0 },
  { fn(DDEZKR_NewDDEStringUnicode), nullptr, "NewDDEStringUnicode(unicodestring as string) as DDEStringZKR", 0 },
  { fn(DDEZKR_NewDDEBinaryData2), nullptr,
    "NewDDEBinaryData(name as DDEStringZKR,data as string) as DDEBinaryDataZKR", 0 },
  { fn(DDEZKR_NewDDEBinaryData4), nullptr,
    "NewDDEBinaryData(name as DDEStringZKR,data as string,offset as integer,length as integer) as DDEBinaryDataZKR", 0 },
  { fn(DDEZKR_NewDDEBinaryDataBlock), nullptr,
    "NewDDEBinaryData(name as DDEStringZKR,data as memoryblock,offset as integer,length as integer,dataformat as integer) as DDEBinaryDataZKR", 0 },
  { fn(DDEZKR_RegisterService), nullptr, "RegisterService(name as DDEStringZKR) as boolean", 0 },
  { fn(DDEZKR_UnRegisterService), nullptr, "UnRegisterService(name as DDEStringZKR) as boolean", 0 },
};

// Offsets 0 and 4 are those of release and handle in DdeStringData. Release can be written, so the
// application can change who frees the handle; Handle has no setter.
const PropertyDefinition kStringProperties[] = {
  { nullptr, "Release", "Boolean", 0, StandardAccessor, StandardAccessor, 0, {} },
  { nullptr, "Handle", "Integer", 0, StandardAccessor, nullptr, 4, {} },
};
const MethodDefinition kStringMethods[] = {
  { fn(DDEStringZKR_Len), nullptr, "Len as integer", 0 },
  { fn(DDEStringZKR_Str), nullptr, "Str as string", 0 },
  { fn(DDEStringZKR_Mem), nullptr, "Mem as memoryblock", 0 },
  { fn(DDEStringZKR_Close), nullptr, "Close", 0 },
};

// The name reference at offset 8 is not exposed; it serves only to keep the string object alive.
const PropertyDefinition kBinaryProperties[] = {
  { nullptr, "Release", "Boolean", 0, StandardAccessor, StandardAccessor, 0, {} },
  { nullptr, "Handle", "Integer", 0, StandardAccessor, nullptr, 4, {} },
};
const MethodDefinition kBinaryMethods[] = {
  { fn(DDEBinaryDataZKR_Mem), nullptr, "Mem as Memoryblock", 0 },
  { fn(DDEBinaryDataZKR_Str), nullptr, "Str as string", 0 },
  { fn(DDEBinaryDataZKR_Size), nullptr, "Size as integer", 0 },
  { fn(DDEBinaryDataZKR_Close), nullptr, "Close", 0 },
};

// Each offset must match DdeContextInfoData: the one-byte Booleans at 8 and 16 are followed by
// padding, so the next integers start at 12 and 20.
const PropertyDefinition kContextProperties[] = {
  { "Content", "Flags", "Integer", 2, StandardAccessor, StandardAccessor, 0, {} },
  { "Content", "CountryID", "Integer", 2, StandardAccessor, StandardAccessor, 4, {} },
  { "Content", "Unicode", "Boolean", 2, StandardAccessor, StandardAccessor, 8, {} },
  { "Content", "LangID", "Integer", 2, StandardAccessor, StandardAccessor, 12, {} },
  { "Content", "Ansi", "Boolean", 2, StandardAccessor, StandardAccessor, 16, {} },
  { "Content", "Security", "Integer", 2, StandardAccessor, StandardAccessor, 20, {} },
};
const MethodDefinition kContextMethods[] = {
  { fn(DDEContextInfoZKR_Close), nullptr, "Close", 0 },
};

// The standard accessors work directly on the two references that DDEStringPairZKR_Close gives up.
const PropertyDefinition kPairProperties[] = {
  { "Content", "Service", "DDEStringZKR", 2, StandardAccessor, StandardAccessor, 0, {} },
  { "Content", "Topic", "DDEStringZKR", 2, StandardAccessor, StandardAccessor, 4, {} },
};
const MethodDefinition kPairMethods[] = {
  { fn(DDEStringPairZKR_Close), nullptr, "Close", 0 },
};

// The list has no properties; its contents are reached through these methods alone.
const MethodDefinition kListMethods[] = {
  { fn(DDEStringPairListZKR_Close), nullptr, "Close", 0 },
  { fn(DDEStringPairListZKR_Count), nullptr, "Count as integer", 0 },
  { fn(DDEStringPairListZKR_Append), nullptr, "Append(item as DDEStringPairZKR)", 0 },
  { fn(DDEStringPairListZKR_Item), nullptr, "Item(index as integer) as DDEStringPairZKR", 0 },
};

}  // namespace

// The class records stand outside the unnamed namespace so that the registration list can link to
// them.
ClassDefinition kDDEContextInfoZKR = {
  kRecordVersion, "DDEContextInfoZKR", nullptr, sizeof(DdeContextInfoData), 0, nullptr, fn(DDEContextInfoZKR_Close),
  kContextProperties, countOf(kContextProperties), kContextMethods, countOf(kContextMethods), nullptr, 0, {}, 0,
};
// The same Close function is registered twice, here as the destructor and above as a method, which
// is why it must bear a second call.
ClassDefinition kDDEBinaryDataZKR = {
  kRecordVersion, "DDEBinaryDataZKR", nullptr, sizeof(DdeBinaryData), 0, nullptr, fn(DDEBinaryDataZKR_Close),
  kBinaryProperties, countOf(kBinaryProperties), kBinaryMethods, countOf(kBinaryMethods), nullptr, 0, {}, 0,
};
ClassDefinition kDDEStringZKR = {
  kRecordVersion, "DDEStringZKR", nullptr, sizeof(DdeStringData), 0, nullptr, fn(DDEStringZKR_Close),
  kStringProperties, countOf(kStringProperties), kStringMethods, countOf(kStringMethods), nullptr, 0, {}, 0,
};
ClassDefinition kDDEStringPairZKR = {
  kRecordVersion, "DDEStringPairZKR", nullptr, sizeof(DdeStringPairData), 0, nullptr, fn(DDEStringPairZKR_Close),
  kPairProperties, countOf(kPairProperties), kPairMethods, countOf(kPairMethods), nullptr, 0, {}, 0,
};
ClassDefinition kDDEStringPairListZKR = {
  kRecordVersion, "DDEStringPairListZKR", nullptr, sizeof(DdeStringPairListData), 0, nullptr,
  fn(DDEStringPairListZKR_Close), nullptr, 0, kListMethods, countOf(kListMethods), nullptr, 0, {}, 0,
};
// The one class here whose destructor differs from its Close method: destruction also gives up the
// event target, while after a plain Close the object can be initialised again.
ClassDefinition kDDEZKR = {
  kRecordVersion, "DDEZKR", nullptr, sizeof(DdeData), 0, fn(DDEZKR_Constructor), fn(DDEZKR_Destructor),
  kDdeProperties, countOf(kDdeProperties), kDdeMethods, countOf(kDdeMethods), kDdeEvents, countOf(kDdeEvents), {}, 0,
};
