// What casemont registers, in its order and with its flags, as the host sees it.
#include "tests/windows/casemont.h"

using namespace casemont_testing;
using refhost::Class;

namespace {

// Holds what the host recorded while the plug-in loaded against literal tables written out here.
// One test compares the whole registration log, the next the methods added to host classes, and
// two more go record by record through data size, property offsets, accessors and method order.
// The property checks share one helper that walks a table of rows beside the registered
// properties. The last test loads with another host version and looks at the shape of the method
// tables instead of their contents.
class CasemontRegistration : public FreshCasemontTest {};

// The host's order is kept, so comparing the result with a literal list checks the sequence of the
// methods as well as their texts.
std::vector<std::string> declarations(const std::vector<refhost::Method>& methods) {
  std::vector<std::string> d;
  for (const auto& m : methods) d.push_back(m.declaration);
  return d;
}

TEST_F(CasemontRegistration, ClassesExtensionsThenGlobalsInOrder) {
  const std::vector<std::string> want = {
    "RegisterPluginVersion 8",
    "class WindowsMutexZKR",
    "class WindowsTaskbarStateZKR",
    "class ConsoleStateZKR",
    "class WindowsConsoleZKR",
    "class WindowsShortCutZKR",
    "class WindowsInternetShortcutZKR",
    "class DDEContextInfoZKR",
    "class DDEBinaryDataZKR",
    "class WindowsVolumeInformationZKR",
    "class DDEStringZKR",
    "class DDEStringPairZKR",
    "class DDEStringPairListZKR",
    "class DDEZKR",
    "class WindowsSystemTrayZKR",
    "extension folderitem",
    "extension Window",
    "extension Graphics",
    "global ExitWindowsZKR(mode as integer) as boolean",
    "global WindowsSystemMetricsZKR(what as integer) as integer",
    "global IsWindows95ZKR as boolean",
    "global IsWindowsNTZKR as boolean",
    "global IsWindowsAdminUserZKR as boolean",
  };
  // The log is compared as one vector, so an extra, missing, renamed or moved entry fails the
  // test. A newly registered class or method needs its line at the matching place in the list.
  EXPECT_EQ(host().log(), want);
  for (const Class& c : host().classes()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_EQ(c.superName, "");
    // The declaration is streamed because the trace names only the class, and a class may have
    // several methods.
    for (const auto& m : c.methods) EXPECT_EQ(m.flags, 0u) << m.declaration;
  }
  for (const auto& m : host().globals()) EXPECT_EQ(m.flags, 0u) << m.declaration;
}

TEST_F(CasemontRegistration, ExtensionMethods) {
  const struct { const char* host; std::vector<std::string> methods; } kExtensions[] = {
    { "folderitem", { "ShortPathZKR as string", "LongPathZKR as string" } },
    { "Window", { "SetWindowMaskZKR(p as picture, redraw as Boolean, transparentColor as color) as Boolean" } },
    { "Graphics", { "HandleZKR as integer" } },
  };
  for (const auto& e : kExtensions) {
    // The second argument is given for these three lookups alone; the classes of the plug-in's own
    // are looked up without it.
    const Class* c = host().findClass(e.host, true);
    ASSERT_NE(c, nullptr) << e.host;
    // An extension adds methods to a class the host already has, so it asks for no instance data
    // of its own.
    EXPECT_EQ(c->dataSize, 0u) << e.host;
    EXPECT_EQ(declarations(c->methods), e.methods) << e.host;
  }
}

// One expected property. The offset counts bytes from the start of the instance data, and a row
// that is not writable expects a null setter.
struct PropertyRow {
  const char* name;
  const char* type;
  uint32_t    offset;
  bool        writable;
};

// Rows must stand in registration order, which need not be offset order. The size is asserted
// first because the loop indexes both lists by the same number; a mismatch leaves only this
// helper, and the calling test goes on with its next check.
void expectDirectProperties(const Class* c, const std::vector<PropertyRow>& rows, uint32_t flags) {
  ASSERT_EQ(c->properties.size(), rows.size()) << c->name;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& p = c->properties[i];
    SCOPED_TRACE(c->name + "." + rows[i].name);
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_EQ(p.type, rows[i].type);
    EXPECT_EQ(p.group, "");
    EXPECT_EQ(p.flags, flags);
    // A direct property has no accessor function of its own: the host's standard one serves it and
    // finds the field through the parameter checked below.
    EXPECT_EQ(p.getter, StandardAccessor);
    EXPECT_EQ(p.setter, rows[i].writable ? StandardAccessor : nullptr);
    // For a direct property the parameter is the field's byte offset: 12 for Lasterror of the
    // mutex class, for example.
    EXPECT_EQ(p.parameter, rows[i].offset);
  }
}

TEST_F(CasemontRegistration, MutexTaskbarAndVolumeRecords) {
  const Class* mutex = host().findClass("WindowsMutexZKR");
  ASSERT_NE(mutex, nullptr);
  // Four fields of four bytes: the last row lies at 12, and 12 + 4 = 16.
  EXPECT_EQ(mutex->dataSize, 16u);
  EXPECT_EQ(mutex->constructor, nullptr);
  expectDirectProperties(mutex, {
    { "Handle", "Integer", 0, true }, { "Release", "Boolean", 4, true },
    { "Name", "String", 8, true },    { "Lasterror", "Integer", 12, true },
  }, 0);
  EXPECT_EQ(declarations(mutex->methods),
            (std::vector<std::string>{ "Create(name as string)", "Open(name as string)", "Close" }));
  // Index 2 is Close in the list just compared. Sharing one function means that an explicit Close
  // and the end of the object run the same code.
  EXPECT_EQ(mutex->methods[2].function, mutex->destructor) << "Close is the destructor";

  const Class* taskbar = host().findClass("WindowsTaskbarStateZKR");
  ASSERT_NE(taskbar, nullptr);
  // The eight rows below fill the record without a gap, from 0 to 28 + 4 = 32.
  EXPECT_EQ(taskbar->dataSize, 32u);
  // The reverse of the mutex class: this one has a constructor but neither destructor nor methods,
  // and its properties carry flags 2 where the other classes' carry 0.
  EXPECT_NE(taskbar->constructor, nullptr);
  EXPECT_EQ(taskbar->destructor, nullptr);
  EXPECT_TRUE(taskbar->methods.empty());
  expectDirectProperties(taskbar, {
    { "Left", "Integer", 0, true },         { "Top", "Integer", 4, true },     { "Height", "Integer", 8, true },
    { "Width", "Integer", 12, true },       { "AlwaysOnTop", "Boolean", 16, true }, { "Bottom", "Integer", 20, true },
    { "AutoHide", "Boolean", 24, true },    { "Right", "Integer", 28, true },
  }, 2);

  const Class* volume = host().findClass("WindowsVolumeInformationZKR");
  ASSERT_NE(volume, nullptr);
  // The last row lies at 48, and 48 + 4 = 52. No row has offset 4, so those four bytes belong to
  // the record without being visible as a property.
  EXPECT_EQ(volume->dataSize, 52u);
  EXPECT_EQ(volume->constructor, nullptr);
  // With every row read-only, each setter must be null.
  expectDirectProperties(volume, {
    { "Valid", "Boolean", 0, false },                    { "CaseIsPreserved", "Boolean", 8, false },
    { "Path", "String", 12, false },                     { "CaseSensitive", "Boolean", 16, false },
    { "Name", "String", 20, false },                     { "SupportsUnicodeFilenames", "Boolean", 24, false },
    { "Serial", "Integer", 28, false },                  { "SupportsFileCompression", "Boolean", 32, false },
    { "MaxNameLength", "Integer", 36, false },           { "IsCompressedVolume", "Boolean", 40, false },
    { "FileSystemName", "String", 44, false },           { "SupportsFileEncryption", "Boolean", 48, false },
  }, 0);
  EXPECT_EQ(declarations(volume->methods),
            (std::vector<std::string>{ "WindowsVolumeInformationZKR", "WindowsVolumeInformationZKR(path as string)", "Close" }));
  EXPECT_EQ(volume->methods[2].function, volume->destructor) << "Close is the destructor";
}

TEST_F(CasemontRegistration, ShortcutRecords) {
  const Class* link = host().findClass("WindowsShortCutZKR");
  ASSERT_NE(link, nullptr);
  // The highest offset is Description at 32, and 32 + 4 = 36. The rows follow registration order,
  // so Location comes first although its field lies at 8, and ParentWindow last although its field
  // lies at 28.
  EXPECT_EQ(link->dataSize, 36u);
  EXPECT_EQ(link->constructor, nullptr);
  expectDirectProperties(link, {
    { "Location", "String", 8, true },          { "Target", "String", 0, true },   { "Arguments", "String", 4, true },
    { "WorkingDirectory", "String", 12, true }, { "Command", "Integer", 16, true }, { "Icon", "String", 20, true },
    { "IconID", "Integer", 24, true },          { "Description", "String", 32, true },
    { "ParentWindow", "Window", 28, true },
  }, 0);
  EXPECT_EQ(declarations(link->methods), (std::vector<std::string>{
    "CreateShortCut as boolean", "AddShortCutIcon as boolean", "ResolveShortCut as boolean", "Close" }));
  EXPECT_EQ(link->methods[3].function, link->destructor) << "Close is the destructor";

  const Class* url = host().findClass("WindowsInternetShortcutZKR");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->dataSize, 24u);
  EXPECT_EQ(url->constructor, nullptr);
  expectDirectProperties(url, {
    { "Location", "String", 0, true }, { "URL", "String", 4, true },   { "WorkingDirectory", "String", 8, true },
    { "Command", "Integer", 12, true }, { "Icon", "String", 16, true }, { "IconID", "Integer", 20, true },
  }, 0);
  EXPECT_EQ(declarations(url->methods), (std::vector<std::string>{
    "CreateInternetShortCut as boolean", "AddInternetShortCutIcon as boolean", "Close" }));
  EXPECT_EQ(url->methods[2].function, url->destructor) << "Close is the destructor";
}

// Old hosts read three words per class method; global methods keep four.
TEST_F(CasemontRegistration, OldHostGetsThreeWordClassTables) {
  // The checks below read the tables of this load, so it has to come before them.
  load(5.5);
  for (const Class& c : host().classes()) EXPECT_EQ(c.methodWords, 3) << c.name;
  EXPECT_EQ(host().globals().size(), 5u);
  // Calling a global goes further than counting them: the entry must have been read with the right
  // number of words for its function to be reached. The expected value is asked of the system
  // because it depends on the screen.
  EXPECT_EQ(host().callGlobal("WindowsSystemMetricsZKR(what as integer) as integer", {SM_CXSCREEN}).integer(),
            GetSystemMetrics(SM_CXSCREEN));
}

}  // namespace
