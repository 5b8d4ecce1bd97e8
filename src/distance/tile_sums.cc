#include "distance/tile_sums.h"

#include <cstring>

#include "distance/distance_measures.h"

// Every function that takes or returns a vector is inlined into its caller,
// so the vector argument ABI of the baseline target never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace bcpolar {
namespace {

// Four double lanes. Each operation on it is the IEEE operation on every
// lane, so a lane computes exactly what the scalar loop computes; with
// contraction off no multiply-add is fused.
typedef double Lanes __attribute__((vector_size(32)));
typedef int64_t LaneBits __attribute__((vector_size(32)));
constexpr int kVectors = kTileLanes / 4;

#define BCPOLAR_INLINE inline __attribute__((always_inline))

BCPOLAR_INLINE Lanes Load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

BCPOLAR_INLINE void Store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

BCPOLAR_INLINE Lanes Broadcast(double x) { return Lanes{x, x, x, x}; }

template <TileOperation kOp>
BCPOLAR_INLINE Lanes Step(Lanes sum, Lanes x, Lanes y, Lanes total) {
  if constexpr (kOp == TileOperation::kAbsoluteDifference) {
    Lanes difference = x - y;
    const LaneBits noSign = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    // Clearing the sign bit is exactly fabs.
    return sum + reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(difference) & noSign);
  } else if constexpr (kOp == TileOperation::kMinimum) {
    return sum + (y < x ? y : x);
  } else if constexpr (kOp == TileOperation::kSquaredDifference) {
    Lanes difference = x - y;
    return sum + difference * difference;
  } else if constexpr (kOp == TileOperation::kProduct) {
    return sum + x * y;
  } else {
    Lanes difference = x - y;
    return sum + difference * difference / total;
  }
}

// Written out lane vector by lane vector, so that the sums stay in
// registers at every optimization level.
template <TileOperation kOp, int kRows>
BCPOLAR_INLINE void Body(const double* const* rowTerms, const double* tile,
                         const double* columnTotals, int64_t columns, double* sums) {
  static_assert(kVectors == 4, "the body is written for 16 lanes");
  const double* x0 = rowTerms[0];
  const double* x1 = rowTerms[kRows - 1];
  // The sums so far: a pair's sum over the columns can be taken in pieces,
  // each continuing where the last one stopped.
  Lanes a0 = Load(sums), a1 = Load(sums + 4), a2 = Load(sums + 8), a3 = Load(sums + 12);
  Lanes b0 = a0, b1 = a0, b2 = a0, b3 = a0;
  if constexpr (kRows == 2) {
    b0 = Load(sums + kTileLanes);
    b1 = Load(sums + kTileLanes + 4);
    b2 = Load(sums + kTileLanes + 8);
    b3 = Load(sums + kTileLanes + 12);
  }
  Lanes total = Broadcast(0.0);
  for (int64_t k = 0; k < columns; ++k) {
    const double* lanes = tile + k * kTileLanes;
    Lanes y0 = Load(lanes), y1 = Load(lanes + 4), y2 = Load(lanes + 8), y3 = Load(lanes + 12);
    if constexpr (kOp == TileOperation::kWeightedSquaredDifference) total = Broadcast(columnTotals[k]);
    Lanes x = Broadcast(x0[k]);
    a0 = Step<kOp>(a0, x, y0, total);
    a1 = Step<kOp>(a1, x, y1, total);
    a2 = Step<kOp>(a2, x, y2, total);
    a3 = Step<kOp>(a3, x, y3, total);
    if constexpr (kRows == 2) {
      Lanes z = Broadcast(x1[k]);
      b0 = Step<kOp>(b0, z, y0, total);
      b1 = Step<kOp>(b1, z, y1, total);
      b2 = Step<kOp>(b2, z, y2, total);
      b3 = Step<kOp>(b3, z, y3, total);
    }
  }
  Store(sums, a0);
  Store(sums + 4, a1);
  Store(sums + 8, a2);
  Store(sums + 12, a3);
  if constexpr (kRows == 2) {
    Store(sums + kTileLanes, b0);
    Store(sums + kTileLanes + 4, b1);
    Store(sums + kTileLanes + 8, b2);
    Store(sums + kTileLanes + 12, b3);
  }
}

template <int kRows>
BCPOLAR_INLINE void Dispatch(TileOperation op, const double* const* rowTerms, const double* tile,
                             const double* columnTotals, int64_t columns, double* sums) {
  switch (op) {
    case TileOperation::kAbsoluteDifference:
      return Body<TileOperation::kAbsoluteDifference, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kMinimum:
      return Body<TileOperation::kMinimum, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kSquaredDifference:
      return Body<TileOperation::kSquaredDifference, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kProduct:
      return Body<TileOperation::kProduct, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kWeightedSquaredDifference:
      return Body<TileOperation::kWeightedSquaredDifference, kRows>(rowTerms, tile, columnTotals,
                                                                     columns, sums);
  }
}

// The same source compiled twice: for the baseline instruction set (two
// 128-bit halves per vector) and for AVX2 (one 256-bit register).
void TileSumsBaseline(TileOperation op, int32_t rowCount, const double* const* rowTerms,
                      const double* tile, const double* columnTotals, int64_t columns,
                      double* sums) {
  if (rowCount == 2) return Dispatch<2>(op, rowTerms, tile, columnTotals, columns, sums);
  Dispatch<1>(op, rowTerms, tile, columnTotals, columns, sums);
}

#if defined(__x86_64__) || defined(__i386__)
#define BCPOLAR_HAVE_AVX2_PATH 1
__attribute__((target("avx2"))) void TileSumsAvx2(TileOperation op, int32_t rowCount,
                                                  const double* const* rowTerms,
                                                  const double* tile, const double* columnTotals,
                                                  int64_t columns, double* sums) {
  if (rowCount == 2) return Dispatch<2>(op, rowTerms, tile, columnTotals, columns, sums);
  Dispatch<1>(op, rowTerms, tile, columnTotals, columns, sums);
}

bool HasAvx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

}  // namespace

TileOperation TileOperationFor(int32_t measure) {
  switch (measure) {
    case kSorensen:
    case kRelativeSorensen:
      return TileOperation::kAbsoluteDifference;
    case kJaccard:
      return TileOperation::kMinimum;
    case kCorrelation:
      return TileOperation::kProduct;
    case kChiSquare:
      return TileOperation::kWeightedSquaredDifference;
    default:
      return TileOperation::kSquaredDifference;
  }
}

void TileSums(TileOperation op, bool portable, int32_t rowCount, const double* const* rowTerms,
              const double* tile, const double* columnTotals, int64_t columns, double* sums) {
#ifdef BCPOLAR_HAVE_AVX2_PATH
  if (!portable && HasAvx2())
    return TileSumsAvx2(op, rowCount, rowTerms, tile, columnTotals, columns, sums);
#endif
  TileSumsBaseline(op, rowCount, rowTerms, tile, columnTotals, columns, sums);
}

}  // namespace bcpolar
