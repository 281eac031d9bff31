// plughost: loads a plug-in into the reference host, shows what it registered, and runs one member
// on real files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "host/imaging.h"
#include "host/refhost.h"

using namespace refhost;

namespace {
// Lists what a plug-in registers, or calls one of its members with arguments given as text and
// reports the outcome. For a call, runMember splits the declaration into parameters, makeArgument
// turns each text into a host value, describeValue prints what came back, and --out can store it
// in a file. Everything works on the single host(), whose version is set before the plug-in is
// loaded. Objects made for the call are released before the host's report is read. The exit status
// is 2 for wrong usage and 1 for a failed load, lookup, call or report.
std::string access(void* f) {
  if (!f) return "";
  return f == StandardAccessor ? "direct" : "function";
}

std::string json(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

void listText(const Host& h) {
  for (const Class& c : h.classes()) {
    if (c.extension) printf("extension %s\n", c.name.c_str());
    else
      printf("class %s%s%s (instance data %u bytes, flags %u)\n", c.name.c_str(),
             c.superName.empty() ? "" : " inherits ", c.superName.c_str(), c.dataSize, c.flags);
    for (const Property& p : c.properties) {
      // An accessor shows as "direct" when it is the host's StandardAccessor and as "function"
      // when the plug-in supplies its own. The parameter is printed only for a getter of the
      // second kind.
      std::string a = p.getter ? "read " + access(p.getter) : "";
      if (p.setter) a += (a.empty() ? "" : ", ") + std::string("write ") + access(p.setter);
      printf("  property %s%s as %s  [%s] flags %u%s\n", p.group.empty() ? "" : (p.group + ": ").c_str(),
             p.name.c_str(), p.type.c_str(), a.c_str(), p.flags, p.getter && p.getter != StandardAccessor ? (" parameter " + std::to_string(p.parameter)).c_str() : "");
    }
    for (const Method& m : c.methods) printf("  method \"%s\"%s\n", m.declaration.c_str(), m.setter ? " (assignable)" : "");
    for (const Event& e : c.events) printf("  event \"%s\"\n", e.declaration.c_str());
  }
  for (const Method& m : h.globals()) printf("global \"%s\"\n", m.declaration.c_str());
}

// Writes the same registrations as listText as one JSON object. An empty group or superclass and
// an absent accessor become null, so a reader can tell them from names.
void listJson(const Host& h) {
  printf("{\"classes\": [");
  bool firstClass = true;
  for (const Class& c : h.classes()) {
    printf("%s\n  {\"name\": %s, \"extension\": %s, \"super\": %s, \"dataSize\": %u, \"flags\": %u,\n   \"properties\": [",
           firstClass ? "" : ",", json(c.name).c_str(), c.extension ? "true" : "false",
           c.superName.empty() ? "null" : json(c.superName).c_str(), c.dataSize, c.flags);
    // Commas are written before every item but the first, so none is left hanging after the last.
    firstClass = false;
    for (size_t i = 0; i < c.properties.size(); ++i) {
      const Property& p = c.properties[i];
      printf("%s{\"group\": %s, \"name\": %s, \"type\": %s, \"flags\": %u, \"get\": %s, \"set\": %s, \"parameter\": %u}",
             i ? ", " : "", p.group.empty() ? "null" : json(p.group).c_str(), json(p.name).c_str(), json(p.type).c_str(),
             p.flags, p.getter ? json(access(p.getter)).c_str() : "null", p.setter ? json(access(p.setter)).c_str() : "null",
             p.parameter);
    }
    printf("],\n   \"methods\": [");
    for (size_t i = 0; i < c.methods.size(); ++i)
      printf("%s{\"declaration\": %s, \"assignable\": %s, \"flags\": %u}", i ? ", " : "",
             json(c.methods[i].declaration).c_str(), c.methods[i].setter ? "true" : "false", c.methods[i].flags);
    printf("],\n   \"events\": [");
    for (size_t i = 0; i < c.events.size(); ++i) printf("%s%s", i ? ", " : "", json(c.events[i].declaration).c_str());
    printf("]}");
  }
  printf("\n ],\n \"globals\": [");
  for (size_t i = 0; i < h.globals().size(); ++i)
    printf("%s\n  {\"declaration\": %s, \"flags\": %u}", i ? "," : "", json(h.globals()[i].declaration).c_str(),
           h.globals()[i].flags);
  printf("\n ]}\n");
}

// --- run: one member on values given on the command line -----------------------------------

std::string lowerTrim(std::string t) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
  // char above 127 can have.
  for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  return t;
}

struct Parameter {
  std::string name, type;  // type lower case
  bool        byRef = false;
};

// Splits the text between the first "(" and the last ")" at its commas. "F(byref n as Integer, p
// as Picture) as Boolean" gives n, by reference, of type integer, and p of type picture; names
// come out in lower case too. No parentheses, or nothing but spaces between them, gives an empty
// list.
std::vector<Parameter> parameters(const std::string& d) {
  std::vector<Parameter> list;
  size_t open = d.find('('), close = d.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return list;
  std::string inside = d.substr(open + 1, close - open - 1);
  if (lowerTrim(inside).empty()) return list;
  size_t from = 0;
  for (;;) {
    size_t comma = inside.find(',', from);
    std::string p = lowerTrim(inside.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    Parameter q;
    if (p.compare(0, 6, "byref ") == 0) {
      q.byRef = true;
      p = lowerTrim(p.substr(6));
    }
    // Split at the last " as "; without one the whole text is the name and the type stays empty.
    size_t as = p.rfind(" as ");
    q.name = lowerTrim(p.substr(0, as));
    q.type = as == std::string::npos ? "" : lowerTrim(p.substr(as + 4));
    list.push_back(q);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return list;
}

// Counts the single-character insertions, deletions and replacements that turn a into b, so "cat"
// and "cart" are 1 apart. One row of the table is enough because `diagonal` saves the value from
// the row above before it is overwritten.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Types passed as a plain 32-bit word. runMember also relies on this list to decide what to
// release: a type that is not here, not real and not boolean is treated as an object reference, so
// a new number type has to be added here.
bool isWordType(const std::string& t) {
  return t == "integer" || t == "int32" || t == "uint32" || t == "int16" || t == "uint16" || t == "int8" ||
         t == "uint8" || t == "ptr" || t == "color";
}
bool isRealType(const std::string& t) { return t == "double" || t == "single"; }

// Reads decimal, or hexadecimal after "&h", "0x" or "#", with an optional minus in front. `out` is
// written only on success.
bool parseInteger(const std::string& s, uint32_t& out) {
  std::string t = s;
  int base = 10;
  bool negative = false;
  if (!t.empty() && t[0] == '-') {
    negative = true;
    t = t.substr(1);
  }
  if (t.size() > 2 && (t[0] == '&' || t[0] == '0') && (t[1] == 'h' || t[1] == 'H' || t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t = t.substr(2);
  } else if (!t.empty() && t[0] == '#') {
    base = 16;
    t = t.substr(1);
  }
  if (t.empty()) return false;
  char* end = nullptr;
  unsigned long long v = strtoull(t.c_str(), &end, base);
  // Text left after the digits is refused, and so is a value over 32 bits; strtoull answers its
  // largest value on overflow, which this catches too.
  if (*end || v > 0xFFFFFFFFull) return false;
  // A negative number becomes its two's complement word: -1 gives 0xFFFFFFFF.
  out = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
  return true;
}

// `ok` says whether the file could be opened, so an empty file gives an empty string with ok true.
// Binary mode keeps the bytes unchanged.
std::string readFile(const std::string& path, bool& ok) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  ok = f != nullptr;
  if (!f) return bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  fclose(f);
  return bytes;
}

// The optional "in:" prefix also allows a file whose name would be taken as a keyword: "in:nil"
// opens the file nil, while "nil" alone passes no object.
std::string fileArgument(const std::string& arg) { return arg.compare(0, 3, "in:") == 0 ? arg.substr(3) : arg; }

// Null when the host cannot make a picture of that size; otherwise the caller owns the result and
// must release it.
Object pictureFrom(Host& h, const imaging::Image& image) {
  Object p = h.picture(image.width, image.height, 32);
  if (!p) return nullptr;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) h.setPixel(p, x, y, image.pixels[static_cast<size_t>(y) * image.width + x]);
  return p;
}

// The copy back from host to file form; the top byte of each pixel is masked off to keep the
// 0x00RRGGBB form that Image promises.
imaging::Image imageOf(Host& h, Object p) {
  imaging::Image image;
  image.width = h.width(p);
  image.height = h.height(p);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.pixels[static_cast<size_t>(y) * image.width + x] = h.pixel(p, x, y) & 0x00FFFFFFu;
  return image;
}

// One argument as the host will pass it, with what the run must give back afterwards.
struct Argument {
  // Handed to the call as it is. For a by-reference argument it points at `word` in this same
  // record.
  Value       value;
  std::string type;
  bool        byRef = false;
  uint32_t    word = 0;  // a by-reference variable
  double      real = 0;
  Object      owned = nullptr;  // released after the call
};

// Makes an argument of the declared type from its text; a value that cannot be made from a file
// is passed as nil so the member answers with its failure value, and `problem` says why.
bool makeArgument(Host& h, const Parameter& p, const std::string& text, Argument& a, std::string& problem,
                  std::string& usage) {
  // Returning false means wrong usage, with `usage` filled in, and the run stops. Returning true
  // with `problem` set means that the text was acceptable but the object could not be made.
  a.type = p.type;
  if (p.byRef) {
    a.byRef = true;
    // A by-reference variable is kept in the 32-bit `word`, which has no room for a double.
    if (isRealType(p.type)) {
      usage = "a by-reference " + p.type + " cannot be passed";
      return false;
    }
    if (isWordType(p.type) || p.type == "boolean") {
      // "-" leaves the variable at 0. For object types the text is not looked at, and the variable
      // starts as nil.
      if (text != "-" && !parseInteger(text, a.word)) {
        usage = "argument " + p.name + ": \"" + text + "\" is not an integer";
        return false;
      }
    }
    // Stores the address of a.word, so the Argument must not move until the call is over. Vectors
    // of arguments are sized before they are filled for this reason.
    a.value = Value(&a.word);
    return true;
  }
  if (isWordType(p.type)) {
    uint32_t w;
    if (!parseInteger(text, w)) {
      usage = "argument " + p.name + ": \"" + text + "\" is not " + (p.type == "color" ? "a colour (&hRRGGBB)" : "an integer");
      return false;
    }
    a.value = Value(w);
    return true;
  }
  if (isRealType(p.type)) {
    char* end = nullptr;
    double d = strtod(text.c_str(), &end);
    // Empty text needs its own test: strtod stops at once on the terminator, which would look like
    // a complete number.
    if (text.empty() || *end) {
      usage = "argument " + p.name + ": \"" + text + "\" is not a number";
      return false;
    }
    a.value = Value(d);
    return true;
  }
  if (p.type == "boolean") {
    std::string t = lowerTrim(text);
    if (t != "true" && t != "false" && t != "1" && t != "0") {
      usage = "argument " + p.name + ": \"" + text + "\" is not true or false";
      return false;
    }
    a.value = Value(t == "true" || t == "1");
    return true;
  }
  // Comes before the object types, so "nil" passes no object for each of them, strings included.
  if (text == "nil") return true;
  if (p.type == "string") {
    a.owned = h.string(text);
    a.value = Value(a.owned);
    return true;
  }
  if (p.type == "picture") {
    std::string path = fileArgument(text), why;
    imaging::Image image;
    if (!imaging::read(path, image, why)) {
      problem = path + ": " + why;
      // True on purpose: the call still takes place, with nil, and the reason is reported at the
      // end with status 1.
      return true;
    }
    a.owned = pictureFrom(h, image);
    if (!a.owned) problem = path + ": the host has no room for a picture of " + std::to_string(image.width) + " x " +
                            std::to_string(image.height);
    a.value = Value(a.owned);
    return true;
  }
  if (p.type == "memoryblock") {
    std::string path = fileArgument(text);
    bool ok;
    std::string bytes = readFile(path, ok);
    if (!ok) {
      problem = path + ": file not found";
      return true;
    }
    a.owned = h.memoryBlock(static_cast<int>(bytes.size()));
    if (a.owned) memcpy(h.blockData(a.owned), bytes.data(), bytes.size());
    a.value = Value(a.owned);
    return true;
  }
  if (p.type == "folderitem") {
    // No check here that the file exists, so a member can be given a path it is meant to create.
    a.owned = h.folderItem(fileArgument(text));
    a.value = Value(a.owned);
    return true;
  }
  if (p.type == "window" && text == "new") {
    a.owned = h.window();
    a.value = Value(a.owned);
    return true;
  }
  if (text == "new" && h.findClass(p.type)) {
    a.owned = h.newInstance(p.type);
    a.value = Value(a.owned);
    return true;
  }
  // The declared type arrives in lower case, so names are compared in lower case and the instance
  // is made under the registered spelling.
  for (const Class& c : h.classes())
    if (!c.extension && lowerTrim(c.name) == p.type && text == "new") {
      a.owned = h.newInstance(c.name);
      a.value = Value(a.owned);
      return true;
    }
  usage = "argument " + p.name + ": a " + p.type + " is given as nil" + (p.type == "window" ? " or new" : " or new");
  return false;
}

// Uses 15 digits when they read back as the same number, else 17, which are enough for any double.
// 0.1 stays "0.1", while a third prints as 0.33333333333333331.
std::string formatReal(double d) {
  char text[40];
  snprintf(text, sizeof text, "%.15g", d);
  if (strtod(text, nullptr) != d) snprintf(text, sizeof text, "%.17g", d);
  return text;
}

std::string hexBytes(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%s%02x", i ? " " : "", p[i]);
    s += b;
  }
  return s;
}

// A value as the program would see it; objects are described, and nil is the failure value.
std::string describeValue(Host& h, const std::string& type, const Value& v) {
  if (type.empty()) return "(no result)";
  if (isRealType(type)) return formatReal(v.real);
  if (type == "boolean") return v.boolean() ? "true" : "false";
  // Colours and the unsigned types are tested before isWordType, which accepts them too and would
  // print them as signed numbers.
  if (type == "color") {
    char b[16];
    snprintf(b, sizeof b, "&h%06X", v.word);
    return b;
  }
  if (type == "uint32" || type == "uint16" || type == "uint8" || type == "ptr") return std::to_string(v.word);
  if (isWordType(type)) return std::to_string(v.integer());
  // A nil string prints as empty text, not as "nil", so this test stands before the general one.
  if (type == "string") return v.word ? h.text(v.object()) : "";
  if (!v.word) return "nil";
  Object o = v.object();
  if (type == "picture")
    return "picture " + std::to_string(h.width(o)) + " x " + std::to_string(h.height(o)) + ", depth " +
           std::to_string(h.depth(o));
  if (type == "memoryblock") {
    int n = h.blockSize(o);
    // At most the first 32 bytes are shown; " ..." marks that there are more.
    return "memoryblock of " + std::to_string(n) + " bytes" + (n ? ": " + hexBytes(h.blockData(o), std::min(n, 32)) : "") +
           (n > 32 ? " ..." : "");
  }
  if (type == "folderitem") return "folderitem " + h.path(o);
  return type + " object";
}

struct Target {
  const Class* cls = nullptr;  // null for a global method
  std::string  declaration;
};

// Declarations a typo most likely meant: the nearest by edit distance, at most three.
std::vector<std::string> closest(const Host& h, const Class* cls, const std::string& decl) {
  // The member's name counts first, so "InvertZKR as picture" finds InvertZKR(left as integer, ...).
  auto name = [](const std::string& d) { return lowerTrim(d.substr(0, std::min(d.find('('), d.find(" as ")))); };
  // Each candidate carries two distances, for the member's name and for the whole declaration.
  // Pairs compare by the first and use the second only to settle ties.
  std::vector<std::pair<std::pair<size_t, size_t>, std::string>> all;
  auto add = [&](const std::string& d, const std::string& where) {
    all.push_back({{editDistance(name(decl), name(d)), editDistance(decl, d)}, where + "\"" + d + "\""});
  };
  for (const Class& c : h.classes())
    if (!cls || c.name == cls->name)
      for (const Method& m : c.methods) add(m.declaration, c.name + " ");
  if (!cls)
    for (const Method& m : h.globals()) add(m.declaration, "global ");
  // The stable sort keeps registration order among equally close declarations.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size() && i < 3; ++i) out.push_back(all[i].second);
  return out;
}

// Runs one member from load to clean-up and returns the exit status. The steps are: read the
// options, load, find the class and declaration, make self, apply --set and --assign, make the
// arguments, call, print, write --out, release, report.
int runMember(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string outPath;
  bool timed = false;
  std::vector<std::string> settings;  // NAME=VALUE, properties of a class's new instance
  // An assignable method of that instance and "ARG,ARG=VALUE": Matrix(2, 2) = 5 is
  // --assign "Matrix(x as integer, y as integer) as integer" 2,2=5.
  std::vector<std::pair<std::string, std::string>> assignments;
  // Options may stand anywhere among the other words. One that lacks its values at the end of the
  // line is taken as a positional word.
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "--out") == 0 && i + 1 < argc) outPath = argv[++i];
    else if (strcmp(argv[i], "--set") == 0 && i + 1 < argc) settings.push_back(argv[++i]);
    else if (strcmp(argv[i], "--assign") == 0 && i + 2 < argc) {
      assignments.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    }
    else if (strcmp(argv[i], "--time") == 0) timed = true;  // the call alone, on stderr
    else if (strcmp(argv[i], "--version") == 0 && i + 1 < argc) host().setVersion(atof(argv[++i]));
    else positional.push_back(argv[i]);
  }
  if (positional.size() < 3) {
    fprintf(stderr, "usage: plughost run PLUGIN.dll CLASS|global \"declaration\" [ARG...] [--set NAME=VALUE]...\n"
                    "       [--assign \"declaration\" ARG,ARG=VALUE]... [--out FILE] [--time]\n");
    return 2;
  }
  Host& h = host();
  if (!h.load(positional[0])) {
    fprintf(stderr, "plughost: cannot load %s as a plug-in\n", positional[0].c_str());
    return 1;
  }
  const std::string& className = positional[1];
  const std::string& decl = positional[2];
  std::vector<std::string> texts(positional.begin() + 3, positional.end());

  // A class or extension by its registered name; "global" means the global methods.
  const Class* cls = nullptr;
  // A name can be registered more than once, so an entry that also has the declaration is
  // preferred. Next comes the exact name alone, then the name without regard to case.
  for (const Class& c : h.classes())
    if (c.name == className && h.has(c.name, decl)) cls = &c;
  if (!cls)
    for (const Class& c : h.classes())
      if (c.name == className) cls = &c;
  if (!cls)
    for (const Class& c : h.classes())
      if (lowerTrim(c.name) == lowerTrim(className)) cls = &c;
  // A class that is itself called "global" takes precedence over the global methods.
  bool global = !cls && lowerTrim(className) == "global";
  if (!cls && !global) {
    std::string nearest;
    size_t best = SIZE_MAX;
    for (const Class& c : h.classes())
      if (editDistance(lowerTrim(c.name), lowerTrim(className)) < best) {
        best = editDistance(lowerTrim(c.name), lowerTrim(className));
        nearest = c.name;
      }
    fprintf(stderr, "plughost: %s registers no class or extension named %s (use \"global\" for global methods)%s%s\n",
            positional[0].c_str(), className.c_str(), nearest.empty() ? "" : "; the closest is ", nearest.c_str());
    return 1;
  }
  bool found = false;
  if (global) {
    // Declarations must match character for character; the closest ones are listed when none does.
    for (const Method& m : h.globals()) found = found || m.declaration == decl;
  } else {
    found = h.has(cls->name, decl);
  }
  if (!found) {
    fprintf(stderr, "plughost: \"%s\" is not registered for %s; closest registered declarations:\n", decl.c_str(),
            global ? "the global methods" : cls->name.c_str());
    for (const std::string& c : closest(h, global ? nullptr : cls, decl)) fprintf(stderr, "  %s\n", c.c_str());
    return 1;
  }

  // Self: an extension's object is the first argument; a class gets a new instance.
  std::vector<Parameter> params = parameters(decl);
  std::vector<Argument> args;
  std::string problem, usage;
  Argument self;
  // The number of texts used up by self: 1 for an extension, 0 otherwise. The member's own
  // arguments start there.
  size_t next = 0;
  if (cls && cls->extension) {
    if (texts.empty()) {
      fprintf(stderr, "plughost: the first argument is the %s the member works on\n", cls->name.c_str());
      return 2;
    }
    // Self is made like any argument, typed by the extended class, so an extension of a picture
    // takes a file path here.
    Parameter p{"self", lowerTrim(cls->name), false};
    if (!makeArgument(h, p, texts[next++], self, problem, usage)) {
      fprintf(stderr, "plughost: %s\n", usage.c_str());
      return 2;
    }
  } else if (cls) {
    self.owned = h.newInstance(cls->name);
    self.value = Value(self.owned);
  }
  // Properties set before the call, typed like arguments; the instance keeps its own references.
  if ((!settings.empty() || !assignments.empty()) && (!self.owned || cls->extension)) {
    fprintf(stderr, "plughost: --set sets properties of a class's instance, not of %s\n", global ? "a global method" : cls->name.c_str());
    h.release(self.owned);
    return 2;
  }
  for (const std::string& setting : settings) {
    // The first "=" ends the name, so the value may contain more of them. An assignment is split
    // at its last "=" instead.
    size_t eq = setting.find('=');
    const Property* prop = nullptr;
    for (const Property& p : cls->properties)
      if (eq != std::string::npos && p.name == setting.substr(0, eq) && p.setter) prop = &p;
    Argument a;
    std::string why;
    if (!prop || !makeArgument(h, Parameter{prop->name, lowerTrim(prop->type), false}, setting.substr(eq + 1), a, why, usage)) {
      fprintf(stderr, "plughost: --set %s: %s\n", setting.c_str(), prop ? usage.c_str() : ("no writable property of that name in " + cls->name).c_str());
      h.release(self.owned);
      return 2;
    }
    // The property is still set, to nil, and the run goes on; the recorded reason makes it end
    // with status 1.
    if (!why.empty()) problem = why;
    h.set(self.owned, prop->name, a.value);
    h.release(a.owned);
  }
  for (const auto& assignment : assignments) {
    const std::string& setter = assignment.first;
    size_t eq = assignment.second.rfind('=');
    bool assignable = false;
    for (const Method& m : cls->methods) assignable = assignable || (m.declaration == setter && m.setter);
    std::vector<Parameter> ps = parameters(setter);
    std::vector<std::string> given;
    std::string list = eq == std::string::npos ? "" : assignment.second.substr(0, eq);
    // "2,2" gives two texts and "2," gives "2" and an empty one. An empty list gives none, so "=5"
    // fits a method without parameters.
    for (size_t from = 0; !list.empty() && from <= list.size();) {
      size_t comma = list.find(',', from);
      given.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    std::vector<Argument> as(ps.size());
    Argument assigned;
    std::string why;
    bool ok = assignable && eq != std::string::npos && given.size() == ps.size();
    // Stops at the first text that does not fit. The arguments after it own nothing yet, so the
    // clean-up below can go over the whole vector.
    for (size_t i = 0; ok && i < ps.size(); ++i) ok = makeArgument(h, ps[i], given[i], as[i], why, usage);
    ok = ok && makeArgument(h, Parameter{"value", lowerTrim(resultType(setter)), false}, assignment.second.substr(eq + 1),
                            assigned, why, usage);
    // Stricter than --set: a file that cannot be read ends the run here, before the setter is
    // called.
    if (!ok || !why.empty()) {
      fprintf(stderr, "plughost: --assign \"%s\" %s: %s\n", setter.c_str(), assignment.second.c_str(),
              !assignable ? ("not an assignable method of " + cls->name).c_str()
              : eq == std::string::npos || given.size() != ps.size() ? "give ARG,ARG=VALUE, one ARG per parameter"
              : usage.empty() ? why.c_str() : usage.c_str());
      for (Argument& a : as) h.release(a.owned);
      h.release(assigned.owned);
      h.release(self.owned);
      return 2;
    }
    std::vector<Value> vs;
    for (const Argument& a : as) vs.push_back(a.value);
    // The assigned value, typed by the method's result type, goes separately from the parameters.
    h.callSetter(cls->name, setter, self.owned, vs, assigned.value);
    for (Argument& a : as) h.release(a.owned);
    h.release(assigned.owned);
  }
  if (texts.size() - next != params.size()) {
    fprintf(stderr, "plughost: \"%s\" takes %zu argument(s)%s; %zu given\n", decl.c_str(), params.size(),
            cls && cls->extension ? " after the object" : "", texts.size() - next);
    h.release(self.owned);
    return 2;
  }
  // Sized once before any argument is made, because by-reference values point into these records.
  args.resize(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    std::string why;
    // The first problem met is the one reported; later ones go into `why` and are dropped.
    if (!makeArgument(h, params[i], texts[next + i], args[i], problem.empty() ? problem : why, usage)) {
      fprintf(stderr, "plughost: %s\n", usage.c_str());
      h.release(self.owned);
      for (Argument& a : args) h.release(a.owned);
      return 2;
    }
  }
  std::vector<Value> values;
  for (const Argument& a : args) values.push_back(a.value);

  std::string type = lowerTrim(resultType(decl));
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // Only the call lies between the two counter readings, so loading files and making arguments is
  // not timed.
  Value result = global ? h.callGlobal(decl, values) : h.call(cls->name, decl, self.value.object(), values);
  QueryPerformanceCounter(&end);
  if (timed)
    fprintf(stderr, "time: %.3f ms\n", 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                           static_cast<double>(frequency.QuadPart));
  printf("%s\n", describeValue(h, type, result).c_str());
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].byRef) {
      Value v;
      // The word is read again after the call and shown with the parameter's type, so the output
      // has what the member stored there.
      v.word = args[i].word;
      printf("%s = %s\n", params[i].name.c_str(), describeValue(h, args[i].type, v).c_str());
    }

  // An instance's properties after the call: what a Find or Run left there.
  if (cls && !cls->extension && self.owned)
    for (const Property& p : cls->properties) {
      if (!p.getter) continue;
      std::string t = lowerTrim(p.type);
      Value v = h.get(self.owned, p.name);
      printf("  %s = %s\n", p.name.c_str(), describeValue(h, t, v).c_str());
      // What get returned for an object or a string is released once it has been described.
      if (!isWordType(t) && !isRealType(t) && t != "boolean") h.release(v.object());
    }

  int status = problem.empty() ? 0 : 1;
  // Strings are left out because a nil string is simply empty text, not a failure; they are
  // released by their own test near the end.
  bool objectResult = !type.empty() && !isWordType(type) && !isRealType(type) && type != "boolean" && type != "string";
  if (objectResult && !result.word && problem.empty()) {
    problem = "the member answered nil, its failure value";
    status = 1;
  }
  // A member without a result changes its object in place: that object is what --out writes.
  if (type.empty() && self.owned && cls && cls->extension) {
    type = lowerTrim(cls->name);
    result = self.value;
    // The object now counts as both self and result, and each is released at the end, so it needs
    // a second reference.
    h.lock(self.owned);
    objectResult = true;
  }
  // A filter class leaves its picture in DestinationPicture: that is what --out writes for it.
  if (!outPath.empty() && status == 0 && cls && !cls->extension && self.owned && type != "picture" &&
      type != "memoryblock" && type != "string")
    for (const Property& p : cls->properties)
      if (p.name == "DestinationPicture" && p.getter) {
        // The member's own result is given back before it is replaced, otherwise nothing would
        // refer to it any more.
        if (objectResult) h.release(result.object());
        type = "picture";
        objectResult = true;
        result = h.get(self.owned, p.name);
        if (!result.word) {
          problem = "DestinationPicture is nil: no picture to write";
          status = 1;
        }
      }
  // Nothing is written once a problem has been recorded, so a failed run does not touch an
  // existing output file.
  if (!outPath.empty() && result.word && status == 0) {
    std::string why;
    if (type == "picture") {
      if (!imaging::write(outPath, imageOf(h, result.object()), why)) {
        problem = outPath + ": " + why;
        status = 1;
      }
    } else if (type == "memoryblock" || type == "string") {
      FILE* f = fopen(outPath.c_str(), "wb");
      size_t n = type == "string" ? h.text(result.object()).size() : static_cast<size_t>(h.blockSize(result.object()));
      // The local copy keeps the text in place while fwrite reads from it.
      std::string text = type == "string" ? h.text(result.object()) : std::string();
      const void* data = type == "string" ? static_cast<const void*>(text.data()) : h.blockData(result.object());
      // An empty string or block has n = 0, and fwrite also answers 0, so it leaves an empty file
      // and counts as success.
      if (!f || fwrite(data, 1, n, f) != n) {
        problem = outPath + ": cannot write the file";
        status = 1;
      }
      if (f) fclose(f);
    } else {
      problem = "--out writes pictures, memory blocks and strings, not a " + type;
      status = 1;
    }
  }

  if (objectResult || type == "string") h.release(result.object());
  // An object or string that the member left in a by-reference variable belongs to this run and is
  // released here; plain words and booleans are not references.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].byRef && !isWordType(args[i].type) && args[i].type != "boolean") 
      h.release(reinterpret_cast<Object>(static_cast<uintptr_t>(args[i].word)));
  for (Argument& a : args) h.release(a.owned);
  h.release(self.owned);
  if (!problem.empty()) fprintf(stderr, "plughost: %s\n", problem.c_str());
  // Read only after the releases above, so the run's own references are not mistaken for ones the
  // plug-in left behind. Misuse sets status 1 even when the result was right.
  Report r = h.report();
  if (!r.clean()) {
    fprintf(stderr, "plughost: the call misused the host:\n%s", r.text.c_str());
    status = 1;
  }
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "run") == 0) return runMember(argc - 2, argv + 2);
  if (argc < 3 || strcmp(argv[1], "list") != 0) {
    fprintf(stderr, "usage: plughost list PLUGIN.dll [--json] [--version V]\n"
                    "       plughost run PLUGIN.dll CLASS|global \"declaration\" [ARG...] [--set NAME=VALUE]...\n"
                    "                [--assign \"declaration\" ARG,ARG=VALUE]... [--out FILE] [--time] [--version V]\n");
    return 2;
  }
  bool asJson = false;
  // All options are read before the load, so the version is in place when the plug-in registers.
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) asJson = true;
    else if (strcmp(argv[i], "--version") == 0 && i + 1 < argc) host().setVersion(atof(argv[++i]));
  }
  if (!host().load(argv[2])) {
    fprintf(stderr, "plughost: cannot load %s as a plug-in\n", argv[2]);
    return 1;
  }
  if (asJson) listJson(host());
  else listText(host());
  // The listing is already printed at this point; misuse during registration adds a message on
  // stderr and status 1.
  Report r = host().report();
  if (!r.clean()) {
    fprintf(stderr, "plughost: the plug-in misused the host while registering:\n%s", r.text.c_str());
    return 1;
  }
  return 0;
}
