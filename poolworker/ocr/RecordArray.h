// A growable array of fixed-size records: grows by half when it holds at least 16, else to the
// needed count rounded up to 4; a failed growth throws std::bad_alloc.
#pragma once

#include "lxcrt/alloc.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace ocr {

template <class T>
class RecordArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  RecordArray() = default;
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;
  ~RecordArray() { LXFree(data_); }

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  const T* data() const { return data_; }
  T& operator[](int32_t i) { return data_[i]; }
  const T& operator[](int32_t i) const { return data_[i]; }
  size_t bytes() const { return size_t(count_) * sizeof(T); }

  // Returns the new record's index.
  int32_t Append(const T& value) {
    Reserve(count_ + int64_t(1));
    data_[count_] = value;
    return count_++;
  }
  void Insert(int32_t at, const T& value) {
    Reserve(count_ + int64_t(1));
    std::memmove(data_ + at + 1, data_ + at, size_t(count_ - at) * sizeof(T));
    data_[at] = value;
    ++count_;
  }

 private:
  void Reserve(int64_t needed) {
    if (needed <= capacity_) return;
    // Indexes are signed 32-bit in the records; the wire sizes are 32-bit too.
    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max() / int64_t(sizeof(T));
    if (needed > kMaxCount) throw std::bad_alloc();
    int64_t grown = capacity_ >= 16 ? capacity_ + capacity_ / 2 : (needed + 3) & ~int64_t(3);
    if (grown < needed) grown = needed;
    if (grown > kMaxCount) grown = kMaxCount;
    void* p = LXRealloc(data_, LONG_PTR(grown) * LONG_PTR(sizeof(T)));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = int32_t(grown);
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace ocr
