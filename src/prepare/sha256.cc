/*
 * Computes SHA-256 digests of bytes that arrive in pieces of any size. Update counts the bytes,
 * gathers partial blocks in a 64-byte buffer and hands whole blocks to Blocks, which runs them
 * through the processor's SHA instructions or through plain C++, as the constructor chose for that
 * object. Both ways read and leave the eight state words in the same order, so the other methods
 * need not know which one ran. FinishHex sends the padding through Update itself and prints the
 * state, which leaves the object spent; Sha256Hex does the whole sequence for a single string.
 */
#include "prepare/sha256.h"

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define BCPOLAR_SHA_INSTRUCTIONS 1
#endif

#include "bcpolar/prepare.h"

namespace bcpolar::prepare {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, as a shift by 32 is undefined; the callers here pass 2 to 25.
inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void PortableBlock(uint32_t* state, const unsigned char* block) {
  uint32_t w[64];
  // Words are built most significant byte first whatever the byte order of the machine: bytes 61
  // 62 63 80 (hex) give 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                  kRound[i] + w[i];
    uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The values move along from h to a so that each variable is read before it is overwritten; e
    // needs the old d, so it is set before d changes.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#ifdef BCPOLAR_SHA_INSTRUCTIONS
// The rounds with the SHA extensions: four rounds per pair of sha256rnds2
// on the state held as (A, B, E, F) and (C, D, G, H), the message schedule
// four words at a time with sha256msg1 and sha256msg2.
__attribute__((target("sha,sse4.1"))) void HardwareBlocks(uint32_t* state,
                                                          const unsigned char* data, size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  // The loads put A and E in the lowest lanes, while sha256rnds2 wants A highest, then B, E and F.
  // The shuffles, this alignr and the blend regroup the words; the end of the function undoes it.
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, data += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i words[4];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      __m128i w;
      if (group < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byteSwap);
      } else {
        // The last sixteen schedule words sit in a ring of four vectors. For group 4, words[0]
        // holds w[0..3] and gives way to w[16..19]; the alignr picks w[9..12], the terms seven
        // back, from words[2] and words[3].
        w = _mm_sha256msg1_epu32(words[group & 3], words[(group + 1) & 3]);
        w = _mm_add_epi32(w, _mm_alignr_epi8(words[(group + 3) & 3], words[(group + 2) & 3], 4));
        w = _mm_sha256msg2_epu32(w, words[(group + 3) & 3]);
      }
      words[group & 3] = w;
      const __m128i k =
          _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      // After two rounds the old ABEF is the new CDGH, so the result goes into the other variable
      // and the two swap roles; the second call swaps them back, using the upper two sums of k.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool HasShaInstructions() {
  static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

Sha256::Sha256(bool portable)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
             0x5be0cd19} {
#ifdef BCPOLAR_SHA_INSTRUCTIONS
  hardware_ = !portable && HasShaInstructions();
#else
  hardware_ = false;
  (void)portable;
#endif
}

void Sha256::Blocks(const unsigned char* blocks, size_t count) {
#ifdef BCPOLAR_SHA_INSTRUCTIONS
  if (hardware_) return HardwareBlocks(state_, blocks, count);
#endif
  for (; count > 0; --count, blocks += 64) PortableBlock(state_, blocks);
}

void Sha256::Update(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t size = bytes.size();
  length_ += size;
  if (buffered_ > 0) {
    size_t take = std::min(size, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    // Between calls buffered_ stays below 64: a buffer that fills up is compressed at once.
    if (buffered_ < sizeof buffer_) return;
    Blocks(buffer_, 1);
    buffered_ = 0;
  }
  // Whole blocks are compressed straight from the caller's bytes; only the tail is copied.
  Blocks(data, size / 64);
  data += size / 64 * 64;
  size %= 64;
  std::memcpy(buffer_, data, size);
  buffered_ = size;
}

std::string Sha256::FinishHex() {
  // Taken before the padding, since Update adds the padding to length_ too.
  const uint64_t bits = length_ * 8;
  unsigned char pad[72] = {0x80};
  // The 0x80 byte and the zeros stop 8 bytes short of a block end: 3 buffered bytes take 53 more,
  // but 56 take 64, as their block has no room left for the length. With the length that is at
  // most 72 bytes, the size of pad, and the last block is always completed.
  size_t padLength = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Update(std::string_view(reinterpret_cast<const char*>(pad), padLength + 8));
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint32_t word : state_)
    for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(word >> shift) & 0xF];
  return hex;
}

}  // namespace bcpolar::prepare

namespace bcpolar {

std::string Sha256Hex(std::string_view bytes) {
  prepare::Sha256 hash;
  hash.Update(bytes);
  return hash.FinishHex();
}

}  // namespace bcpolar
