// One heap block for a record and everything it points to, as the engine
// hands out what it returns: one free of the block's start releases all of
// it. The layout is made twice by the same code, once to measure (every
// piece then lives in scratch memory of its own, so the code writes the
// same way in both passes) and once into the block, so what is written and
// what is measured cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvel::standin {

class OneBlock {
 public:
  // Measuring.
  OneBlock() = default;
  // Into `block`, zero-filled, of at least the measured `size` bytes.
  OneBlock(void* block, size_t size) : block_(static_cast<uint8_t*>(block)), capacity_(size) {}

  // `bytes` zero-filled bytes aligned for `alignment`, after everything
  // taken before.
  void* Take(size_t bytes, size_t alignment);
  template <typename T>
  T* New(size_t count = 1) {
    return static_cast<T*>(Take(sizeof(T) * count, alignof(T)));
  }
  size_t Size() const { return at_; }

 private:
  uint8_t* block_ = nullptr;
  size_t capacity_ = 0;
  size_t at_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> scratch_;
};

// Lays out `write(OneBlock&)` in a block of the process heap (zero-filled;
// HeapFree releases it); what `write` takes first lies at the block's start.
// Null when the heap has no room.
void* InOneBlock(const std::function<void(OneBlock&)>& write);

}  // namespace orvel::standin
