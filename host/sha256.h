// SHA-256 of bytes and of files, for the record of a run's inputs.
#ifndef BCPOLAR_HOST_SHA256_H_
#define BCPOLAR_HOST_SHA256_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace bcpolar::host {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent after it.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);
  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// The SHA-256 of `bytes` in hex.
std::string Sha256Hex(std::string_view bytes);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_SHA256_H_
