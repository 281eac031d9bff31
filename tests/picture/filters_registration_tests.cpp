// The filter classes as the host sees them: their place among tessaly's registrations, their
// properties and methods in order, declared exactly.
#include <algorithm>
#include "tests/common/fixture.h"

using namespace testing_support;
using refhost::Class;

namespace {

// Reads back what the plug-in registered with the host and compares it with the declarations
// written out here. The log gives the order of classes and extensions; findClass gives the record
// of a class, which expectClass walks in step with the expected lists. Position counts, so a
// member that is moved, added, dropped or renamed makes a case fail.
class FilterRegistration : public PluginTest<FilterRegistration> {
 public:
  static constexpr const char* kPlugin = "tessaly";
};

TEST_F(FilterRegistration, ClassesComeBeforeTheExtensionsInClassOrder) {
  const auto& log = host().log();
  // An entry that is not in the log gets the log's size as its place, one past the last real one.
  auto at = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  const auto movies = at("REALenterMovies"), convolution = at("class PictureConvolutionZKR"),
             matrix = at("class PictureMatrixZKR"), matrix3D = at("class PictureMatrix3DZKR"),
             picture = at("extension Picture");
  // Together with the comparisons below this shows that the other classes and the movies entry
  // were found as well, since they must all come before matrix3D.
  ASSERT_LT(matrix3D, static_cast<long>(log.size()));
  EXPECT_LT(movies, convolution);
  EXPECT_LT(convolution, matrix);
  EXPECT_EQ(matrix3D, matrix + 1);
  EXPECT_LT(matrix3D, picture);
}

struct Member {
  const char* name;
  const char* type;
  bool direct;  // read and written by the host itself
};

// The flag paired with a method tells whether it can also be assigned to, as Ver and Hor can.
void expectClass(const char* name, bool constructor, const std::vector<Member>& properties,
                 const std::vector<std::pair<const char*, bool>>& methods) {
  SCOPED_TRACE(name);
  const Class* c = host().findClass(name);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->superName, "");
  EXPECT_EQ(c->flags, 0u);
  EXPECT_EQ(c->constructor != nullptr, constructor);
  EXPECT_NE(c->destructor, nullptr);
  EXPECT_TRUE(c->events.empty());
  // The sizes must agree before the loop indexes both lists; a mismatch ends the check of this
  // class.
  ASSERT_EQ(c->properties.size(), properties.size());
  for (size_t i = 0; i < properties.size(); ++i) {
    const auto& p = c->properties[i];
    EXPECT_EQ(p.name, properties[i].name);
    EXPECT_EQ(p.type, properties[i].type);
    EXPECT_EQ(p.flags, 0u) << p.name;
    // A direct property has StandardAccessor on both sides. Any other, such as ScaleFactor, must
    // have neither, and the check for null below then requires functions of its own.
    EXPECT_EQ(p.getter == StandardAccessor, properties[i].direct) << p.name;
    EXPECT_EQ(p.setter == StandardAccessor, properties[i].direct) << p.name;
    EXPECT_TRUE(p.getter && p.setter) << p.name;
  }
  ASSERT_EQ(c->methods.size(), methods.size());
  for (size_t i = 0; i < methods.size(); ++i) {
    EXPECT_EQ(c->methods[i].declaration, methods[i].first);
    EXPECT_EQ(c->methods[i].setter != nullptr, methods[i].second) << methods[i].first;
    EXPECT_EQ(c->methods[i].flags, 0u) << methods[i].first;
  }
  // Close is the destructor itself.
  EXPECT_EQ(c->methods[0].function, c->destructor);
}

TEST_F(FilterRegistration, MembersInOrder) {
  expectClass("PictureConvolutionZKR", true,
              {{"SourcePicture", "Picture", true}, {"DestinationPicture", "Picture", true},
               {"ValueCount", "Integer", true}},
              {{"Close", false}, {"Run(channels as integer) as boolean", false},
               {"Ver(index as integer) as double", true}, {"Hor(index as integer) as double", true}});
  expectClass("PictureMatrixZKR", true,
              {{"SourcePicture", "Picture", true}, {"DestinationPicture", "Picture", true},
               {"Displacement", "Integer", true}, {"ScaleFactor", "Double", false},
               {"MaxX", "Integer", true}, {"MinX", "Integer", true}, {"MaxY", "Integer", true},
               {"MinY", "Integer", true}},
              {{"Close", false}, {"Run as boolean", false},
               {"RunRGB(red as boolean, green as boolean, blue as boolean) as boolean", false},
               {"Matrix(x as integer, y as integer) as integer", true}});
  // Unlike PictureMatrixZKR this class has no constructor, and its Matrix holds doubles.
  expectClass("PictureMatrix3DZKR", false,
              {{"SourcePicture", "Picture", true}, {"DestinationPicture", "Picture", true},
               {"MaxX", "Integer", true}, {"MinX", "Integer", true}, {"MaxY", "Integer", true},
               {"MinY", "Integer", true}},
              {{"Close", false}, {"Run as boolean", false},
               {"Matrix(x as integer, y as integer) as double", true}});
}

}  // namespace
