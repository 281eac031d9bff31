// The registration records the host reads: fixed arrays of 32-bit words.
#pragma once
#include <cstddef>
#include <cstdint>

// A getter or setter word with every bit set: the host reads or writes the property itself,
// at the parameter's byte offset within the instance data.
#define StandardAccessor (reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFFFu)))

struct PropertyDefinition {
  const char* group;
  const char* name;
  const char* type;
  uint32_t    flags;
  void*       getter;
  void*       setter;
  uint32_t    parameter;
  uint32_t    reserved[3];
};

struct MethodDefinition {
  void*       function;
  void*       setter;
  const char* declaration;
  uint32_t    flags;
};

// The form hosts older than 5.9 read: the flags word is absent.
struct OldMethodDefinition {
  void*       function;
  void*       setter;
  const char* declaration;
};

struct EventDefinition {
  const char* declaration;
  uint32_t    hostWord;  // written by the host at registration; handed back to GetEventInstance
};

struct ClassDefinition {
  uint32_t                  version;
  const char*               name;
  const char*               superName;
  uint32_t                  dataSize;
  uint32_t                  dataOffset;  // written by the host at registration
  void*                     constructor;
  void*                     destructor;
  const PropertyDefinition* properties;
  uint32_t                  propertyCount;
  const void*               methods;     // MethodDefinition[], or OldMethodDefinition[] on old hosts
  uint32_t                  methodCount;
  EventDefinition*          events;
  uint32_t                  eventCount;
  uint32_t                  reserved[7];
  uint32_t                  flags;
};

constexpr uint32_t kRecordVersion = 8;

// Casts any function to the untyped word a record stores.
template <typename F> constexpr void* fn(F* f) { return reinterpret_cast<void*>(f); }

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PropertyDefinition) == 40, "PropertyDefinition is 10 words");
static_assert(sizeof(MethodDefinition) == 16, "MethodDefinition is 4 words");
static_assert(sizeof(OldMethodDefinition) == 12, "old MethodDefinition is 3 words");
static_assert(sizeof(EventDefinition) == 8, "EventDefinition is 2 words");
static_assert(sizeof(ClassDefinition) == 84, "ClassDefinition is 21 words");
static_assert(offsetof(PropertyDefinition, getter) == 16 && offsetof(PropertyDefinition, parameter) == 24, "");
static_assert(offsetof(MethodDefinition, declaration) == 8 && offsetof(MethodDefinition, flags) == 12, "");
static_assert(offsetof(ClassDefinition, dataOffset) == 16 && offsetof(ClassDefinition, properties) == 28, "");
static_assert(offsetof(ClassDefinition, methods) == 36 && offsetof(ClassDefinition, events) == 44, "");
static_assert(offsetof(ClassDefinition, reserved) == 52 && offsetof(ClassDefinition, flags) == 80, "");
// Every field at the word the host reads it from, so that no two neighbours of one type can
// trade places unnoticed.
static_assert(offsetof(PropertyDefinition, group) == 0 && offsetof(PropertyDefinition, name) == 4 &&
              offsetof(PropertyDefinition, type) == 8 && offsetof(PropertyDefinition, flags) == 12 &&
              offsetof(PropertyDefinition, setter) == 20 && offsetof(PropertyDefinition, reserved) == 28, "");
static_assert(offsetof(MethodDefinition, function) == 0 && offsetof(MethodDefinition, setter) == 4, "");
static_assert(offsetof(OldMethodDefinition, function) == 0 && offsetof(OldMethodDefinition, setter) == 4 &&
              offsetof(OldMethodDefinition, declaration) == 8, "");
static_assert(offsetof(EventDefinition, declaration) == 0 && offsetof(EventDefinition, hostWord) == 4, "");
static_assert(offsetof(ClassDefinition, version) == 0 && offsetof(ClassDefinition, name) == 4 &&
              offsetof(ClassDefinition, superName) == 8 && offsetof(ClassDefinition, dataSize) == 12 &&
              offsetof(ClassDefinition, constructor) == 20 && offsetof(ClassDefinition, destructor) == 24 &&
              offsetof(ClassDefinition, propertyCount) == 32 && offsetof(ClassDefinition, methodCount) == 40 &&
              offsetof(ClassDefinition, eventCount) == 48, "");
#endif
