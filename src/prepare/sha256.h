// SHA-256 of a byte stream fed in pieces, for the run record of each input.
#ifndef BCPOLAR_PREPARE_SHA256_H_
#define BCPOLAR_PREPARE_SHA256_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace bcpolar::prepare {

class Sha256 {
 public:
  // Uses the processor's SHA instructions where it has them (x86-64 SHA
  // extensions, about ten times the speed) unless `portable`; both give the
  // same digest.
  explicit Sha256(bool portable = false);
  // Adds the next bytes of the stream.
  void Update(std::string_view bytes);
  // The digest of everything added, as 64 lowercase hex digits. Ends the
  // stream: call once.
  std::string FinishHex();

 private:
  // Compresses `count` 64-byte blocks into the state.
  void Blocks(const unsigned char* blocks, size_t count);

  bool hardware_;
  uint32_t state_[8];
  unsigned char buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

}  // namespace bcpolar::prepare

#endif  // BCPOLAR_PREPARE_SHA256_H_
