// The body of a message between processes: little-endian values, each aligned to its size.
// The reader checks every length against what is left, so a broken peer cannot make it read
// out of bounds; a failed read latches `ok()` false.
#pragma once

#include "win32/types.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vl::com {

class WireWriter {
 public:
  template <class T>
  void Put(T v) {
    Align(sizeof(T));
    const size_t at = data_.size();
    data_.resize(at + sizeof(T));
    std::memcpy(data_.data() + at, &v, sizeof(T));
  }
  void PutBytes(const void* p, size_t n) {
    const size_t at = data_.size();
    data_.resize(at + n);
    if (n) std::memcpy(data_.data() + at, p, n);
  }
  void Align(size_t a) {
    while (data_.size() % a) data_.push_back(0);
  }
  std::vector<uint8_t>& data() { return data_; }

 private:
  std::vector<uint8_t> data_;
};

class WireReader {
 public:
  WireReader() = default;
  WireReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  WireReader(const WireReader&) = delete;
  WireReader& operator=(const WireReader&) = delete;
  // Reads a message body it keeps.
  void Adopt(std::vector<uint8_t>&& body) {
    own_ = std::move(body);
    Reset(own_.data(), own_.size());
  }
  void Reset(const uint8_t* p, size_t n) {
    p_ = p;
    n_ = n;
    at_ = 0;
    ok_ = true;
  }
  template <class T>
  bool Get(T* v) {
    if (!Align(sizeof(T)) || n_ - at_ < sizeof(T)) return Fail();
    std::memcpy(v, p_ + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  // Borrowed view of n bytes inside the message.
  const uint8_t* Take(size_t n) {
    if (!ok_ || n > n_ - at_) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = p_ + at_;
    at_ += n;
    return p;
  }
  size_t left() const { return n_ - at_; }
  bool ok() const { return ok_; }
  bool Fail() {
    ok_ = false;
    return false;
  }

 private:
  bool Align(size_t a) {
    if (!ok_) return false;
    size_t to = (at_ + a - 1) / a * a;
    if (to > n_) return false;
    at_ = to;
    return true;
  }
  std::vector<uint8_t> own_;
  const uint8_t* p_ = nullptr;
  size_t n_ = 0;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace vl::com
