// How well the distances in the space of the first axes reproduce the
// original distance matrix.
//
// The statistic is two passes of double sums over the pairs (i, j > i): the
// means, then the centred products. Each sum is taken with the rows of the
// matrix as its blocks: row i's terms (j = i + 1 .. n - 1) are added in
// kLanes interleaved lanes (the term of j in lane (j - i - 1) mod kLanes,
// each lane in order of j), the lanes added in a fixed tree, and the rows'
// partial sums added in row order. No step depends on the number of threads
// or on the width of the vectors that compute the lanes (8-wide vectors
// add their two halves into the lanes one after the other, as two steps of
// four), so the bits are the same on every machine and thread count; the
// rows are shared among the threads. The original distances are read from
// the upper half of the square or from the packed triangle above the
// diagonal, the same values in the same order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "bcpolar/interpret.h"
#include "interpret/interpret_threads.h"
#include "interpret/vector_paths.h"

namespace bcpolar {

namespace {

// Lanes of a row's sums: one 256-bit vector of doubles.
constexpr size_t kLanes = 4;

// Pairs per item of whole rows (at least one row).
constexpr size_t kPairsPerItem = 1 << 16;

// The axes of the fixed-size paths; more take the general one.
constexpr size_t kMostFixedAxes = 6;

// Items of whole rows of the upper triangle: item k holds the rows
// starts[k] .. starts[k + 1] - 1.
std::vector<size_t> ItemStarts(size_t n) {
  std::vector<size_t> starts = {0};
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    pairs += n - 1 - i;
    if (pairs >= kPairsPerItem) {
      starts.push_back(i + 1);
      pairs = 0;
    }
  }
  if (starts.back() < n - 1) starts.push_back(n - 1);
  return starts;
}

// The scores as the passes read them.
struct Space {
  size_t n = 0, axes = 0;
  std::vector<const float*> axis;  // axis[a][i]: row i on axis a + 1
  const float* distances = nullptr;  // the n x n square, or
  const float* upper = nullptr;      // the packed triangle above the diagonal
};

// Row i's original distances to the rows j > i: d(i, j) at [j - i - 1].
inline const float* RowAbove(const Space& space, size_t i) {
  if (space.upper != nullptr) return space.upper + i * (space.n - 1) - i * (i - 1) / 2;
  return space.distances + i * space.n + i + 1;
}

// Four double lanes, and four floats to fill them. Every operation on them
// is the IEEE operation of each lane, so the bits are those of four scalar
// chains, whichever instructions compute them. Aligned as a double: the
// portable and the AVX code would assume different alignments otherwise.
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double)), aligned(sizeof(double))));
typedef float FloatLanes __attribute__((vector_size(kLanes * sizeof(float))));

inline __attribute__((always_inline)) FloatLanes LoadFloats(const float* p) {
  FloatLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight lanes, for processors whose vectors hold them: two steps of four
// at once, their halves added into the four lanes in turn.
// (Only the AVX-512 path, inlined, passes them: the ABI of the others
// never carries them.)
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double WideLanes __attribute__((vector_size(2 * kLanes * sizeof(double)), aligned(sizeof(double))));
typedef float WideFloatLanes __attribute__((vector_size(2 * kLanes * sizeof(float))));

inline __attribute__((always_inline)) WideLanes LoadWide(const float* p) {
  WideFloatLanes v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, WideLanes);
}
inline __attribute__((always_inline)) void AddHalves(const WideLanes& v, Lanes* acc) {
  *acc += Lanes{v[0], v[1], v[2], v[3]};
  *acc += Lanes{v[4], v[5], v[6], v[7]};
}

// The distances in the space of axes 1..a + 1 from the running squared
// distance, in place: square roots of each lane (without errno to set, the
// compiler takes the four as one vector instruction where it can). On axis
// 1 alone the root of d * d is |d| (in binary floating point the correctly
// rounded root of the rounded square of d is |d| exactly, barring overflow
// and underflow, which differences of floats squared in double cannot
// reach), so the sign bit is cleared instead.
struct Roots {
  template <typename V>
  static inline __attribute__((always_inline)) void Apply(size_t a, const V& d, V* v) {
    constexpr size_t kCount = sizeof(V) / sizeof(double);
    if (a == 0) {
      int64_t bits[kCount];
      std::memcpy(bits, &d, sizeof bits);
      for (size_t l = 0; l < kCount; ++l) bits[l] &= INT64_MAX;
      std::memcpy(v, bits, sizeof bits);
      return;
    }
    for (size_t l = 0; l < kCount; ++l) (*v)[l] = std::sqrt((*v)[l]);
  }
  static double Apply(size_t a, double d, double running) { return a == 0 ? std::fabs(d) : std::sqrt(running); }
};

// The first pass over row i: out[a] sums the Euclidean distances to the
// rows j > i in the space of axes 1..a + 1 (the squared distance grows one
// axis at a time), out[axes] the original distances. `scratch` holds
// axes + 1 Lanes when kAxes is 0 (any number of axes).
template <size_t kAxes, bool kWide>
inline __attribute__((always_inline)) void RowMeans(const Space& space, size_t i, Lanes* scratch, double* out) {
  const size_t axes = kAxes > 0 ? kAxes : space.axes, n = space.n;
  Lanes fixed[kAxes + 1];
  Lanes* acc = kAxes > 0 ? fixed : scratch;
  for (size_t s = 0; s <= axes; ++s) acc[s] = Lanes{0, 0, 0, 0};
  const float* above = RowAbove(space, i);
  size_t j = i + 1;
  if constexpr (kWide)
    for (; j + 2 * kLanes <= n; j += 2 * kLanes) {
      WideLanes running = {0, 0, 0, 0, 0, 0, 0, 0};
      for (size_t a = 0; a < axes; ++a) {
        const WideLanes d = static_cast<double>(space.axis[a][i]) - LoadWide(space.axis[a] + j);
        running += d * d;
        WideLanes root = running;
        Roots::Apply(a, d, &root);
        AddHalves(root, &acc[a]);
      }
      AddHalves(LoadWide(above + (j - i - 1)), &acc[axes]);
    }
  for (; j + kLanes <= n; j += kLanes) {
    Lanes running = {0, 0, 0, 0};
    for (size_t a = 0; a < axes; ++a) {
      const Lanes d = static_cast<double>(space.axis[a][i]) -
                      __builtin_convertvector(LoadFloats(space.axis[a] + j), Lanes);
      running += d * d;
      Lanes root = running;
      Roots::Apply(a, d, &root);
      acc[a] += root;
    }
    acc[axes] += __builtin_convertvector(LoadFloats(above + (j - i - 1)), Lanes);
  }
  for (size_t l = 0; j < n; ++j, ++l) {
    double running = 0;
    for (size_t a = 0; a < axes; ++a) {
      const double d = static_cast<double>(space.axis[a][i]) - space.axis[a][j];
      running += d * d;
      acc[a][l] += Roots::Apply(a, d, running);
    }
    acc[axes][l] += above[j - i - 1];
  }
  for (size_t s = 0; s <= axes; ++s) out[s] = (acc[s][0] + acc[s][1]) + (acc[s][2] + acc[s][3]);
}

// The second pass over row i: out[0] sums dy^2, out[1 + a] dx^2 and
// out[1 + axes + a] dx dy, dy and dx the distances less their means.
// `scratch` holds 2 axes + 1 Lanes when kAxes is 0.
template <size_t kAxes, bool kWide>
inline __attribute__((always_inline)) void RowProducts(const Space& space, size_t i, double meanOriginal,
                                                       const double* meanOrdination, Lanes* scratch, double* out) {
  const size_t axes = kAxes > 0 ? kAxes : space.axes, n = space.n;
  Lanes fixed[2 * kAxes + 1];
  Lanes* acc = kAxes > 0 ? fixed : scratch;
  for (size_t s = 0; s <= 2 * axes; ++s) acc[s] = Lanes{0, 0, 0, 0};
  const float* above = RowAbove(space, i);
  size_t j = i + 1;
  if constexpr (kWide)
    for (; j + 2 * kLanes <= n; j += 2 * kLanes) {
      const WideLanes dy = LoadWide(above + (j - i - 1)) - meanOriginal;
      AddHalves(dy * dy, &acc[0]);
      WideLanes running = {0, 0, 0, 0, 0, 0, 0, 0};
      for (size_t a = 0; a < axes; ++a) {
        const WideLanes d = static_cast<double>(space.axis[a][i]) - LoadWide(space.axis[a] + j);
        running += d * d;
        WideLanes dx = running;
        Roots::Apply(a, d, &dx);
        dx -= meanOrdination[a];
        AddHalves(dx * dx, &acc[1 + a]);
        AddHalves(dx * dy, &acc[1 + axes + a]);
      }
    }
  for (; j + kLanes <= n; j += kLanes) {
    const Lanes dy = __builtin_convertvector(LoadFloats(above + (j - i - 1)), Lanes) - meanOriginal;
    acc[0] += dy * dy;
    Lanes running = {0, 0, 0, 0};
    for (size_t a = 0; a < axes; ++a) {
      const Lanes d = static_cast<double>(space.axis[a][i]) -
                      __builtin_convertvector(LoadFloats(space.axis[a] + j), Lanes);
      running += d * d;
      Lanes dx = running;
      Roots::Apply(a, d, &dx);
      dx -= meanOrdination[a];
      acc[1 + a] += dx * dx;
      acc[1 + axes + a] += dx * dy;
    }
  }
  for (size_t l = 0; j < n; ++j, ++l) {
    const double dy = static_cast<double>(above[j - i - 1]) - meanOriginal;
    acc[0][l] += dy * dy;
    double running = 0;
    for (size_t a = 0; a < axes; ++a) {
      const double d = static_cast<double>(space.axis[a][i]) - space.axis[a][j];
      running += d * d;
      const double dx = Roots::Apply(a, d, running) - meanOrdination[a];
      acc[1 + a][l] += dx * dx;
      acc[1 + axes + a][l] += dx * dy;
    }
  }
  for (size_t s = 0; s <= 2 * axes; ++s) out[s] = (acc[s][0] + acc[s][1]) + (acc[s][2] + acc[s][3]);
}

// One pass's rows first..end - 1, row i's sums into partials[i * width ..].
struct PassRows {
  const Space* space;
  bool products;  // the second pass
  double meanOriginal;
  const double* meanOrdination;
  Lanes* scratch;  // for the general path
  double* partials;
  size_t width;
};

template <size_t kAxes, bool kWide>
inline __attribute__((always_inline)) void RunRows(const PassRows& p, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) {
    double* out = p.partials + i * p.width;
    if (p.products)
      RowProducts<kAxes, kWide>(*p.space, i, p.meanOriginal, p.meanOrdination, p.scratch, out);
    else
      RowMeans<kAxes, kWide>(*p.space, i, p.scratch, out);
  }
}

template <bool kWide>
inline __attribute__((always_inline)) void DispatchRows(const PassRows& p, size_t first, size_t end) {
  switch (p.space->axes) {
    case 1: return RunRows<1, kWide>(p, first, end);
    case 2: return RunRows<2, kWide>(p, first, end);
    case 3: return RunRows<3, kWide>(p, first, end);
    case 4: return RunRows<4, kWide>(p, first, end);
    case 5: return RunRows<5, kWide>(p, first, end);
    case 6: return RunRows<6, kWide>(p, first, end);
    default: return RunRows<0, kWide>(p, first, end);
  }
}
static_assert(kMostFixedAxes == 6, "DispatchRows lists the fixed paths");

void PortableRows(const PassRows& p, size_t first, size_t end) { DispatchRows<false>(p, first, end); }

using RowsFunction = void (*)(const PassRows&, size_t, size_t);
#if defined(__x86_64__) || defined(__i386__)
// The same lanes in 256-bit registers.
__attribute__((target("avx2"))) void Avx2Rows(const PassRows& p, size_t first, size_t end) {
  DispatchRows<false>(p, first, end);
}
// Eight lanes in 512-bit registers: twice the square roots of a 256-bit
// instruction.
__attribute__((target("avx512f"))) void Avx512Rows(const PassRows& p, size_t first, size_t end) {
  DispatchRows<true>(p, first, end);
}
RowsFunction ProcessorRows() {
  return interpret::UseAvx512() ? Avx512Rows : interpret::UseAvx2() ? Avx2Rows : PortableRows;
}
#else
RowsFunction ProcessorRows() { return PortableRows; }
#endif

// One pass over every row on control.threads, then the rows' partial sums
// added in row order into totals (width of them). The first pass also
// sets *firstBadRow to the first row whose original distances do not sum
// to a finite number (one of them is not finite: sums of floats in double
// cannot overflow), n when there is none. False when stopped.
bool Pass(const Space& space, const InterpretControl& control, interpret::StopFlag* stop, bool products,
          double meanOriginal, const double* meanOrdination, std::vector<double>* totals,
          size_t* firstBadRow = nullptr) {
  const size_t width = products ? 2 * space.axes + 1 : space.axes + 1;
  const std::vector<size_t> starts = ItemStarts(space.n);
  const size_t items = starts.size() - 1;
  std::vector<double> partials(space.n * width, 0.0);
  std::vector<std::vector<double>> lanes(static_cast<size_t>(interpret::ItemThreads(control, items)));
  const RowsFunction rows = ProcessorRows();
  if (!interpret::ForEachItem(items, control, stop, [&](size_t item, int32_t worker) {
        // (GCC's vector types share the alias set of their elements.)
        std::vector<double>& scratch = lanes[static_cast<size_t>(worker)];
        scratch.resize(width * kLanes);
        Lanes* room = reinterpret_cast<Lanes*>(scratch.data());
        const PassRows p{&space, products, meanOriginal, meanOrdination, room, partials.data(), width};
        rows(p, starts[item], starts[item + 1]);
      }))
    return false;
  totals->assign(width, 0.0);
  for (size_t i = 0; i + 1 < space.n; ++i)
    for (size_t s = 0; s < width; ++s) (*totals)[s] += partials[i * width + s];
  if (firstBadRow != nullptr) {
    *firstBadRow = space.n;
    for (size_t i = 0; i + 1 < space.n; ++i)
      if (!std::isfinite(partials[i * width + space.axes])) {
        *firstBadRow = i;
        break;
      }
  }
  return true;
}

// The index of the first distance that is not finite (its exponent bits
// all set), or the matrix's size when all are; the rows' blocks checked on
// the threads, each block in a loop of vectors.
size_t FirstNotFinite(const std::vector<float>& distances, size_t n, const InterpretControl& control,
                      interpret::StopFlag* stop) {
  constexpr size_t kRowsPerBlock = 64;
  const size_t blocks = (n + kRowsPerBlock - 1) / kRowsPerBlock;
  std::vector<size_t> firstBad(blocks, distances.size());
  interpret::ForEachItem(blocks, control, stop, [&](size_t block, int32_t) {
    const size_t begin = block * kRowsPerBlock * n, end = std::min(distances.size(), begin + kRowsPerBlock * n);
    const float* values = distances.data();
    uint32_t any = 0;
    for (size_t k = begin; k < end; ++k) {
      uint32_t bits;
      std::memcpy(&bits, values + k, sizeof bits);
      any |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    if (!any) return;
    for (size_t k = begin; k < end; ++k)
      if (!std::isfinite(values[k])) {
        firstBad[block] = k;
        return;
      }
  });
  for (size_t bad : firstBad)
    if (bad < distances.size()) return bad;
  return distances.size();
}

// The scores as Space's axes: refused unless every axis has n finite
// scores, n >= 3.
Status CheckScores(const AxisScores& scores) {
  if (scores.empty()) return Status::InvalidInput("no axis scores");
  const size_t n = scores[0].size();
  for (size_t a = 0; a < scores.size(); ++a) {
    if (scores[a].size() != n)
      return Status::InvalidInput("axis " + std::to_string(a + 1) + " has " +
                                  std::to_string(scores[a].size()) + " scores, axis 1 has " +
                                  std::to_string(n));
    for (size_t i = 0; i < n; ++i)
      if (!std::isfinite(scores[a][i]))
        return Status::InvalidInput("row " + std::to_string(i + 1) + " has no finite score on axis " +
                                    std::to_string(a + 1));
  }
  if (n < 3) return Status::InvalidInput("distances among fewer than 3 rows say nothing of their fit");
  return Status::OK();
}

Status NotFinite(size_t i, size_t j) {
  return Status::InvalidInput("distance " + std::to_string(i + 1) + "," + std::to_string(j + 1) +
                              " is not finite");
}

// The two passes over `space` (its distances set), and the fits from their
// sums. Unless the distances were checked already, a distance above the
// diagonal that is not finite, found by the first pass, refuses them.
Status FitSpace(const AxisScores& scores, Space* space, bool checked, interpret::StopFlag* stop,
                const InterpretControl& control, std::vector<AxisDistanceFit>* fits) {
  const size_t n = scores[0].size();
  space->n = n;
  space->axes = scores.size();
  for (const std::vector<float>& axis : scores) space->axis.push_back(axis.data());
  const size_t axes = space->axes;
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;

  // The means.
  std::vector<double> sums;
  size_t badRow = n;
  if (!Pass(*space, control, stop, false, 0, nullptr, &sums, &badRow)) return Status::Cancelled();
  if (!checked && badRow < n) {
    const float* above = RowAbove(*space, badRow);
    for (size_t j = badRow + 1; j < n; ++j)
      if (!std::isfinite(above[j - badRow - 1])) return NotFinite(badRow, j);
  }
  const double meanOriginal = sums[axes] / pairs;
  std::vector<double> meanOrdination(axes);
  for (size_t a = 0; a < axes; ++a) meanOrdination[a] = sums[a] / pairs;

  // The centred products: syy, then sxx and sxy of each axis.
  std::vector<double> products;
  if (!Pass(*space, control, stop, true, meanOriginal, meanOrdination.data(), &products))
    return Status::Cancelled();
  const double syy = products[0];

  double previous = 0;
  for (size_t a = 0; a < axes; ++a) {
    const double sxx = products[1 + a], sxy = products[1 + axes + a];
    double r2 = sxx > 0 && syy > 0 ? sxy * sxy / (sxx * syy) : NAN;
    AxisDistanceFit fit;
    fit.cumulativeR2 = static_cast<float>(r2);
    fit.incrementR2 = static_cast<float>(r2 - previous);
    previous = std::isfinite(r2) ? r2 : previous;
    fits->push_back(fit);
  }
  return Status::OK();
}

}  // namespace

Status FitAxisDistances(const AxisScores& scores, const std::vector<float>& distances,
                        std::vector<AxisDistanceFit>* fits, const InterpretControl& control) {
  fits->clear();
  Status status = CheckScores(scores);
  if (!status.ok()) return status;
  const size_t n = scores[0].size();
  if (distances.size() != n * n)
    return Status::InvalidInput("the distance matrix has " + std::to_string(distances.size()) +
                                " values, " + std::to_string(n) + " x " + std::to_string(n) +
                                " expected");
  interpret::StopFlag stop(control);
  const size_t bad = FirstNotFinite(distances, n, control, &stop);
  if (stop.stopped()) return Status::Cancelled();
  if (bad < distances.size()) return NotFinite(bad / n, bad % n);
  Space space;
  space.distances = distances.data();
  status = FitSpace(scores, &space, true, &stop, control, fits);
  if (!status.ok()) fits->clear();
  return status;
}

Status FitAxisUpperDistances(const AxisScores& scores, const float* upper, size_t count,
                             std::vector<AxisDistanceFit>* fits, const InterpretControl& control) {
  fits->clear();
  Status status = CheckScores(scores);
  if (!status.ok()) return status;
  const size_t n = scores[0].size();
  if (count != n * (n - 1) / 2)
    return Status::InvalidInput("the distances above the diagonal are " + std::to_string(count) + ", " +
                                std::to_string(n * (n - 1) / 2) + " expected for " + std::to_string(n) +
                                " rows");
  interpret::StopFlag stop(control);
  Space space;
  space.upper = upper;
  status = FitSpace(scores, &space, false, &stop, control, fits);
  if (!status.ok()) fits->clear();
  return status;
}

}  // namespace bcpolar
