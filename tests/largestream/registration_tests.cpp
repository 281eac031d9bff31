// What deepwell registers, in its order and with its flags, as the host sees it.
#include "tests/largestream/files.h"

using namespace deepwell_testing;
using refhost::Class;

namespace {

class DeepwellRegistration : public DeepwellTest {};

std::vector<std::string> declarations(const Class* c) {
  std::vector<std::string> d;
  // Keeps the registered order, which the comparisons depend on.
  for (const auto& m : c->methods) d.push_back(m.declaration);
  return d;
}

TEST_F(DeepwellRegistration, ClassesThenTheFolderItemExtension) {
  const std::vector<std::string> want = {
    "RegisterPluginVersion 8",
    "class LargeBinaryStreamZKR",
    "class ResStreamZKR",
    "class DirectorySizeZKR",
    "class FileListZKR",
    "extension folderitem",
  };
  EXPECT_EQ(host().log(), want);
  EXPECT_TRUE(host().globals().empty());
  for (const Class& c : host().classes()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.flags, 4u);
    for (const auto& m : c.methods) EXPECT_EQ(m.flags, 4u) << m.declaration;
    for (const auto& p : c.properties) EXPECT_EQ(p.flags, 6u) << p.name;
  }
}

TEST_F(DeepwellRegistration, StreamClassesMembersInOrder) {
  const Class* stream = host().findClass(kStream);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->superName, "");
  EXPECT_EQ(stream->dataSize, 16u);
  EXPECT_NE(stream->constructor, nullptr);
  EXPECT_NE(stream->destructor, nullptr);
  const struct {
    const char* name;
    const char* type;
    bool        writable;
  } properties[] = {
    { "CanWrite", "Boolean", false }, { "NoCache", "Boolean", true }, { "LittleEndian", "Boolean", true },
    { "EOF", "Boolean", false },      { "Length", "Double", true },   { "Position", "Double", true },
  };
  // A different count ends the test here, before the loop indexes both lists together.
  ASSERT_EQ(stream->properties.size(), std::size(properties));
  for (size_t i = 0; i < std::size(properties); ++i) {
    const auto& p = stream->properties[i];
    EXPECT_EQ(p.name, properties[i].name);
    EXPECT_EQ(p.type, properties[i].type);
    // The getter has to be a function of the plug-in's own; neither null nor StandardAccessor will
    // do.
    EXPECT_TRUE(p.getter && p.getter != StandardAccessor) << p.name << " has a getter function";
    // A property is read-only by having no setter, as with CanWrite and EOF.
    EXPECT_EQ(p.setter != nullptr, properties[i].writable) << p.name;
    EXPECT_NE(p.setter, StandardAccessor) << p.name;
  }
  const std::vector<std::string> methods = {
    "Flush", "Close", "ReadBlock(count as integer) as memoryblock", "WriteBlock(data as memoryblock,count as integer)",
    "Read(count as integer) as string", "Write(data as string)", "ReadByte as Integer", "WriteByte(data as Integer)",
    "ReadLong as Integer", "WriteLong(data as Integer)", "ReadShort as Integer", "WriteShort(data as Integer)",
    "ReadPString as string", "WritePString(data as string)", "Allocate(count as double, flags as integer) as double",
  };
  EXPECT_EQ(declarations(stream), methods);
  EXPECT_EQ(stream->methods[1].function, stream->destructor) << "Close is the destructor";

  const Class* res = host().findClass("ResStreamZKR");
  ASSERT_NE(res, nullptr);
  // ResStreamZKR registers no data, constructor, destructor or members of its own, so what it
  // offers comes from this super class.
  EXPECT_EQ(res->superName, kStream);
  EXPECT_EQ(res->dataSize, 0u);
  EXPECT_EQ(res->constructor, nullptr);
  EXPECT_EQ(res->destructor, nullptr);
  EXPECT_TRUE(res->properties.empty());
  EXPECT_TRUE(res->methods.empty());
}

TEST_F(DeepwellRegistration, FolderItemMethodsInOrder) {
  const Class* ext = host().findClass(kFolderItem, true);
  ASSERT_NE(ext, nullptr);
  // The open and create entries for LargeBinaryStreamZKR are spelled again in files.h as kOpen and
  // kCreate; the fixture calls by those strings, so a change must reach both places.
  const std::vector<std::string> want = {
    "CalculateDirectorySizeZKR(recursive as boolean, ticks as integer) as DirectorySizeZKR",
    "PhysicalFileDataLengthZKR as double",
    "LogicalFileDataLengthZKR as double",
    "PhysicalFileResLengthZKR as double",
    "LogicalFileResLengthZKR as double",
    "PhysicalFileTotalLengthZKR as double",
    "LogicalFileTotalLengthZKR as double",
    "OpenAsLargeBinaryStreamZKR(write as Boolean) as LargeBinaryStreamZKR",
    "CreateLargeBinaryStreamZKR(MacType as string, MacCreator as string) as LargeBinaryStreamZKR",
    "IsCompressedFileZKR as boolean",
    "IsEncryptedFileZKR as boolean",
    "CompressedFileLengthZKR as double",
    "OpenAsResStreamZKR(write as Boolean) as ResStreamZKR",
    "CreateResStreamZKR(MacType as string, MacCreator as string) as ResStreamZKR",
    "DeleteResourceForkZKR",
    "DeleteDataForkZKR",
  };
  EXPECT_EQ(declarations(ext), want);
}

// Old hosts read three words per method; the streams work the same.
TEST_F(DeepwellRegistration, WorksOnAnOldHost) {
  // Replaces the 5.9 load from SetUp; the class must be looked up after this, to see what the old
  // host recorded.
  load(5.5);
  const Class* stream = host().findClass(kStream);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->methodWords, 3);
  Owned s = create(L"old.bin");
  ASSERT_TRUE(s);
  call(s, "WriteLong(data as Integer)", {1});
  // One long is 4 bytes, so a new file holding just that one has length 4.
  EXPECT_EQ(host().get(s, "Length").real, 4.0);
}

}  // namespace
