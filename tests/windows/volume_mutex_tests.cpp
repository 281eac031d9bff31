// Volume information from real volume queries, and named mutexes shared with a second process.
#include <cstring>
#include "host/resources.h"
#include "tests/windows/casemont.h"

using namespace casemont_testing;

namespace {

// The class name is also the name of its two initialising methods, one without parameters and one
// taking a path. Creating an instance does not query anything; the tests call one of these methods
// afterwards.
constexpr const char* kVolume = "WindowsVolumeInformationZKR";
constexpr const char* kMutex = "WindowsMutexZKR";

class VolumeInformation : public FreshCasemontTest {
 protected:
  Owned volume() { return Owned(host().newInstance(kVolume)); }
  // Nil becomes "(nil)", which keeps it apart from an empty string in comparisons. The reference
  // from get is released when s goes out of scope.
  std::string text(Object v, const char* property) {
    Owned s(host().get(v, property));
    return s ? host().text(s) : "(nil)";
  }
  bool flag(Object v, const char* property) { return host().get(v, property).boolean(); }
};

struct SystemVolume {
  bool ok;
  std::string name, fileSystem;
  DWORD serial = 0, maxLength = 0, flags = 0;
};
// Asks Windows the same question directly, giving the expected values. Empty names are turned into
// "(nil)" because the class answers nil for them, so both sides compare as equal text.
SystemVolume askSystem(const char* root) {
  char name[260] = {}, fs[260] = {};
  SystemVolume v;
  v.ok = GetVolumeInformationA(root, name, sizeof name, &v.serial, &v.maxLength, &v.flags, fs, sizeof fs) != 0;
  v.name = *name ? name : "(nil)";
  v.fileSystem = *fs ? fs : "(nil)";
  return v;
}

TEST_F(VolumeInformation, DriveCAsTheSystemReportsIt) {
  SystemVolume want = askSystem("C:\\");
  ASSERT_TRUE(want.ok);
  // Two ways to the same drive: without a path the class chooses C by itself, and with a path it
  // uses the given string. All values except Path must agree.
  Owned plain = volume();
  host().call(kVolume, "WindowsVolumeInformationZKR", plain);
  Owned given = volume();
  Owned root(host().string("C:\\"));
  host().call(kVolume, "WindowsVolumeInformationZKR(path as string)", given, {root.get()});
  // One reference is the test's, the other is held by the Path property.
  EXPECT_EQ(host().refs(root), 2) << "Path keeps the given string";
  for (Object v : {plain.get(), given.get()}) {
    EXPECT_TRUE(flag(v, "Valid"));
    EXPECT_EQ(text(v, "Name"), want.name);
    EXPECT_EQ(text(v, "FileSystemName"), want.fileSystem);
    EXPECT_EQ(host().get(v, "Serial").word, want.serial);
    EXPECT_EQ(host().get(v, "MaxNameLength").word, want.maxLength);
    EXPECT_EQ(flag(v, "CaseIsPreserved"), (want.flags & FILE_CASE_PRESERVED_NAMES) != 0);
    EXPECT_EQ(flag(v, "SupportsUnicodeFilenames"), (want.flags & FILE_UNICODE_ON_DISK) != 0);
  }
  // The path chosen by the class has no backslash, although the values it reports are those of the
  // root directory "C:\\".
  EXPECT_EQ(text(plain, "Path"), "C:");
  Owned path(host().get(plain, "Path"));
  EXPECT_EQ(host().encoding(path), refhost::kEncodingASCII);
  Owned kept(host().get(given, "Path"));
  // Compares the objects, not the text: Path gives back the very string it was given.
  EXPECT_EQ(kept.get(), root.get());
}

TEST_F(VolumeInformation, NilMissingAndUnreadyVolumes) {
  Owned nilPath = volume();
  // A nil path does not fall back to drive C as the method without parameters does; the instance
  // is simply not valid.
  host().call(kVolume, "WindowsVolumeInformationZKR(path as string)", nilPath, {nullptr});
  EXPECT_FALSE(flag(nilPath, "Valid"));
  EXPECT_EQ(text(nilPath, "Path"), "(nil)");

  // A drive letter the prefix does not map, and a path that names no root directory.
  DWORD drives = GetLogicalDrives();
  // GetLogicalDrives has one bit per letter with A at bit 0, so Z is tested as 1 << 25. The search
  // goes down from Z to the first letter whose bit is clear, and stops at D if all of them are in
  // use.
  char letter = 'Z';
  while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
  // Reaching D means no unused letter was found, and the test cannot go on without one.
  ASSERT_GT(letter, 'D');
  std::string missing = std::string(1, letter) + ":\\";
  for (const std::string& p : {missing, std::string("C:\\windows\\no such folder\\")}) {
    SCOPED_TRACE(p);
    Owned v = volume();
    Owned s(host().string(p));
    host().call(kVolume, "WindowsVolumeInformationZKR(path as string)", v, {s.get()});
    EXPECT_FALSE(flag(v, "Valid"));
    // The path stays readable after a failed query, while the name is nil and the serial number
    // zero.
    EXPECT_EQ(text(v, "Path"), p);
    EXPECT_EQ(text(v, "Name"), "(nil)");
    EXPECT_EQ(host().get(v, "Serial").word, 0u);
  }
}

// Every flag bit against its property, and empty texts, through a made-up volume answer.
DWORD gFlags = 0;
// Together with gFlags these are the answer the fake gives, so a test sets them before it calls
// the class.
const char* gLabel = "";
const char* gFileSystem = "";
// Ignores the path it is asked about, so every query succeeds with the same serial number and
// length. The copies respect the caller's buffer sizes and end in a zero.
BOOL WINAPI fakeVolume(LPCSTR, LPSTR name, DWORD nameSize, LPDWORD serial, LPDWORD maxLength, LPDWORD flags,
                       LPSTR fs, DWORD fsSize) {
  lstrcpynA(name, gLabel, nameSize);
  lstrcpynA(fs, gFileSystem, fsSize);
  *serial = 0xCAFEF00D;
  *maxLength = 77;
  *flags = gFlags;
  return TRUE;
}

TEST_F(VolumeInformation, EachFlagBitItsProperty) {
  // Fails the test at once if the import is not found, since the real drive would then answer and
  // the checks below would mean nothing.
  ASSERT_NE(patchImport("kernel32.dll", "GetVolumeInformationA", reinterpret_cast<void*>(fakeVolume)), nullptr);
  // The bits are those Windows defines for the file system flags; 0x2 and 0x4, for instance, are
  // the ones compared by name in the drive C test.
  const struct { DWORD bit; const char* property; } kBits[] = {
    { 0x1, "CaseSensitive" },          { 0x2, "CaseIsPreserved" },        { 0x4, "SupportsUnicodeFilenames" },
    { 0x10, "SupportsFileCompression" }, { 0x8000, "IsCompressedVolume" }, { 0x20000, "SupportsFileEncryption" },
  };
  for (const auto& b : kBits) {
    SCOPED_TRACE(b.property);
    gFlags = b.bit;
    gLabel = "";
    gFileSystem = "";
    Owned v = volume();
    host().call(kVolume, "WindowsVolumeInformationZKR", v);
    EXPECT_TRUE(flag(v, "Valid"));
    // With a single bit set, exactly one property may be true. This catches two properties whose
    // bits are swapped, which the run with all bits set could not.
    for (const auto& other : kBits) EXPECT_EQ(flag(v, other.property), other.bit == b.bit) << other.property;
    EXPECT_EQ(text(v, "Name"), "(nil)") << "no label gives nil";
    EXPECT_EQ(text(v, "FileSystemName"), "(nil)");
    // The top bit is set, so the value is compared as an unsigned word.
    EXPECT_EQ(host().get(v, "Serial").word, 0xCAFEF00Du);
    EXPECT_EQ(host().get(v, "MaxNameLength").integer(), 77);
  }
  gFlags = 0xFFFFFFFF;
  gLabel = "LABEL";
  gFileSystem = "FAKEFS";
  Owned all = volume();
  host().call(kVolume, "WindowsVolumeInformationZKR", all);
  for (const auto& b : kBits) EXPECT_TRUE(flag(all, b.property)) << b.property;
  EXPECT_EQ(text(all, "Name"), "LABEL");
  Owned name(host().get(all, "Name"));
  // Text that came from the system carries no encoding, unlike the default path, which is marked
  // as ASCII.
  EXPECT_EQ(host().encoding(name), refhost::kEncodingNone);
  // Asked again, the earlier strings are let go (the host counts them at the end).
  Owned root(host().string("D:\\"));
  // Initialising a used instance again has to replace what it holds. The fake gives the same
  // answer for any path, so Path is the value that changes.
  host().call(kVolume, "WindowsVolumeInformationZKR(path as string)", all, {root.get()});
  EXPECT_EQ(text(all, "Path"), "D:\\");
  host().call(kVolume, "Close", all);
  // A second Close finds nothing left to release. If it released the path again, the count checked
  // below would be wrong.
  host().call(kVolume, "Close", all);
  EXPECT_EQ(text(all, "Name"), "(nil)");
  EXPECT_EQ(host().refs(root), 1);
}

TEST_F(VolumeInformation, FailedCreationsLeakNothing) {
  forEachCreationFailure([&] {
    Owned v = volume();
    // Creating the instance can itself be what fails, and then there is nothing to call the method
    // on.
    if (v) host().call(kVolume, "WindowsVolumeInformationZKR", v);
  });
}

// --- mutexes ---

std::string peerPath() {
  // The helper program is expected in the same folder as the test program. The + 1 keeps the
  // backslash at the end of the folder's path.
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self, n);
  return dir.substr(0, dir.find_last_of('\\') + 1) + "mutex_peer.exe";
}

// Starts the peer; run() waits for it and gives its exit code.
class Peer {
 public:
  // The path is put in quotes since it may contain spaces. The arguments are not, so a name given
  // to the peer has to be free of spaces.
  explicit Peer(const std::string& args) {
    std::string line = "\"" + peerPath() + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // CreateProcess takes a writable command line, hence the pointer into the string and not
    // c_str().
    started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
  }
  // Waits here as well, so that a peer does not outlast the test that started it. After wait() has
  // seen the process end, its handle stays signalled and this wait returns at once.
  ~Peer() {
    if (started_) {
      WaitForSingleObject(pi_.hProcess, 30000);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
  }
  // The negative values are the test's own: -1 for a peer that did not start and -2 for one still
  // running after 30 seconds. They cannot be taken for the codes 0, 1 and 2 the tests expect.
  int wait() {
    if (!started_) return -1;
    if (WaitForSingleObject(pi_.hProcess, 30000) != WAIT_OBJECT_0) return -2;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION pi_ = {};
  bool started_ = false;
};
// Runs the peer to its end. The tests read 0 from "open" as the mutex existing and 2 as it being
// gone; from "acquire" they read 0 as the mutex obtained and 1 as it being held by someone else.
int peer(const std::string& args) { return Peer(args).wait(); }

// The mutex handle a WindowsMutexZKR let go is the application's: the test, as the
// application, takes it from the host's accounting and closes it.
bool closeAsApplication(HANDLE h) {
  // The accounting is told first, so the handle is no longer counted as the plug-in's when it is
  // closed.
  refhost::resources::handOver(refhost::resources::Kind::Handle, h);
  return CloseHandle(h) != 0;
}

class NamedMutex : public FreshCasemontTest {
 protected:
  // The process number keeps parallel test runs apart and the counter keeps names within one test
  // apart, giving for example "casemont-test-held-1234-1". There are no spaces, so a name stays
  // one argument on the peer's command line.
  std::string unique(const char* what) {
    return std::string("casemont-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++serial_);
  }
  Owned mutex() { return Owned(host().newInstance(kMutex)); }
  void create(Object m, Object name) { host().call(kMutex, "Create(name as string)", m, {name}); }
  void open(Object m, Object name) { host().call(kMutex, "Open(name as string)", m, {name}); }
  // The property is a 32-bit word and is widened through uintptr_t before it becomes a pointer.
  HANDLE handle(Object m) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(host().get(m, "Handle").word)); }
  int lastError(Object m) { return host().get(m, "Lasterror").integer(); }
  bool release(Object m) { return host().get(m, "Release").boolean(); }
  int serial_ = 0;
};

TEST_F(NamedMutex, CreateThenCreateAgainFindsItExisting) {
  std::string n = unique("twice");
  Owned name(host().string(n));
  Owned first = mutex(), second = mutex();
  create(first, name);
  HANDLE a = handle(first);
  EXPECT_NE(a, nullptr);
  EXPECT_TRUE(release(first));
  // Says only that the mutex was new; the exact error value after a successful creation is left
  // open.
  EXPECT_NE(lastError(first), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(host().refs(name), 2) << "Name keeps the string";
  create(second, name);
  HANDLE b = handle(second);
  EXPECT_NE(b, nullptr);
  // Each instance has its own handle to the one mutex, so each handle has to be closed separately.
  EXPECT_NE(b, a);
  EXPECT_EQ(lastError(second), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(peer("open " + n), 0);
  host().call(kMutex, "Close", first);
  host().call(kMutex, "Close", second);
  EXPECT_EQ(host().refs(name), 1);
  // The handles were let go, not closed: the application closes them itself.
  EXPECT_TRUE(closeAsApplication(a));
  EXPECT_TRUE(closeAsApplication(b));
  // A named mutex lives as long as some handle to it is open. The earlier peer has ended, so these
  // two were the last.
  EXPECT_EQ(peer("open " + n), 2) << "with every handle closed the mutex is gone";
}

TEST_F(NamedMutex, AnotherProcesssMutex) {
  std::string n = unique("held");
  std::string ready = unique("ready"), quit = unique("quit");
  // Both events are manual-reset and start unset: once set they stay set, so it does not matter
  // which side gets to its wait first.
  HANDLE readyEvent = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE quitEvent = CreateEventA(nullptr, TRUE, FALSE, quit.c_str());
  {
    Peer holder("hold " + n + " " + ready + " " + quit);
    // The mutex must exist and be owned by the peer before this process touches it, or Create
    // would make a new one.
    ASSERT_EQ(WaitForSingleObject(readyEvent, 30000), WAIT_OBJECT_0);
    Owned name(host().string(n));
    Owned created = mutex(), opened = mutex();
    create(created, name);
    EXPECT_NE(handle(created), nullptr);
    EXPECT_EQ(lastError(created), ERROR_ALREADY_EXISTS);
    open(opened, name);
    EXPECT_NE(handle(opened), nullptr);
    EXPECT_TRUE(release(opened));
    // Opening gives a handle but no ownership. A wait of zero milliseconds reports the state
    // without taking time.
    EXPECT_EQ(WaitForSingleObject(handle(opened), 0), WAIT_TIMEOUT) << "the other process owns it";
    // Read before Close, which clears the Handle property.
    HANDLE h1 = handle(created), h2 = handle(opened);
    host().call(kMutex, "Close", created);
    host().call(kMutex, "Close", opened);
    closeAsApplication(h1);
    closeAsApplication(h2);
    // The peer holds the mutex until this event, so it is set after all checks that need another
    // owner.
    SetEvent(quitEvent);
    EXPECT_EQ(holder.wait(), 0);
  }
  CloseHandle(readyEvent);
  CloseHandle(quitEvent);
}

TEST_F(NamedMutex, OpenOfAMissingNameAndNil) {
  Owned m = mutex();
  // Set by hand so that it can be seen whether a failed Open changes it.
  host().set(m, "Release", true);
  Owned missing(host().string(unique("missing")));
  open(m, missing);
  EXPECT_EQ(handle(m), nullptr);
  EXPECT_EQ(lastError(m), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(release(m)) << "Release is only set by a handle";
  // Name keeps the string even though no mutex of that name was found.
  EXPECT_EQ(host().refs(missing), 2);

  Owned fresh = mutex();
  EXPECT_EQ(lastError(fresh), 0) << "instance data starts zeroed";
  create(fresh, nullptr);
  EXPECT_EQ(handle(fresh), nullptr);
  // A nil name gives -1, which sets it apart from the Windows error codes in the other tests.
  EXPECT_EQ(lastError(fresh), -1);
  Owned none(host().get(fresh, "Name"));
  EXPECT_FALSE(none);

  // A nil name after a real one lets go of both.
  Owned real(host().string(unique("then-nil")));
  create(fresh, real);
  HANDLE h = handle(fresh);
  ASSERT_NE(h, nullptr);
  open(fresh, nullptr);
  EXPECT_EQ(handle(fresh), nullptr);
  EXPECT_EQ(lastError(fresh), -1);
  EXPECT_EQ(host().refs(real), 1);
  // Closing succeeds because the nil Open dropped the handle without closing it.
  EXPECT_TRUE(closeAsApplication(h));
}

TEST_F(NamedMutex, CloseLetsGoWithoutClosing) {
  std::string n = unique("kept");
  Owned name(host().string(n));
  Owned m = mutex();
  create(m, name);
  // Kept by the test, because after Close the instance can no longer tell which handle it had.
  HANDLE h = handle(m);
  ASSERT_NE(h, nullptr);
  host().call(kMutex, "Close", m);
  EXPECT_EQ(handle(m), nullptr);
  Owned gone(host().get(m, "Name"));
  EXPECT_FALSE(gone);
  host().call(kMutex, "Close", m);  // twice is harmless
  EXPECT_EQ(peer("open " + n), 0) << "the mutex still exists";
  EXPECT_TRUE(closeAsApplication(h));
  EXPECT_EQ(peer("open " + n), 2);
}

// ReleaseMutex when letting go undoes an ownership the application took; with Release false
// the ownership stays.
TEST_F(NamedMutex, LettingGoReleasesOwnershipWhenAsked) {
  for (bool releaseIt : {true, false}) {
    SCOPED_TRACE(releaseIt);
    std::string n = unique("owned");
    Owned name(host().string(n));
    Owned m = mutex();
    create(m, name);
    HANDLE h = handle(m);
    ASSERT_NE(h, nullptr);
    // Takes ownership on the test's own thread, which matters since ReleaseMutex works only for
    // the owning thread.
    ASSERT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(peer("acquire " + n), 1);
    // Comes after Create, which turns Release on whenever it gets a handle and would overwrite an
    // earlier setting.
    host().set(m, "Release", releaseIt);
    // A second Create lets go of the first handle the same way Close does.
    Owned other(host().string(unique("other")));
    create(m, other);
    HANDLE h2 = handle(m);
    // With Release true the mutex is free and the peer obtains it; with false this thread still
    // owns it and the peer gets 1.
    EXPECT_EQ(peer("acquire " + n), releaseIt ? 0 : 1);
    EXPECT_EQ(host().refs(name), 1);
    host().call(kMutex, "Close", m);
    // Gives up the ownership that was deliberately left in place, before the handle is closed.
    if (!releaseIt) ReleaseMutex(h);
    closeAsApplication(h);
    closeAsApplication(h2);
  }
}

TEST_F(NamedMutex, DestroyingTheInstanceLetsGo) {
  std::string n = unique("destroyed");
  Owned name(host().string(n));
  // Declared outside the block so that the handle can still be used after the instance is
  // destroyed.
  HANDLE h = nullptr;
  {
    Owned m = mutex();
    create(m, name);
    h = handle(m);
  }
  EXPECT_EQ(host().refs(name), 1);
  EXPECT_EQ(peer("open " + n), 0);
  EXPECT_TRUE(closeAsApplication(h));
}

}  // namespace
