/*
 * Adds up, for one or two rows at once, the per-column terms of a distance measure against a tile
 * of 16 other rows, one vector lane per pair. TileSums picks a compiled path; the path function
 * turns the row count into a template argument, a dispatch switch does the same with the
 * operation, and the body then loops over the columns with neither choice left inside. The running
 * sums are loaded from the caller's array before the loop and stored back after it. Nothing is
 * kept between calls but the processor's widest path, which is looked up once.
 */
#include "distance/tile_sums.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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
// Integer lanes of the same width, so that a double vector can be reinterpreted and its sign bits
// masked.
typedef int64_t LaneBits __attribute__((vector_size(32)));
constexpr int kVectors = kTileLanes / 4;

// Forced inlining lets one source serve two instruction sets: the code takes on the target of the
// function it lands in, baseline or AVX2.
#define BCPOLAR_INLINE inline __attribute__((always_inline))

// memcpy asks no alignment of p, whereas reading through a Lanes pointer would promise 32-byte
// alignment.
BCPOLAR_INLINE Lanes Load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

BCPOLAR_INLINE void Store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

BCPOLAR_INLINE Lanes Broadcast(double x) { return Lanes{x, x, x, x}; }

// Adds one column's term for four pairs to their running sums. The operation is a template
// argument, so if constexpr leaves a single formula in each instance. Only the last branch uses
// total.
template <TileOperation kOp>
BCPOLAR_INLINE Lanes Step(Lanes sum, Lanes x, Lanes y, Lanes total) {
  if constexpr (kOp == TileOperation::kAbsoluteDifference) {
    Lanes difference = x - y;
    // INT64_MAX has every bit set but the top one, which is the sign of a double: -2.5 becomes
    // 2.5.
    const LaneBits noSign = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    // Clearing the sign bit is exactly fabs.
    return sum + reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(difference) & noSign);
  } else if constexpr (kOp == TileOperation::kMinimum) {
    // The comparison is made lane by lane, and x is taken on a tie or when either value is NaN.
    // With x = 3 and y = {1, 5, 3, 0} the lanes add 1, 3, 3 and 0.
    return sum + (y < x ? y : x);
  } else if constexpr (kOp == TileOperation::kSquaredDifference) {
    Lanes difference = x - y;
    return sum + difference * difference;
  } else if constexpr (kOp == TileOperation::kProduct) {
    return sum + x * y;
  } else {
    // The square is formed first and then divided. Regrouping it as difference * (difference /
    // total) could round differently and change the bits. With x = 0.5, y = 0.25 and total = 2 the
    // term is 0.0625 / 2 = 0.03125.
    Lanes difference = x - y;
    return sum + difference * difference / total;
  }
}

// Written out lane vector by lane vector, so that the sums stay in
// registers at every optimization level.
template <TileOperation kOp, int kRows>
BCPOLAR_INLINE void Body(const double* const* rowTerms, const double* tile,
                         const double* columnTotals, int64_t columns, double* sums) {
  // Another tile width would need more or fewer of the vectors below, so the build stops instead
  // of summing part of a tile.
  static_assert(kVectors == 4, "the body is written for 16 lanes");
  const double* x0 = rowTerms[0];
  // With one row this is rowTerms[0] again, so no second pointer is read from the array.
  const double* x1 = rowTerms[kRows - 1];
  // The sums so far: a pair's sum over the columns can be taken in pieces,
  // each continuing where the last one stopped.
  Lanes a0 = Load(sums), a1 = Load(sums + 4), a2 = Load(sums + 8), a3 = Load(sums + 12);
  // The b vectors hold the second row's sums. With one row they are merely initialized here, and
  // neither updated nor stored.
  Lanes b0 = a0, b1 = a0, b2 = a0, b3 = a0;
  if constexpr (kRows == 2) {
    b0 = Load(sums + kTileLanes);
    b1 = Load(sums + kTileLanes + 4);
    b2 = Load(sums + kTileLanes + 8);
    b3 = Load(sums + kTileLanes + 12);
  }
  Lanes total = Broadcast(0.0);
  // The columns must be taken in order: floating-point addition is not associative, so partial
  // sums joined later could differ in the last bits. With zero columns the sums are stored back
  // unchanged.
  for (int64_t k = 0; k < columns; ++k) {
    // The tile is laid out column by column, 16 values for each: column 3 starts at index 48, and
    // its lane 5 is tile[53].
    const double* lanes = tile + k * kTileLanes;
    Lanes y0 = Load(lanes), y1 = Load(lanes + 4), y2 = Load(lanes + 8), y3 = Load(lanes + 12);
    if constexpr (kOp == TileOperation::kWeightedSquaredDifference) total = Broadcast(columnTotals[k]);
    Lanes x = Broadcast(x0[k]);
    a0 = Step<kOp>(a0, x, y0, total);
    a1 = Step<kOp>(a1, x, y1, total);
    a2 = Step<kOp>(a2, x, y2, total);
    a3 = Step<kOp>(a3, x, y3, total);
    if constexpr (kRows == 2) {
      // The second row reuses y0 to y3, so the tile is loaded once for both rows.
      Lanes z = Broadcast(x1[k]);
      b0 = Step<kOp>(b0, z, y0, total);
      b1 = Step<kOp>(b1, z, y1, total);
      b2 = Step<kOp>(b2, z, y2, total);
      b3 = Step<kOp>(b3, z, y3, total);
    }
  }
  // The caller's array is written only here, after the last column.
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

#if defined(__x86_64__) || defined(__i386__)
// Eight double lanes, for AVX-512: the 16 lanes of a tile in two registers.
// The same IEEE operation on every lane as above, so the same bits.
typedef double WideLanes __attribute__((vector_size(64)));
// The target attribute is needed on each wide helper: an always_inline function can be inlined
// only into a caller that has the instruction sets it asks for. These helpers can therefore be
// used only from functions compiled for avx512f.
#define BCPOLAR_WIDE inline __attribute__((always_inline, target("avx512f")))
typedef int64_t WideLaneBits __attribute__((vector_size(64)));

BCPOLAR_WIDE WideLanes WideLoad(const double* p) {
  WideLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

BCPOLAR_WIDE void WideStore(double* p, WideLanes v) { std::memcpy(p, &v, sizeof v); }

// One broadcast instruction (a vector of eight equal elements written out
// compiles to eight masked ones).
BCPOLAR_WIDE WideLanes WideBroadcast(double x) { return reinterpret_cast<WideLanes>(_mm512_set1_pd(x)); }

// The formulas and their order of operations must stay the same as in Step, or the paths would no
// longer give equal bits. A change to one belongs in the other too.
template <TileOperation kOp>
BCPOLAR_WIDE WideLanes WideStep(WideLanes sum, WideLanes x, WideLanes y, WideLanes total) {
  if constexpr (kOp == TileOperation::kAbsoluteDifference) {
    WideLanes difference = x - y;
    const WideLaneBits noSign = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX,
                                 INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    return sum + reinterpret_cast<WideLanes>(reinterpret_cast<WideLaneBits>(difference) & noSign);
  } else if constexpr (kOp == TileOperation::kMinimum) {
    return sum + (y < x ? y : x);
  } else if constexpr (kOp == TileOperation::kSquaredDifference) {
    WideLanes difference = x - y;
    return sum + difference * difference;
  } else if constexpr (kOp == TileOperation::kProduct) {
    return sum + x * y;
  } else {
    WideLanes difference = x - y;
    return sum + difference * difference / total;
  }
}

// Body with 8-lane vectors: two per row of the tile.
template <TileOperation kOp, int kRows>
BCPOLAR_WIDE void WideBody(const double* const* rowTerms, const double* tile,
                             const double* columnTotals, int64_t columns, double* sums) {
  static_assert(kTileLanes == 16, "the body is written for 16 lanes");
  const double* x0 = rowTerms[0];
  const double* x1 = rowTerms[kRows - 1];
  WideLanes a0 = WideLoad(sums), a1 = WideLoad(sums + 8);
  WideLanes b0 = a0, b1 = a0;
  if constexpr (kRows == 2) {
    // The second row's sums lie at indexes 16 to 31: b0 takes 16 to 23 and b1 takes 24 to 31.
    b0 = WideLoad(sums + kTileLanes);
    b1 = WideLoad(sums + kTileLanes + 8);
  }
  WideLanes total = WideBroadcast(0.0);
  for (int64_t k = 0; k < columns; ++k) {
    const double* lanes = tile + k * kTileLanes;
    WideLanes y0 = WideLoad(lanes), y1 = WideLoad(lanes + 8);
    if constexpr (kOp == TileOperation::kWeightedSquaredDifference)
      total = WideBroadcast(columnTotals[k]);
    WideLanes x = WideBroadcast(x0[k]);
    a0 = WideStep<kOp>(a0, x, y0, total);
    a1 = WideStep<kOp>(a1, x, y1, total);
    if constexpr (kRows == 2) {
      WideLanes z = WideBroadcast(x1[k]);
      b0 = WideStep<kOp>(b0, z, y0, total);
      b1 = WideStep<kOp>(b1, z, y1, total);
    }
  }
  WideStore(sums, a0);
  WideStore(sums + 8, a1);
  if constexpr (kRows == 2) {
    WideStore(sums + kTileLanes, b0);
    WideStore(sums + kTileLanes + 8, b1);
  }
}
#endif

// Turns the run-time operation into a template argument once per call, so that the column loop
// holds no branch on it.
template <int kRows>
BCPOLAR_INLINE void Dispatch(TileOperation op, const double* const* rowTerms, const double* tile,
                             const double* columnTotals, int64_t columns, double* sums) {
  // Without a default label, a compiler that warns about switches can point out an enumerator
  // added without a case.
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

#if defined(__x86_64__) || defined(__i386__)
// Kept apart from Dispatch because WideBody can be inlined only into a function that has the
// avx512f target itself.
template <int kRows>
BCPOLAR_WIDE void WideDispatch(TileOperation op, const double* const* rowTerms, const double* tile,
                             const double* columnTotals, int64_t columns, double* sums) {
  switch (op) {
    case TileOperation::kAbsoluteDifference:
      return WideBody<TileOperation::kAbsoluteDifference, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kMinimum:
      return WideBody<TileOperation::kMinimum, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kSquaredDifference:
      return WideBody<TileOperation::kSquaredDifference, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kProduct:
      return WideBody<TileOperation::kProduct, kRows>(rowTerms, tile, columnTotals, columns, sums);
    case TileOperation::kWeightedSquaredDifference:
      return WideBody<TileOperation::kWeightedSquaredDifference, kRows>(rowTerms, tile, columnTotals,
                                                                     columns, sums);
  }
}

#endif

// The same source compiled twice: for the baseline instruction set (two
// 128-bit halves per vector) and for AVX2 (one 256-bit register); its
// 8-lane form for AVX-512 below.
void TileSumsBaseline(TileOperation op, int32_t rowCount, const double* const* rowTerms,
                      const double* tile, const double* columnTotals, int64_t columns,
                      double* sums) {
  // A row count other than 2 is treated as one row.
  if (rowCount == 2) return Dispatch<2>(op, rowTerms, tile, columnTotals, columns, sums);
  Dispatch<1>(op, rowTerms, tile, columnTotals, columns, sums);
}

#if defined(__x86_64__) || defined(__i386__)
// Tells TileSums that both vector paths were compiled; on other processors it calls the baseline
// alone.
#define BCPOLAR_HAVE_AVX2_PATH 1
__attribute__((target("avx2"))) void TileSumsAvx2(TileOperation op, int32_t rowCount,
                                                  const double* const* rowTerms,
                                                  const double* tile, const double* columnTotals,
                                                  int64_t columns, double* sums) {
  if (rowCount == 2) return Dispatch<2>(op, rowTerms, tile, columnTotals, columns, sums);
  Dispatch<1>(op, rowTerms, tile, columnTotals, columns, sums);
}

// AVX-512F: 512-bit registers, eight double lanes each.
__attribute__((target("avx512f"))) void TileSumsAvx512(TileOperation op, int32_t rowCount,
                                                       const double* const* rowTerms,
                                                       const double* tile,
                                                       const double* columnTotals,
                                                       int64_t columns, double* sums) {
  // The avx512f target brings fused multiply-add instructions with it, so equal bits on this path
  // depend on contraction being off in the build.
  if (rowCount == 2) return WideDispatch<2>(op, rowTerms, tile, columnTotals, columns, sums);
  WideDispatch<1>(op, rowTerms, tile, columnTotals, columns, sums);
}

// The processor's widest path (the operating system must keep the
// registers too, which __builtin_cpu_supports checks).
TilePath ProcessorTilePath() {
  // Asked widest first, because a processor with AVX-512F has AVX2 as well and would otherwise
  // stop at the narrower answer.
  if (__builtin_cpu_supports("avx512f")) return TilePath::kAvx512;
  if (__builtin_cpu_supports("avx2")) return TilePath::kAvx2;
  return TilePath::kPortable;
}
#else
TilePath ProcessorTilePath() { return TilePath::kPortable; }
#endif

}  // namespace

// Maps a measure's number to the term it adds per column. The default covers the measures built on
// squared differences, and an unknown number ends there too, so the measure has to be checked
// beforehand.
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

// The processor is asked on the first call and the answer kept. A function-local static is
// initialized once even when several threads arrive together.
TilePath WidestTilePath() {
  static const TilePath widest = ProcessorTilePath();
  return widest;
}

// Relies on the enumerators being ordered narrowest first, so that the smaller number is the
// narrower path. On an AVX2 processor kAvx512 (2) becomes kAvx2 (1), while kPortable (0) stays.
TilePath UsableTilePath(TilePath widest) {
  return static_cast<int>(widest) < static_cast<int>(WidestTilePath()) ? widest : WidestTilePath();
}

const char* TilePathName(TilePath path) {
  switch (path) {
    case TilePath::kAvx512:
      return "AVX-512";
    case TilePath::kAvx2:
      return "AVX2";
    case TilePath::kPortable:
      break;
  }
  return "portable";
}

// The path is not compared with the processor here: one it lacks would end in an illegal
// instruction.
void TileSums(TileOperation op, TilePath path, int32_t rowCount, const double* const* rowTerms,
              const double* tile, const double* columnTotals, int64_t columns, double* sums) {
#ifdef BCPOLAR_HAVE_AVX2_PATH
  if (path == TilePath::kAvx512)
    return TileSumsAvx512(op, rowCount, rowTerms, tile, columnTotals, columns, sums);
  if (path == TilePath::kAvx2)
    return TileSumsAvx2(op, rowCount, rowTerms, tile, columnTotals, columns, sums);
#endif
  // Where the vector paths are not compiled, each value of path arrives here.
  TileSumsBaseline(op, rowCount, rowTerms, tile, columnTotals, columns, sums);
}

}  // namespace bcpolar
