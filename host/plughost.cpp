// plughost: loads a plug-in into the reference host and shows what it registered.
#include <cstdio>
#include <cstring>
#include <string>
#include "host/refhost.h"

using namespace refhost;

namespace {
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

void listJson(const Host& h) {
  printf("{\"classes\": [");
  bool firstClass = true;
  for (const Class& c : h.classes()) {
    printf("%s\n  {\"name\": %s, \"extension\": %s, \"super\": %s, \"dataSize\": %u, \"flags\": %u,\n   \"properties\": [",
           firstClass ? "" : ",", json(c.name).c_str(), c.extension ? "true" : "false",
           c.superName.empty() ? "null" : json(c.superName).c_str(), c.dataSize, c.flags);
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
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || strcmp(argv[1], "list") != 0) {
    fprintf(stderr, "usage: plughost list PLUGIN.dll [--json] [--version V]\n");
    return 2;
  }
  bool asJson = false;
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
  Report r = host().report();
  if (!r.clean()) {
    fprintf(stderr, "plughost: the plug-in misused the host while registering:\n%s", r.text.c_str());
    return 1;
  }
  return 0;
}
