#include "standins/fwpuclnt/one_block.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace orvel::standin {

void* OneBlock::Take(size_t bytes, size_t alignment) {
  at_ = (at_ + alignment - 1) / alignment * alignment;
  if (block_ == nullptr) {
    at_ += bytes;
    scratch_.push_back(std::make_unique<uint8_t[]>(bytes == 0 ? 1 : bytes));
    return scratch_.back().get();
  }
  // The same layout was measured before: running past it is a fault of
  // this library, and writing on would corrupt the caller's heap.
  if (at_ + bytes > capacity_) std::abort();
  void* piece = block_ + at_;
  at_ += bytes;
  return piece;
}

void* InOneBlock(const std::function<void(OneBlock&)>& write) {
  OneBlock measure;
  write(measure);
  const size_t size = measure.Size() == 0 ? 1 : measure.Size();
  // The heap's blocks are aligned for any record the engine hands out.
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  if (block == nullptr) return nullptr;
  OneBlock into(block, size);
  write(into);
  return block;
}

}  // namespace orvel::standin
