/*
 * Holds a byte sequence in a vector, so copies are deep and equality compares size and contents.
 */
#pragma once
// Bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvandcore/RKExport.h"

// A value of raw bytes.
class RK_API RKBlob {
 public:
  RKBlob() = default;
  RKBlob(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {}
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // The temporary copies the bytes before the old ones are replaced, so `data` may point into this
  // blob.
  void Assign(const void* data, std::size_t size) { *this = RKBlob(data, size); }
  friend bool operator==(const RKBlob&, const RKBlob&) = default;

 private:
  std::vector<std::uint8_t> bytes_;
};
