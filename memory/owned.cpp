// MemoryBlockZKR, which owns fixed, zero-filled global memory and shows it as a MemoryBlock,
// and NewMemoryBlockFromPtrZKR, which shows any address as one.
#include "frame/owners.h"
#include "frame/register.h"
#include "memory/members.h"

namespace {

// Instance data as the host reads it directly.
struct OwnedBlock {
  REALmemoryBlock memory;   // a host block over the owned memory, not owning it; nil when none
  int32_t         size;     // 0 when nothing is owned
  uint32_t        address;  // of the fixed global memory; 0 when nothing is owned
};
static_assert(sizeof(OwnedBlock) == 12 || sizeof(void*) != 4, "MemoryBlockZKR data is three words");

void MemoryBlockZKR_Close(REALobject self);
HostBoolean MemoryBlockZKR_Create(REALobject self, int32_t size);

const PropertyDefinition kProperties[] = {
  { nullptr, "Address", "Integer",     0, StandardAccessor, nullptr, offsetof(OwnedBlock, address), {} },
  { nullptr, "Size",    "Integer",     0, StandardAccessor, nullptr, offsetof(OwnedBlock, size),    {} },
  { nullptr, "Memory",  "Memoryblock", 0, StandardAccessor, nullptr, offsetof(OwnedBlock, memory),  {} },
};

const MethodDefinition kMethods[] = {
  { fn(MemoryBlockZKR_Close),  nullptr, "Close",                               0 },
  { fn(MemoryBlockZKR_Create), nullptr, "Create(size as integer) as boolean", 0 },
};

OwnedBlock* ownedBlock(REALobject self) { return instanceData<OwnedBlock>(kMemoryBlockZKRClass, self); }

// Also the destructor, so a second call finds nothing left.
void MemoryBlockZKR_Close(REALobject self) {
  OwnedBlock* d = ownedBlock(self);
  unlockAndClear(d->memory);
  if (d->address) {
    GlobalFree(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(d->address)));
    d->address = 0;
  }
  d->size = 0;
}

HostBoolean MemoryBlockZKR_Create(REALobject self, int32_t size) {
  MemoryBlockZKR_Close(self);
  if (size <= 0) return 0;
  Global memory(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
  if (!memory) return 0;
  OwnedBlock* d = ownedBlock(self);
  d->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory.release()));
  d->size = size;
  // Without a host block the memory is still owned, and its address still usable.
  d->memory = PtrToMemoryBlock(reinterpret_cast<void*>(static_cast<uintptr_t>(d->address)));
  return 1;
}

}  // namespace

ClassDefinition kMemoryBlockZKRClass = {
  kRecordVersion, "MemoryBlockZKR", nullptr, sizeof(OwnedBlock), 0, nullptr, fn(MemoryBlockZKR_Close),
  kProperties, countOf(kProperties), kMethods, countOf(kMethods), nullptr, 0, {}, 0,
};

REALmemoryBlock NewMemoryBlockFromPtrZKR(int32_t ptr) {
  if (ptr == 0) return nullptr;
  return PtrToMemoryBlock(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(ptr))));
}
