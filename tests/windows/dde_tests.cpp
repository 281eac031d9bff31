// DDEZKR and its companion classes through Wine's DDEML: the plug-in as server for a plain
// DDEML client and as client of a plain DDEML server, in this process and across two.
#include "tests/windows/casemont.h"
#include "tests/windows/events_fixture.h"
#include <ddeml.h>
#include <cstring>
#include <memory>

using namespace casemont_events;

namespace {

// The tests pass these texts to the host to pick a method or an event. The class test also
// compares the event texts with the registered ones character by character, so even uneven spacing
// after a comma counts. Overloads differ only in their parameter lists, which is why
// ClientTransaction needs three constants and NewDDEBinaryData needs another three.
const char* const kDde = "DDEZKR";
const char* const kInitClient = "InitClient as boolean";
const char* const kInitServer = "InitServer as boolean";
const char* const kConnectTo = "ConnectToServer(appname as DDEStringZKR, topic as DDEStringZKR) as boolean";
const char* const kClose = "Close";
const char* const kTransact2 = "ClientTransaction(type as integer,topic as DDEStringZKR) as DDEBinaryDataZKR";
const char* const kTransact3 =
    "ClientTransaction(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR) as DDEBinaryDataZKR";
const char* const kTransact4 =
    "ClientTransaction(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR, datatype as integer) as DDEBinaryDataZKR";
const char* const kTransactBool2 = "ClientTransactionBoolean(type as integer,topic as DDEStringZKR) as Boolean";
const char* const kTransactBool3 =
    "ClientTransactionBoolean(type as integer,topic as DDEStringZKR, data as DDEBinaryDataZKR) as Boolean";
const char* const kNewString = "NewDDEString(ansistring as string) as DDEStringZKR";
const char* const kNewStringUnicode = "NewDDEStringUnicode(unicodestring as string) as DDEStringZKR";
const char* const kNewData2 = "NewDDEBinaryData(name as DDEStringZKR,data as string) as DDEBinaryDataZKR";
const char* const kNewData4 =
    "NewDDEBinaryData(name as DDEStringZKR,data as string,offset as integer,length as integer) as DDEBinaryDataZKR";
const char* const kNewDataBlock =
    "NewDDEBinaryData(name as DDEStringZKR,data as memoryblock,offset as integer,length as integer,dataformat as integer) as DDEBinaryDataZKR";
const char* const kRegisterService = "RegisterService(name as DDEStringZKR) as boolean";
const char* const kUnRegisterService = "UnRegisterService(name as DDEStringZKR) as boolean";

const char* const kEvAdviceData =
    "AdviceData(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer,data as DDEBinaryDataZKR) as integer";
const char* const kEvAdviceRequest =
    "AdviceRequest(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer,remaincount as integer) as DDEBinaryDataZKR";
const char* const kEvAdviceStart =
    "AdviceStart(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer) as Boolean";
const char* const kEvAdviceStop = "AdviceStop(topic as DDEStringZKR, item as DDEStringZKR, dataformat as integer)";
const char* const kEvConnect =
    "Connect(topic as DDEStringZKR, service as DDEStringZKR, myself as Boolean,info as DDEContextInfoZKR) as Boolean";
const char* const kEvConfirmConnect =
    "ConfirmConnect(topic as DDEStringZKR, service as DDEStringZKR, myself as Boolean,info as DDEContextInfoZKR)";
const char* const kEvDisconnect = "Disconnect(myself as Boolean)";
const char* const kEvError = "Error(errorcode as integer)";
const char* const kEvExecute = "Execute(topic as DDEStringZKR,data as DDEBinaryDataZKR) as integer";
const char* const kEvPoke = "Poke(topic as DDEStringZKR,item as DDEStringZKR,data as DDEBinaryDataZKR) as integer";
const char* const kEvRegister = "Register(application as DDEStringZKR,service as DDEStringZKR)";
const char* const kEvRequest =
    "Request(topic as DDEStringZKR,item as DDEStringZKR,dataformat as integer) as DDEBinaryDataZKR";
const char* const kEvUnRegister = "UnRegister(application as DDEStringZKR,service as DDEStringZKR)";
const char* const kEvWildConnect =
    "WildConnect(topic as DDEStringZKR,service as DDEStringZKR, myself as boolean,info as DDEContextInfoZKR) as DDEStringPairListZKR";

using Log = std::vector<std::string>;
// Handlers append to the fixture's log and the tests compare it whole, so a missing, repeated or
// reordered event fails the comparison. A test with several phases clears it between them.
Log& events() { return Casemont::log(); }

// The text of a DDEStringZKR, "nil" for none.
std::string textOf(Object s) {
  if (!s) return "nil";
  return taken(call(s, "DDEStringZKR", "Str as string"));
}
// The bytes of a DDEBinaryDataZKR up to the first zero byte, "nil" for none.
std::string dataOf(Object d) {
  if (!d) return "nil";
  std::string t = taken(call(d, "DDEBinaryDataZKR", "Str as string"));
  // Without a zero byte, find returns npos and the whole string stays. The plain client sends
  // "poked" with its terminator, six bytes in all, and the handler still logs just "poked".
  return t.substr(0, t.find('\0'));
}
// Reads a 32-bit field straight out of the plug-in's instance data. The byte offsets passed in
// belong to the plug-in's own layout: if a field moves there, the helpers below read something
// else without any error.
uint32_t word(Object o, const char* cls, size_t offset) {
  uint32_t w;
  std::memcpy(&w, host().instanceData(o, cls) + offset, 4);
  return w;
}
// The field is 32 bits wide, so it goes through uintptr_t to get the width of a pointer before the
// cast. An object without a handle gives nullptr.
HSZ      hszOf(Object s) { return reinterpret_cast<HSZ>(static_cast<uintptr_t>(word(s, "DDEStringZKR", 4))); }
HDDEDATA handleOf(Object d) { return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(word(d, "DDEBinaryDataZKR", 4))); }

// One DDEZKR instance as the application holds it.
struct Dde {
  Owned self{host().newInstance(kDde)};
  Value operator()(const char* decl, const std::vector<Value>& args = {}) { return call(self, kDde, decl, args); }
  // The host string is only needed for the call and is released on return, while the caller owns
  // the DDEStringZKR. Called before InitClient or InitServer, this still gives an object, but one
  // without a string handle.
  Owned string(const std::string& text) {
    Owned t(host().string(text, refhost::kEncodingLatin1));
    return Owned((*this)(kNewString, {t.get()}));
  }
  // The name may be null for data that belongs to no item. The length comes from the host string,
  // so no terminating zero is added: "abc" makes three bytes.
  Owned data(Object name, const std::string& bytes) {
    Owned t(host().string(bytes, refhost::kEncodingLatin1));
    return Owned((*this)(kNewData2, {name, t.get()}));
  }
  // The DDEML instance identifier, for calling DDEML directly on the plug-in's handles. It is 0
  // again after Close.
  DWORD instance() { return word(self, kDde, 4); }
  void  on(const char* event, void* handler) { host().setEventHandler(self, event, handler); }
};

// The server the handlers answer for, so that they can make data with it.
Dde* gServer = nullptr;
Owned gLastReply;  // the last data a Request or AdviceRequest handler answered with

// New data for a reply: one reference passes to the plug-in, one stays in gLastReply.
Object answer(const std::string& text) {
  // Owned takes over a reference without adding one, so the count runs like this: 1 when created,
  // 2 after the first lock, which gLastReply takes over, 3 after the second lock, and back to 2
  // when the local reply goes out of scope. Dropping either lock would leave gLastReply or the
  // plug-in with a reference it does not have.
  Owned reply = gServer->data(nullptr, text);
  if (!reply) return nullptr;
  host().lock(reply);
  // The assignment also lets go of the reply kept before, so a test that wants to look at an
  // earlier one must do so before the next request.
  gLastReply = Owned(reply.get());
  host().lock(reply);
  return reply.get();
}

extern "C" {
// The first parameter is the sending object, and the declared event parameters follow in order.
// Only the low byte of myself is logged, since that is where the Boolean sits. A normal local
// connection gives "Connect Topic PlugSvc 0 unicode 0 ansi 1". Returning 1 accepts the
// conversation.
uint32_t onConnect(Object, Object topic, Object service, uint32_t myself, Object info) {
  std::string i = "nil";
  if (info)
    i = std::string("unicode ") + (host().get(info, "Unicode").boolean() ? "1" : "0") + " ansi " +
        (host().get(info, "Ansi").boolean() ? "1" : "0");
  events().push_back("Connect " + textOf(topic) + " " + textOf(service) + " " + std::to_string(myself & 0xFF) + " " + i);
  return 1;
}
// A result of 0 turns the conversation down, and the client's DdeConnect then returns null.
uint32_t onRefuseConnect(Object, Object, Object, uint32_t, Object) {
  events().push_back("Connect refused");
  return 0;
}
// The conversation already exists at this point, so there is no result to give. The log shows only
// whether context information came along.
void onConfirmConnect(Object, Object topic, Object service, uint32_t myself, Object info) {
  events().push_back("ConfirmConnect " + textOf(topic) + " " + textOf(service) + " " + std::to_string(myself & 0xFF) +
                     (info ? " info" : " nil"));
}
Object onRequest(Object, Object topic, Object item, int32_t format) {
  events().push_back("Request " + textOf(topic) + " " + textOf(item) + " " + std::to_string(format));
  return answer("plug-in answers " + textOf(item));
}
// Stands for a handler that has nothing to offer: the client sees its request fail instead of
// receiving empty data.
Object onRequestNil(Object, Object, Object, int32_t) {
  events().push_back("Request nil");
  return nullptr;
}
HGLOBAL gExecuted = nullptr;  // the command's data handle, as the Execute event saw it
int32_t onExecute(Object, Object topic, Object data) {
  events().push_back("Execute " + textOf(topic) + " " + dataOf(data));
  // Only the handle's value is noted, not a reference. The test later asks GlobalSize about it, to
  // learn whether the memory was freed after the event.
  gExecuted = data ? reinterpret_cast<HGLOBAL>(handleOf(data)) : nullptr;
  // 0x8000 is DDE_FACK, the positive acknowledgement. With it the client's execute succeeds;
  // without a handler the same transaction fails.
  return 0x8000;
}
int32_t onPoke(Object, Object topic, Object item, Object data) {
  events().push_back("Poke " + textOf(topic) + " " + textOf(item) + " " + dataOf(data));
  return 0x8000;
}
void onDisconnect(Object, uint32_t myself) { events().push_back("Disconnect " + std::to_string(myself & 0xFF)); }
// Returning 1 accepts the link. Only then can DdePostAdvise lead to an AdviceRequest event for the
// item.
uint32_t onAdviceStart(Object, Object topic, Object item, int32_t format) {
  events().push_back("AdviceStart " + textOf(topic) + " " + textOf(item) + " " + std::to_string(format));
  return 1;
}
Object onAdviceRequest(Object, Object topic, Object item, int32_t format, int32_t remaining) {
  events().push_back("AdviceRequest " + textOf(topic) + " " + textOf(item) + " " + std::to_string(format) + " " +
                     std::to_string(remaining));
  return answer("advised");
}
void onAdviceStop(Object, Object topic, Object item, int32_t format) {
  events().push_back("AdviceStop " + textOf(topic) + " " + textOf(item) + " " + std::to_string(format));
}
int32_t onAdviceData(Object, Object topic, Object item, int32_t format, Object data) {
  events().push_back("AdviceData " + textOf(topic) + " " + textOf(item) + " " + std::to_string(format) + " " +
                     dataOf(data));
  return 0x8000;
}
void onRegister(Object, Object app, Object) { events().push_back("Register " + textOf(app)); }
void onUnRegister(Object, Object app, Object) { events().push_back("UnRegister " + textOf(app)); }
void onError(Object, int32_t code) { events().push_back("Error " + std::to_string(code)); }
}

// Wine's DDEML server answers a request with its data and then with an acknowledgement as
// well. The host's event loop dispatches that stray acknowledgement between two calls of the
// application, where it does nothing; a transaction started first would take it for its own
// answer, and every later answer would belong to the transaction before (the atom it carries,
// freed twice, can even take the next item's name away). The tests dispatch it the same way.
void settle() { pumpUntil([] { return true; }); }
// From a server in another process it may still be on its way: it is waited for, a little.
void settleAcross() {
  DWORD start = GetTickCount();
  MSG   m;
  // Unsigned subtraction keeps the elapsed time right even if the tick count wraps to 0 during the
  // wait. If nothing arrives within a second the function just returns, because a missing
  // acknowledgement is no failure.
  while (GetTickCount() - start < 1000) {
    // The filter takes a single WM_DDE_ACK for any window of this thread and leaves other posted
    // messages in the queue, in their order.
    if (PeekMessageW(&m, nullptr, WM_DDE_ACK, WM_DDE_ACK, PM_REMOVE)) {
      DispatchMessageW(&m);
      return;
    }
    // Sleeps until a message is posted, for at most 10 ms, so the loop neither spins nor depends
    // on being woken.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
  }
}

// A plain DDEML client in this process.
struct PlainClient {
  // Has to start at 0: DdeInitialize takes any other value for an instance that already exists and
  // is being initialised again.
  DWORD instance = 0;
  HCONV conversation = nullptr;
  // DDEML insists on a callback, but the tests look at results and at the server's events, so
  // whatever reaches this client is left unprocessed.
  static HDDEDATA CALLBACK callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }
  PlainClient() {
    DdeInitializeA(&instance, callback, APPCMD_CLIENTONLY, 0);
  }
  ~PlainClient() {
    if (conversation) DdeDisconnect(conversation);
    DdeUninitialize(instance);
  }
  // The caller frees the handle. DDEML counts the uses of a string, so each creation needs its own
  // DdeFreeStringHandle.
  HSZ hsz(const char* s) { return DdeCreateStringHandleA(instance, s, CP_WINANSI); }
  // Returns false when no server takes the conversation, whether nobody offers the service or the
  // Connect handler refuses. The string handles are needed only during DdeConnect and are freed on
  // both outcomes.
  bool connect(const char* service, const char* topic, CONVCONTEXT* context = nullptr) {
    HSZ s = hsz(service), t = hsz(topic);
    conversation = DdeConnect(instance, s, t, context);
    DdeFreeStringHandle(instance, s);
    DdeFreeStringHandle(instance, t);
    return conversation != nullptr;
  }
  // The transaction's result: the data's text, or "ok", or "failed".
  std::string transact(UINT type, const char* item, const char* data = nullptr) {
    HSZ   i = item ? hsz(item) : nullptr;
    DWORD result = 0;
    // Text goes out with its terminating zero, so "[run]" is sent as six bytes. Without data both
    // pointer and length are zero, as for a request.
    HDDEDATA r = DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(data)),
                                      data ? static_cast<DWORD>(strlen(data) + 1) : 0, conversation, i, CF_TEXT, type,
                                      5000, &result);
    if (i) DdeFreeStringHandle(instance, i);
    // Comes before the first return so that a failed transaction, too, leaves no acknowledgement
    // behind for the next one.
    settle();
    if (!r) return "failed";
    // For a transaction that carries no data back, DDEML reports success as the plain value TRUE.
    // It is not a handle and must not reach DdeGetData or DdeFreeDataHandle.
    if (r == reinterpret_cast<HDDEDATA>(TRUE)) return "ok";
    // The buffer is zeroed and at most 63 of its 64 bytes are filled, so the text ends in a zero
    // even if the sender supplied none. The data of a synchronous request belongs to the client,
    // hence the free.
    char text[64] = {};
    DdeGetData(r, reinterpret_cast<LPBYTE>(text), sizeof text - 1, 0);
    DdeFreeDataHandle(r);
    return text;
  }
};

// A plain DDEML server in this process: answers "Item" requests, takes commands and pokes.
struct PlainServer {
  DWORD instance = 0;
  HSZ   service = nullptr;
  // A DDEML callback receives no pointer of the application's, so it finds its server through this
  // one. Hence only one PlainServer can exist at a time.
  static PlainServer*& current() {
    static PlainServer* s = nullptr;
    return s;
  }
  Log got;
  // Runs inside DDEML calls and message dispatch. It logs the requests, commands and pokes it
  // gets, for the test to compare, and answers 0 to the transaction types it does not handle.
  static HDDEDATA CALLBACK callback(UINT type, UINT format, HCONV, HSZ, HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR) {
    PlainServer* s = current();
    if (!s) return nullptr;
    char name[64] = {};
    // An execute names no item, so name stays empty and the log entry has two spaces in a row:
    // "execute  [go] 0".
    if (item) DdeQueryStringA(s->instance, item, name, sizeof name, CP_WINANSI);
    switch (type) {
      case XTYP_CONNECT: return reinterpret_cast<HDDEDATA>(TRUE);
      case XTYP_REQUEST: {
        s->got.push_back(std::string("request ") + name + " " + std::to_string(format));
        // The one item that is refused, so that a test can see how the plug-in treats a request
        // without data.
        if (strcmp(name, "Empty") == 0) return nullptr;
        char reply[] = "plain answers";
        // 13 is the length of "plain answers" without its zero. Once returned from the callback,
        // the handle is DDEML's to free.
        return DdeCreateDataHandle(s->instance, reinterpret_cast<LPBYTE>(reply), 13, 0, item, CF_TEXT, 0);
      }
      case XTYP_EXECUTE:
      case XTYP_POKE: {
        char  text[64] = {};
        DdeGetData(data, reinterpret_cast<LPBYTE>(text), sizeof text - 1, 0);
        s->got.push_back(std::string(type == XTYP_EXECUTE ? "execute " : "poke ") + name + " " + text + " " +
                         std::to_string(format));
        return reinterpret_cast<HDDEDATA>(static_cast<uintptr_t>(DDE_FACK));
      }
      default: return nullptr;
    }
  }
  explicit PlainServer(const char* name) {
    // Set before DdeInitializeA, because the callback may run as soon as the instance exists. The
    // destructor clears it last for the same reason.
    current() = this;
    // APPCMD_FILTERINITS holds connection attempts back until a service name is registered, so
    // none arrives while service is still null.
    DdeInitializeA(&instance, callback, APPCMD_FILTERINITS, 0);
    service = DdeCreateStringHandleA(instance, name, CP_WINANSI);
    DdeNameService(instance, service, nullptr, DNS_REGISTER);
  }
  // Undoes the constructor's steps in reverse: the name is withdrawn while its string handle is
  // valid, and the handle is freed while the instance exists.
  ~PlainServer() {
    DdeNameService(instance, service, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(instance, service);
    DdeUninitialize(instance);
    current() = nullptr;
  }
};

class DDE : public Casemont {
 protected:
  void TearDown() override {
    // The global would otherwise carry its reference to a plug-in object past the end of the test,
    // so it is released before the base class cleans up.
    gLastReply.reset();
    gServer = nullptr;
    Casemont::TearDown();
  }
};

TEST_F(DDE, ClassesRegisterWithTheirDataSizesEventsAndConstants) {
  // The sizes are bytes of instance data and the counts are what the host has registered for each
  // class. Adding a member to a plug-in class means changing its row here.
  static const struct { const char* name; uint32_t size; size_t properties, methods, events; } kClasses[] = {
    { "DDEContextInfoZKR", 24, 6, 1, 0 }, { "DDEBinaryDataZKR", 12, 2, 4, 0 }, { "DDEStringZKR", 12, 2, 4, 0 },
    { "DDEStringPairZKR", 8, 2, 1, 0 },   { "DDEStringPairListZKR", 4, 0, 4, 0 }, { "DDEZKR", 48, 25, 17, 14 },
  };
  for (const auto& c : kClasses) {
    const refhost::Class* k = host().findClass(c.name);
    ASSERT_NE(k, nullptr) << c.name;
    EXPECT_EQ(k->dataSize, c.size) << c.name;
    EXPECT_EQ(k->properties.size(), c.properties) << c.name;
    EXPECT_EQ(k->methods.size(), c.methods) << c.name;
    EXPECT_EQ(k->events.size(), c.events) << c.name;
  }
  const refhost::Class* d = host().findClass(kDde);
  ASSERT_NE(d, nullptr);
  const char* order[] = {kEvAdviceData, kEvAdviceRequest, kEvAdviceStart, kEvAdviceStop, kEvConnect,
                         kEvConfirmConnect, kEvDisconnect, kEvError, kEvExecute, kEvPoke,
                         kEvRegister, kEvRequest, kEvUnRegister, kEvWildConnect};
  // Events are compared by position, so reordering them in the plug-in fails here even if their
  // texts stay the same.
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(d->events[i].declaration, order[i]);

  Dde dde;
  // The constants are read as properties of an instance. They must match the Windows values,
  // because applications pass them on as transaction types and formats: 0x20B0 is the same request
  // type as XTYP_REQUEST.
  static const struct { const char* name; int value; } kConstants[] = {
    { "XTYP_EXECUTE", 0x4050 }, { "XTYP_REQUEST", 0x20B0 }, { "XTYP_POKE", 0x4090 }, { "CF_TEXT", 1 },
    { "CF_DIB", 8 }, { "CF_DIBV5", 17 }, { "DDE_FACK", 0x8000 }, { "DDE_FNOTPROCESSED", 0 }, { "DDE_FBUSY", 0x4000 },
  };
  for (const auto& k : kConstants) EXPECT_EQ(host().get(dde.self, k.name).integer(), k.value) << k.name;
  EXPECT_EQ(host().get(dde.self, "Timeout").integer(), 1000);
  EXPECT_EQ(host().get(dde.self, "LastError").integer(), 0);
  // Timeout is the only one with flags 0; the other 24 properties carry 2.
  for (const refhost::Property& p : d->properties) EXPECT_EQ(p.flags, p.name == "Timeout" ? 0u : 2u) << p.name;
  const refhost::Class* info = host().findClass("DDEContextInfoZKR");
  // Six consecutive 4-byte fields fill the 24 bytes of instance data checked above.
  static const uint32_t kInfoOffsets[] = {0, 4, 8, 12, 16, 20};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(info->properties[i].parameter, kInfoOffsets[i]);
    EXPECT_EQ(info->properties[i].group, "Content");
  }
}

TEST_F(DDE, StringsOwnTheirHandleAndReadBackTheirText) {
  Dde dde;
  {
    // Before initialising there is no DDE instance: the object comes, without a handle.
    Owned early = dde.string("Topic");
    ASSERT_TRUE(early);
    EXPECT_EQ(hszOf(early), nullptr);
    EXPECT_EQ(call(early, "DDEStringZKR", "Len as integer").integer(), 0);
    EXPECT_EQ(textOf(early), "<nil>");
  }
  ASSERT_TRUE(dde(kInitClient).boolean());
  // A nil text gives no object at all, unlike a text given before initialising, which gives an
  // object without a handle.
  EXPECT_EQ(Owned(dde(kNewString, {nullptr})).get(), nullptr);

  Owned topic = dde.string("Topic");
  ASSERT_NE(hszOf(topic), nullptr);
  EXPECT_TRUE(host().get(topic, "Release").boolean());
  EXPECT_EQ(call(topic, "DDEStringZKR", "Len as integer").integer(), 5);
  EXPECT_EQ(textOf(topic), "Topic");
  Owned block(call(topic, "DDEStringZKR", "Mem as memoryblock"));
  ASSERT_TRUE(block);
  // The block holds exactly the five characters. A terminating zero would make it six bytes and
  // fail the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(host().blockData(block)), host().blockSize(block)), "Topic");

  // The Unicode form takes the string's bytes as UTF-16.
  Owned wide(host().string(std::string("W\0i\0d\0e\0", 8), refhost::kEncodingUTF16));
  Owned w(dde(kNewStringUnicode, {wide.get()}));
  ASSERT_NE(hszOf(w), nullptr);
  EXPECT_EQ(textOf(w), "Wide");

  // Closing frees the owned handle once; the destructor finds nothing left.
  HSZ h = hszOf(topic);
  call(topic, "DDEStringZKR", kClose);
  EXPECT_EQ(hszOf(topic), nullptr);
  EXPECT_EQ(DdeQueryStringA(dde.instance(), h, nullptr, 0, CP_WINANSI), 0u);

  // A string that gave up ownership keeps its handle after Close.
  Owned kept = dde.string("Kept");
  host().set(kept, "Release", false);
  HSZ k = hszOf(kept);
  call(kept, "DDEStringZKR", kClose);
  EXPECT_EQ(hszOf(kept), k);
  EXPECT_EQ(DdeQueryStringA(dde.instance(), k, nullptr, 0, CP_WINANSI), 4u);
  // With Release off, the object no longer frees the handle, so the test has to.
  DdeFreeStringHandle(dde.instance(), k);
}

TEST_F(DDE, BinaryDataHoldsExactlyTheRangeAskedForAndNeverReadsPastItsSource) {
  Dde dde;
  ASSERT_TRUE(dde(kInitClient).boolean());
  Owned name = dde.string("Item");
  Owned abc = dde.data(name, "abc");
  ASSERT_TRUE(abc);
  EXPECT_TRUE(host().get(abc, "Release").boolean());
  // Str and Size may report more than was stored, so only the first three bytes and a lower bound
  // are checked here. The DdeGetData call below settles the exact length.
  EXPECT_EQ(taken(call(abc, "DDEBinaryDataZKR", "Str as string")).substr(0, 3), "abc");
  EXPECT_GE(call(abc, "DDEBinaryDataZKR", "Size as integer").integer(), 3);
  BYTE  copy[8];
  // The filler shows which bytes were written: the fourth must still be 0xBD after three bytes are
  // copied.
  std::memset(copy, 0xBD, sizeof copy);
  EXPECT_EQ(DdeGetData(handleOf(abc), copy, sizeof copy, 0), 3u) << "exactly the three bytes, no terminating zero";
  EXPECT_EQ(std::memcmp(copy, "abc\xBD", 4), 0);
  // One reference is the test's own and the other is held by the data object. Close gives the
  // second one back, so the count is 1 further down.
  EXPECT_EQ(host().refs(name), 2) << "the data keeps its item name";
  EXPECT_EQ(Owned(dde(kNewData2, {name.get(), nullptr})).get(), nullptr);

  // Each row is tried on a string and on a memory block with the same six bytes. A null want means
  // that no object may come back. Offset 6 with length 0 is still valid, since 6 + 0 does not pass
  // the end, while 4 + 3 = 7 does. In the last row 2 + 0x7FFFFFFF is 0x80000001, negative as a
  // signed 32-bit number, so a bound check that simply adds the two would let it through.
  static const struct { const char* name; int offset, length; const char* want; } kRanges[] = {
    { "the whole string", 0, 6, "abcdef" },
    { "a middle part", 2, 3, "cde" },
    { "the last byte", 5, 1, "f" },
    { "nothing at the end", 6, 0, "" },
    { "one byte past the end", 4, 3, nullptr },
    { "an offset past the end", 7, 0, nullptr },
    { "a negative offset", -1, 2, nullptr },
    { "a negative length", 0, -1, nullptr },
    { "a length that wraps", 2, 0x7FFFFFFF, nullptr },
  };
  Owned text(host().string("abcdef", refhost::kEncodingLatin1));
  Owned block(host().memoryBlock(6));
  std::memcpy(host().blockData(block), "abcdef", 6);
  for (const auto& r : kRanges) {
    SCOPED_TRACE(r.name);
    Owned s(dde(kNewData4, {nullptr, text.get(), r.offset, r.length}));
    Owned m(dde(kNewDataBlock, {nullptr, block.get(), r.offset, r.length, 8}));
    if (!r.want) {
      EXPECT_FALSE(s);
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(s);
    ASSERT_TRUE(m);
    BYTE got[8] = {};
    EXPECT_EQ(DdeGetData(handleOf(s), got, sizeof got, 0), strlen(r.want));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), strlen(r.want)), r.want);
    EXPECT_EQ(DdeGetData(handleOf(m), got, sizeof got, 0), strlen(r.want));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), strlen(r.want)), r.want);
  }

  // Closing frees the owned handle (DDEML's data is global memory); a second Close finds nothing.
  HGLOBAL memory = reinterpret_cast<HGLOBAL>(handleOf(abc));
  ASSERT_NE(GlobalSize(memory), 0u);
  call(abc, "DDEBinaryDataZKR", kClose);
  EXPECT_EQ(handleOf(abc), nullptr);
  EXPECT_EQ(GlobalSize(memory), 0u);
  EXPECT_EQ(host().refs(name), 1);
  call(abc, "DDEBinaryDataZKR", kClose);
  EXPECT_EQ(Owned(call(abc, "DDEBinaryDataZKR", "Mem as Memoryblock")).get(), nullptr);
  EXPECT_EQ(call(abc, "DDEBinaryDataZKR", "Size as integer").integer(), 0);
}

TEST_F(DDE, FailedCreationsLeaveNothingBehind) {
  Dde dde;
  ASSERT_TRUE(dde(kInitClient).boolean());
  Owned name = dde.string("Item");
  Owned text(host().string("abc", refhost::kEncodingLatin1));
  Owned block(host().memoryBlock(3));
  // Any of these creations may come back empty, so the objects are used only if they exist. Str
  // and Mem are called as well because they create host objects of their own.
  forEachCreationFailure([&] {
    Owned s(dde(kNewString, {text.get()}));
    Owned u(dde(kNewStringUnicode, {text.get()}));
    Owned d(dde(kNewData4, {name.get(), text.get(), 0, 3}));
    Owned m(dde(kNewDataBlock, {name.get(), block.get(), 1, 2, 1}));
    if (s) {
      Owned t(call(s, "DDEStringZKR", "Str as string"));
      Owned b(call(s, "DDEStringZKR", "Mem as memoryblock"));
    }
    if (d) {
      Owned t(call(d, "DDEBinaryDataZKR", "Str as string"));
      Owned b(call(d, "DDEBinaryDataZKR", "Mem as Memoryblock"));
    }
  });
  // Data that could not be completed must also have let go of its item name, otherwise the count
  // would stay above the test's own reference.
  EXPECT_EQ(host().refs(name), 1);
}

TEST_F(DDE, MemoryBlockDataKeepsItsFormat) {
  Dde dde;
  ASSERT_TRUE(dde(kInitClient).boolean());
  Owned block(host().memoryBlock(4));
  std::memcpy(host().blockData(block), "\x01\x02\x03\x04", 4);
  Owned d(dde(kNewDataBlock, {nullptr, block.get(), 0, 4, 8}));
  ASSERT_TRUE(d);
  // DDEML keeps the clipboard format in the first word of the handle's memory.
  HGLOBAL g = reinterpret_cast<HGLOBAL>(handleOf(d));
  WORD*   w = static_cast<WORD*>(GlobalLock(g));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 8);
  GlobalUnlock(g);
  Owned mem(call(d, "DDEBinaryDataZKR", "Mem as Memoryblock"));
  ASSERT_TRUE(mem);
  // The block may be larger than the four bytes put in, so only its beginning is compared.
  ASSERT_GE(host().blockSize(mem), 4);
  EXPECT_EQ(std::memcmp(host().blockData(mem), "\x01\x02\x03\x04", 4), 0);
}

TEST_F(DDE, PairListsCountAppendAndLendTheirItems) {
  Owned list(host().newInstance("DDEStringPairListZKR"));
  const char* L = "DDEStringPairListZKR";
  // Appending nil is ignored: it adds no empty entry, and the count stays 0.
  call(list, L, "Append(item as DDEStringPairZKR)", {nullptr});
  EXPECT_EQ(call(list, L, "Count as integer").integer(), 0);
  Owned a(host().newInstance("DDEStringPairZKR")), b(host().newInstance("DDEStringPairZKR"));
  call(list, L, "Append(item as DDEStringPairZKR)", {a.get()});
  call(list, L, "Append(item as DDEStringPairZKR)", {b.get()});
  EXPECT_EQ(call(list, L, "Count as integer").integer(), 2);
  EXPECT_EQ(host().refs(a), 2);
  // Indexes start at 0. With two items, -1 and 2 both lie outside and give nil.
  const struct { int index; Object want; } kItems[] = {{-1, nullptr}, {0, a.get()}, {1, b.get()}, {2, nullptr}};
  for (const auto& k : kItems) {
    Owned got(call(list, L, "Item(index as integer) as DDEStringPairZKR", {k.index}));
    EXPECT_EQ(got.get(), k.want) << k.index;
    if (k.want) {
      // Three references: the test's, the list's and the one Item handed out. The last is released
      // with got at the end of each round, and Close then drops the list's, leaving 1.
      EXPECT_EQ(host().refs(k.want), 3);
    }
  }
  call(list, L, kClose);
  EXPECT_EQ(call(list, L, "Count as integer").integer(), 0);
  EXPECT_EQ(host().refs(a), 1);
  EXPECT_EQ(host().refs(b), 1);
}

TEST_F(DDE, TransactionsWithoutAConversationSendNothing) {
  Dde dde;
  // 0x20B0 is the request type and 0x4050 the execute type. Neither an instance nor a conversation
  // exists yet, and the calls must come back empty or false without one.
  Owned none(dde(kTransact2, {0x20B0, nullptr}));
  EXPECT_FALSE(none);
  EXPECT_FALSE(dde(kTransactBool2, {0x4050, nullptr}).boolean());
  EXPECT_FALSE(dde(kConnectTo, {nullptr, nullptr}).boolean()) << "not initialised";
  EXPECT_FALSE(dde(kRegisterService, {nullptr}).boolean());
  ASSERT_TRUE(dde(kInitClient).boolean());
  Owned nobody = dde.string("NobodyServesThis");
  Owned topic = dde.string("Topic");
  EXPECT_FALSE(dde(kConnectTo, {nobody.get(), topic.get()}).boolean());
  // The first read returns the code and clears it, so the two reads cannot change places and no
  // other read may come before them.
  EXPECT_NE(host().get(dde.self, "LastError").integer(), 0);
  EXPECT_EQ(host().get(dde.self, "LastError").integer(), 0) << "reading the error resets it";
}

// The plug-in as server for a plain client in this process: each event once, with its arguments.
TEST_F(DDE, ServerAnswersAPlainClientWithOneEventPerTransaction) {
  Dde server;
  gServer = &server;
  server.on(kEvConnect, reinterpret_cast<void*>(&onConnect));
  server.on(kEvConfirmConnect, reinterpret_cast<void*>(&onConfirmConnect));
  server.on(kEvRequest, reinterpret_cast<void*>(&onRequest));
  server.on(kEvExecute, reinterpret_cast<void*>(&onExecute));
  server.on(kEvPoke, reinterpret_cast<void*>(&onPoke));
  server.on(kEvDisconnect, reinterpret_cast<void*>(&onDisconnect));
  server.on(kEvAdviceStart, reinterpret_cast<void*>(&onAdviceStart));
  server.on(kEvAdviceRequest, reinterpret_cast<void*>(&onAdviceRequest));
  server.on(kEvAdviceStop, reinterpret_cast<void*>(&onAdviceStop));
  // The handlers are in place before the instance starts, so no event can be lost. The service
  // string has to come after it, because a string made earlier has no handle to register.
  ASSERT_TRUE(server(kInitServer).boolean());
  Owned service = server.string("PlugSvc");
  ASSERT_TRUE(server(kRegisterService, {service.get()}).boolean());
  // Lets messages caused by the registration run out and clears the log, so the comparisons below
  // start from an empty one.
  pumpFor(50);
  events().clear();
  {
    PlainClient client;
    ASSERT_TRUE(client.connect("PlugSvc", "Topic"));
    pumpFor(50);
    EXPECT_EQ(events(), (Log{"Connect Topic PlugSvc 0 unicode 0 ansi 1", "ConfirmConnect Topic PlugSvc 0 nil"}));
    events().clear();

    // The global outlives a test, so an old handle is cleared first and the wait below can only be
    // ended by this command.
    gExecuted = nullptr;
    EXPECT_EQ(client.transact(XTYP_REQUEST, "Item"), "plug-in answers Item");
    ASSERT_TRUE(gLastReply);
    EXPECT_EQ(handleOf(gLastReply), nullptr) << "the handle went to DDEML, which frees it";
    // Released so that the later check sees the AdviceRequest reply and not this one again.
    gLastReply.reset();
    EXPECT_EQ(client.transact(XTYP_EXECUTE, nullptr, "[run]"), "ok");
    ASSERT_TRUE(pumpUntil([] { return gExecuted != nullptr; }));
    EXPECT_EQ(GlobalSize(gExecuted), 0u) << "the command's data is freed once answered";
    EXPECT_EQ(client.transact(XTYP_POKE, "Item", "poked"), "ok");
    EXPECT_EQ(events(), (Log{"Request Topic Item 1", "Execute Topic [run]", "Poke Topic Item poked"}));
    events().clear();

    EXPECT_EQ(client.transact(XTYP_ADVSTART, "Clock"), "ok");
    // DDEML may answer the client before the server has seen the link; the events come in order.
    pumpUntil([] { return !events().empty(); });
    Owned topic = server.string("Topic"), item = server.string("Clock");
    // DdePostAdvise makes DDEML ask the server for the item's data on behalf of its links, which
    // arrives as AdviceRequest. The final 0 in the expected entry is the count of requests still
    // to come.
    ASSERT_TRUE(DdePostAdvise(server.instance(), hszOf(topic), hszOf(item)));
    pumpUntil([] { return events().size() >= 2; });
    EXPECT_EQ(handleOf(gLastReply), nullptr) << "the handle went to DDEML, which frees it";
    EXPECT_EQ(client.transact(XTYP_ADVSTOP, "Clock"), "ok");
    EXPECT_EQ(events(), (Log{"AdviceStart Topic Clock 1", "AdviceRequest Topic Clock 1 0", "AdviceStop Topic Clock 1"}));
    events().clear();
  }
  pumpUntil([] { return !events().empty(); }, 1000);
  EXPECT_EQ(events(), Log{"Disconnect 0"});
  EXPECT_TRUE(server(kUnRegisterService, {service.get()}).boolean());
}

// The data handles the plug-in gives back to DDEML, seen at its import of DdeFreeDataHandle.
std::vector<HDDEDATA> gFreedData;
void* gRealFreeData = nullptr;
// Notes the handle and passes the call on, so the memory is really freed and the plug-in gets the
// genuine result.
BOOL WINAPI recordFreeData(HDDEDATA h) {
  gFreedData.push_back(h);
  return reinterpret_cast<BOOL(WINAPI*)(HDDEDATA)>(gRealFreeData)(h);
}

TEST_F(DDE, UnansweredEventsGiveTheDefaults) {
  Dde server;
  gServer = &server;
  server.on(kEvConnect, reinterpret_cast<void*>(&onConnect));
  server.on(kEvRequest, reinterpret_cast<void*>(&onRequestNil));
  ASSERT_TRUE(server(kInitServer).boolean());
  Owned service = server.string("PlugQuiet");
  ASSERT_TRUE(server(kRegisterService, {service.get()}).boolean());
  PlainClient client;
  ASSERT_TRUE(client.connect("PlugQuiet", "Topic"));
  EXPECT_EQ(client.transact(XTYP_REQUEST, "Item"), "failed") << "a nil answer sends no data";
  gFreedData.clear();
  // The import is redirected just for the execute, so the one recorded handle can only come from
  // that transaction. It is restored before the next transaction and before the count is checked.
  gRealFreeData = casemont_testing::patchImport("user32.dll", "DdeFreeDataHandle", reinterpret_cast<void*>(&recordFreeData));
  ASSERT_NE(gRealFreeData, nullptr);
  EXPECT_EQ(client.transact(XTYP_EXECUTE, nullptr, "[run]"), "failed") << "no Execute event: not processed";
  casemont_testing::patchImport("user32.dll", "DdeFreeDataHandle", gRealFreeData);
  EXPECT_EQ(gFreedData.size(), 1u) << "the command's data is freed though no event took it";
  EXPECT_EQ(client.transact(XTYP_ADVSTART, "Item"), "failed");
  // No ConfirmConnect, Execute or AdviceStart entry appears, since no handler was set for those
  // events.
  EXPECT_EQ(events(), (Log{"Connect Topic PlugQuiet 0 unicode 0 ansi 1", "Request nil"}));
}

// A conversation of an instance with itself: DDEML tells the server that its partner is itself.
TEST_F(DDE, AConversationWithItselfIsMyself) {
  // One instance plays both sides: InitServer also lets it connect as a client. The logged 1 after
  // the service name is the myself argument, which is 0 for a PlainClient.
  Dde dde;
  dde.on(kEvConnect, reinterpret_cast<void*>(&onConnect));
  dde.on(kEvConfirmConnect, reinterpret_cast<void*>(&onConfirmConnect));
  ASSERT_TRUE(dde(kInitServer).boolean());
  Owned service = dde.string("PlugSelf"), topic = dde.string("Topic");
  ASSERT_TRUE(dde(kRegisterService, {service.get()}).boolean());
  pumpFor(50);
  events().clear();
  ASSERT_TRUE(dde(kConnectTo, {service.get(), topic.get()}).boolean());
  pumpUntil([] { return events().size() >= 2; }, 2000);
  // The instance's context names no code page; the server is told the ANSI one.
  EXPECT_EQ(events(), (Log{"Connect Topic PlugSelf 1 unicode 0 ansi 1", "ConfirmConnect Topic PlugSelf 1 nil"}));
  dde(kClose);
}

TEST_F(DDE, ARefusedConnectionAndALaterInstanceTakingTheEvents) {
  Dde first;
  first.on(kEvConnect, reinterpret_cast<void*>(&onRefuseConnect));
  ASSERT_TRUE(first(kInitServer).boolean());
  Owned service = first.string("PlugFirst");
  ASSERT_TRUE(first(kRegisterService, {service.get()}).boolean());
  {
    PlainClient client;
    EXPECT_FALSE(client.connect("PlugFirst", "Topic"));
    EXPECT_EQ(events(), Log{"Connect refused"});
  }
  events().clear();
  {
    // Held by pointer within a block of its own, so that the second instance is gone before the
    // last connection attempt.
    auto second = std::make_unique<Dde>();
    second->on(kEvConnect, reinterpret_cast<void*>(&onConnect));
    // The instance initialised last receives the callbacks, even for a service that another one
    // registered.
    ASSERT_TRUE((*second)(kInitServer).boolean());
    {
      PlainClient client;
      EXPECT_TRUE(client.connect("PlugFirst", "Topic")) << "the first's service, the second's events";
    }
    pumpFor(50);
    EXPECT_EQ(events(), Log{"Connect Topic PlugFirst 0 unicode 0 ansi 1"});
    events().clear();
  }
  // The second is gone: nobody receives the callbacks, which answer 0.
  PlainClient client;
  // The first instance does not get the callbacks back. Its handler would also refuse, so the
  // empty log is what tells the cases apart: it has no "Connect refused" entry.
  EXPECT_FALSE(client.connect("PlugFirst", "Topic"));
  EXPECT_TRUE(events().empty());
}

Object gPairs[2];
extern "C" Object onWildConnect(Object, Object topic, Object service, uint32_t, Object) {
  events().push_back("WildConnect " + textOf(topic) + " " + textOf(service));
  Object list = host().newInstance("DDEStringPairListZKR");
  const char* names[2][2] = {{"PlugWild", "First"}, {"PlugWild", "Second"}};
  for (int i = 0; i < 2; ++i) {
    Owned pair(host().newInstance("DDEStringPairZKR"));
    Owned s = gServer->string(names[i][0]), t = gServer->string(names[i][1]);
    host().set(pair, "Service", s.get());
    host().set(pair, "Topic", t.get());
    // Append takes its own reference, so the pair outlives the local Owned, which is released at
    // the end of each round.
    call(list, "DDEStringPairListZKR", "Append(item as DDEStringPairZKR)", {pair.get()});
    gPairs[i] = pair.get();
  }
  return list;  // the only reference to the list, its pairs and their strings passes to the plug-in
}

TEST_F(DDE, AWildConnectionGetsEveryPairOfTheAnswer) {
  Dde server;
  gServer = &server;
  server.on(kEvWildConnect, reinterpret_cast<void*>(&onWildConnect));
  server.on(kEvConfirmConnect, reinterpret_cast<void*>(&onConfirmConnect));
  ASSERT_TRUE(server(kInitServer).boolean());
  Owned service = server.string("PlugWild");
  ASSERT_TRUE(server(kRegisterService, {service.get()}).boolean());
  // A connection that names no topic takes the first pair of the answer.
  PlainClient client;
  HSZ   svc = client.hsz("PlugWild");
  // A null topic makes this a wild connection, so the plug-in raises WildConnect instead of
  // Connect and the topic is logged as "nil".
  HCONV c = DdeConnect(client.instance, svc, nullptr, nullptr);
  DdeFreeStringHandle(client.instance, svc);
  ASSERT_NE(c, nullptr);
  Log topics;
  CONVINFO info = {};
  info.cb = sizeof info;
  // DDEML is asked which topic the conversation ended up with. QID_SYNC selects the information on
  // the conversation itself, not on an asynchronous transaction.
  ASSERT_TRUE(DdeQueryConvInfo(c, QID_SYNC, &info));
  char name[32] = {};
  DdeQueryStringA(client.instance, info.hszTopic, name, sizeof name, CP_WINANSI);
  topics.push_back(name);
  // This conversation was opened without PlainClient::connect, so the client's destructor knows
  // nothing of it and it has to be ended here.
  DdeDisconnect(c);
  EXPECT_EQ(topics, Log{"First"});
  // The server side confirms a conversation for every pair it answered with.
  EXPECT_EQ(events(), (Log{"WildConnect nil PlugWild", "ConfirmConnect First PlugWild 0 nil",
                           "ConfirmConnect Second PlugWild 0 nil"}));
}

// The plug-in as client of a plain server in this process.
TEST_F(DDE, ClientTalksToAPlainServer) {
  // Declared before the plug-in client and therefore destroyed after it: the server is still there
  // when the client goes away.
  PlainServer plain("PlainSvc");
  Dde client;
  client.on(kEvRegister, reinterpret_cast<void*>(&onRegister));
  client.on(kEvDisconnect, reinterpret_cast<void*>(&onDisconnect));
  ASSERT_TRUE(client(kInitClient).boolean());
  Owned svc = client.string("PlainSvc"), topic = client.string("Topic"), item = client.string("Item");
  ASSERT_TRUE(client(kConnectTo, {svc.get(), topic.get()}).boolean());

  Owned reply(client(kTransact2, {XTYP_REQUEST, item.get()}));
  // The plug-in does not dispatch the stray acknowledgement itself, so each request made through
  // it needs this before the next transaction.
  settle();
  ASSERT_TRUE(reply);
  EXPECT_EQ(dataOf(reply), "plain answers");
  // The answer is the client's to free: its object owns it.
  EXPECT_TRUE(host().get(reply, "Release").boolean());
  HGLOBAL answer = reinterpret_cast<HGLOBAL>(handleOf(reply));
  call(reply, "DDEBinaryDataZKR", kClose);
  EXPECT_EQ(GlobalSize(answer), 0u);
  // The temporary string lives until the end of the full expression, so its handle stays valid
  // throughout the transaction.
  EXPECT_EQ(Owned(client(kTransact2, {XTYP_REQUEST, Owned(client.string("Empty")).get()})).get(), nullptr)
      << "a request answered with no data";
  settle();

  Owned cmd = client.data(nullptr, "[go]");
  Owned none(client(kTransact3, {XTYP_EXECUTE, nullptr, cmd.get()}));
  EXPECT_FALSE(none) << "an execute that succeeds answers 1, which is no data";
  Owned cmd2 = client.data(nullptr, "[go]");
  EXPECT_TRUE(client(kTransactBool3, {XTYP_EXECUTE, nullptr, cmd2.get()}).boolean());
  Owned poke = client.data(item, "pk");
  // The last argument is the data type, and the server must receive it unchanged: the expected
  // entry ends in 7.
  Owned pokeResult(client(kTransact4, {XTYP_POKE, item.get(), poke.get(), 7}));
  EXPECT_FALSE(pokeResult);
  EXPECT_EQ(plain.got, (Log{"request Item 1", "request Empty 1", "execute  [go] 0", "execute  [go] 0",
                            "poke Item pk 7"}));
  client(kClose);
  EXPECT_EQ(client.instance(), 0u);
  // Close resets the instance, and a transaction after it answers false instead of using the old
  // conversation.
  EXPECT_FALSE(client(kTransactBool2, {XTYP_REQUEST, item.get()}).boolean());
}

TEST_F(DDE, AClientHearsOfServicesRegisteredAfterIt) {
  Dde client;
  client.on(kEvRegister, reinterpret_cast<void*>(&onRegister));
  client.on(kEvUnRegister, reinterpret_cast<void*>(&onUnRegister));
  ASSERT_TRUE(client(kInitClient).boolean());
  { PlainServer plain("PlainLate"); pumpFor(100); }
  pumpFor(100);
  // Wine names no service when one is unregistered.
  EXPECT_EQ(events(), (Log{"Register PlainLate", "UnRegister nil"}));
}

// Across processes: a plain DDEML program as server, then as client.
struct Peer {
  PROCESS_INFORMATION pi = {};
  bool start(const std::string& args) {
    // The path is quoted because the folder may contain spaces. The command line is a local,
    // writable string since CreateProcess may modify the buffer it is given.
    std::string cmd = "\"" + programFolder() + "dde_peer.exe\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
  }
  // Pumps this thread's messages while the peer runs; its exit code, or -1 on time-out.
  int wait(DWORD ms = 20000) {
    bool ended = pumpUntil([this] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, ms);
    if (!ended) TerminateProcess(pi.hProcess, 1);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return ended ? static_cast<int>(code) : -1;
  }
  // Also covers a test that stops early at a failed assertion: a peer still running is ended and
  // both handles are closed. If the process never started, there is nothing to do.
  ~Peer() {
    if (pi.hProcess) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  }
};

TEST_F(DDE, ClientTalksToAServerInAnotherProcess) {
  Peer peer;
  ASSERT_TRUE(peer.start("server PeerSvc"));
  Dde client;
  ASSERT_TRUE(client(kInitClient).boolean());
  Owned svc = client.string("PeerSvc"), topic = client.string("Topic"), item = client.string("Item");
  // The peer registers its service some time after it starts, so connecting is tried repeatedly,
  // for up to 20 seconds, until it succeeds.
  bool connected = pumpUntil([&] { return client(kConnectTo, {svc.get(), topic.get()}).boolean(); }, 20000);
  ASSERT_TRUE(connected);
  Owned reply(client(kTransact2, {XTYP_REQUEST, item.get()}));
  settleAcross();
  EXPECT_EQ(dataOf(reply), "peer answers Item");
  Owned poke = client.data(item, "pk");
  EXPECT_TRUE(client(kTransactBool3, {XTYP_POKE, item.get(), poke.get()}).boolean());
  Owned quit = client.data(nullptr, "quit");
  EXPECT_TRUE(client(kTransactBool3, {XTYP_EXECUTE, nullptr, quit.get()}).boolean());
  client(kClose);
  // The "quit" command went out before Close. An exit code of 0 means the peer ended by itself,
  // while a peer that had to be stopped gives -1.
  EXPECT_EQ(peer.wait(), 0);
}

TEST_F(DDE, ServerAnswersAClientInAnotherProcess) {
  Dde server;
  gServer = &server;
  server.on(kEvConnect, reinterpret_cast<void*>(&onConnect));
  server.on(kEvRequest, reinterpret_cast<void*>(&onRequest));
  server.on(kEvExecute, reinterpret_cast<void*>(&onExecute));
  server.on(kEvPoke, reinterpret_cast<void*>(&onPoke));
  server.on(kEvDisconnect, reinterpret_cast<void*>(&onDisconnect));
  ASSERT_TRUE(server(kInitServer).boolean());
  Owned service = server.string("PlugPeer");
  ASSERT_TRUE(server(kRegisterService, {service.get()}).boolean());
  Peer peer;
  ASSERT_TRUE(peer.start("client PlugPeer"));
  // The service is registered before the peer starts, so the peer finds it on its first attempt. A
  // partial result tells which step failed: 7, for example, would mean that everything but the
  // poke worked.
  EXPECT_EQ(peer.wait(), 15) << "bits: 1 connected, 2 request, 4 execute, 8 poke";
  // The peer's disconnect may still be in the queue when its process has already ended, so the
  // fifth event is waited for separately.
  pumpUntil([] { return events().size() >= 5; }, 2000);
  EXPECT_EQ(events(), (Log{"Connect Topic PlugPeer 0 unicode 0 ansi 1", "Request Topic Item 1", "Execute Topic [run]",
                           "Poke Topic Item poked", "Disconnect 0"}));
  ASSERT_TRUE(gLastReply);
  EXPECT_EQ(handleOf(gLastReply), nullptr);
}

}  // namespace
