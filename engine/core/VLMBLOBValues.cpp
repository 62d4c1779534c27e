#include "engine/core/VLMBLOBValues.h"

#include "engine/foundation/VLMConst.h"
#include "engine/foundation/VLMException.h"

TVLMBLOBValueTable::TVLMBLOBValueTable(TVLMMemoryManager& memory) : FMemory(memory) {}

TVLMBLOBValueTable::~TVLMBLOBValueTable() {
  for (auto& [handle, entry] : FEntries) {
    void* p = entry.Data;
    try {
      FMemory.FreeAndNilMem(p);
    } catch (...) {  // a destructor never throws; the block is lost then
    }
  }
}

uint32_t TVLMBLOBValueTable::Allocate(uint32_t Size) {
  auto* data = static_cast<uint8_t*>(FMemory.GetMem(Size));
  std::lock_guard<std::mutex> guard(FMutex);
  // Next handle in sequence, skipping 0 and any handle still held.
  uint32_t handle = FLastHandle;
  do {
    ++handle;
  } while (handle == 0 || FEntries.contains(handle));
  FLastHandle = handle;
  FEntries.emplace(handle, Entry{data, Size, 1});
  return handle;
}

TVLMBLOBValueTable::Entry& TVLMBLOBValueTable::Find(uint32_t Handle, int32_t ErrorCode) {
  const auto it = FEntries.find(Handle);
  if (it == FEntries.end()) throw EVLMException(ErrorCode, ErrorLNilPointer);
  return it->second;
}

TVLMBLOBBlock TVLMBLOBValueTable::Get(uint32_t Handle, int32_t ErrorCode) {
  std::lock_guard<std::mutex> guard(FMutex);
  const Entry& entry = Find(Handle, ErrorCode);
  return TVLMBLOBBlock{entry.Data, entry.Size};
}

void TVLMBLOBValueTable::AddReference(uint32_t Handle, int32_t ErrorCode) {
  std::lock_guard<std::mutex> guard(FMutex);
  ++Find(Handle, ErrorCode).References;
}

void TVLMBLOBValueTable::Release(uint32_t Handle, int32_t ErrorCode) {
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    Entry& entry = Find(Handle, ErrorCode);
    if (--entry.References > 0) return;
    data = entry.Data;
    FEntries.erase(Handle);
    ++FFreed;
  }
  FMemory.FreeAndNilMem(data);
}

int32_t TVLMBLOBValueTable::ReferenceCount(uint32_t Handle) {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto it = FEntries.find(Handle);
  return it == FEntries.end() ? 0 : it->second.References;
}

size_t TVLMBLOBValueTable::BlockCount() {
  std::lock_guard<std::mutex> guard(FMutex);
  return FEntries.size();
}

uint64_t TVLMBLOBValueTable::FreedCount() {
  std::lock_guard<std::mutex> guard(FMutex);
  return FFreed;
}

TVLMBLOBValueTable& BLOBValues() {
  static TVLMBLOBValueTable table;
  return table;
}
