#include "engine/square_distances.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "ordination/worker_threads.h"
#include "platform/allocation.h"

namespace bcpolar {
namespace {

// Rows whose upper parts one work item writes: 64 rows of 4-float columns
// are 64 write streams, each completing a cache line every 4 steps.
constexpr uint64_t kBlockRows = 64;
// Below this many pairs the matrix is completed on one thread.
constexpr uint64_t kMinimumParallelPairs = uint64_t{1} << 18;

int32_t Threads(RunContext* run, uint64_t rows) {
  if (run == nullptr) return 1;
  return LoopThreads(run, rows * (rows > 0 ? rows - 1 : 0) / 2, kMinimumParallelPairs);
}

// Rows [begin, end) of the upper half and the diagonal: D(r, s) = D(s, r)
// for every s > r. The rows s at or past `end` lie wholly below the block;
// where SSE2 is there they go over four at a time in 4 x 4 transposes.
void MirrorBlock(float* d, uint64_t n, uint64_t begin, uint64_t end) {
  for (uint64_t r = begin; r < end; ++r) {
    float* row = d + r * n;
    row[r] = 0.0f;
    for (uint64_t s = r + 1; s < end; ++s) row[s] = d[s * n + r];
  }
  uint64_t s = end;
#if defined(__SSE2__)
  for (; s + 4 <= n; s += 4) {
    const float* lower = d + s * n;
    uint64_t r = begin;
    for (; r + 4 <= end; r += 4) {
      __m128 r0 = _mm_loadu_ps(lower + r);
      __m128 r1 = _mm_loadu_ps(lower + n + r);
      __m128 r2 = _mm_loadu_ps(lower + 2 * n + r);
      __m128 r3 = _mm_loadu_ps(lower + 3 * n + r);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(d + r * n + s, r0);
      _mm_storeu_ps(d + (r + 1) * n + s, r1);
      _mm_storeu_ps(d + (r + 2) * n + s, r2);
      _mm_storeu_ps(d + (r + 3) * n + s, r3);
    }
    for (; r < end; ++r)
      for (uint64_t k = 0; k < 4; ++k) d[r * n + s + k] = lower[k * n + r];
  }
#endif
  for (; s < n; ++s)
    for (uint64_t r = begin; r < end; ++r) d[r * n + s] = d[s * n + r];
}

bool Mirror(RunContext* run, float* square, uint64_t rows, int32_t threads) {
  LoopStop stop(run);
  const uint64_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  // Block 0 has the most rows below it: handing the blocks out in order
  // gives the largest items first.
  return ParallelFor(
      blocks, threads,
      [&](size_t block) {
        const uint64_t begin = block * kBlockRows;
        MirrorBlock(square, rows, begin, std::min(begin + kBlockRows, rows));
      },
      &stop);
}

}  // namespace

void FirstTouchRows(RunContext* run, float* square, uint64_t rows) {
  const int32_t threads = Threads(run, rows);
  if (threads <= 1) return;
  const uint64_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  const uint64_t cells = rows * rows;
  ParallelFor(blocks, threads, [&](size_t block) {
    const uint64_t begin = block * kBlockRows * rows;
    TouchPages(square, begin, std::min(begin + kBlockRows * rows, cells));
  });
}

void CopySquare(RunContext* run, const float* square, uint64_t rows, std::vector<float>* copy) {
  const uint64_t cells = rows * rows;
  const int32_t threads = Threads(run, rows);
  if (threads <= 1) {
    copy->assign(square, square + cells);
    return;
  }
  // The storage is had untouched, its pages faulted in by the threads; the
  // fill of resize then runs over pages already there.
  copy->clear();
  copy->reserve(static_cast<size_t>(cells));
  FirstTouchRows(run, copy->data(), rows);
  copy->resize(static_cast<size_t>(cells));
  float* to = copy->data();
  const uint64_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  ParallelFor(blocks, threads, [&](size_t block) {
    const uint64_t begin = block * kBlockRows * rows;
    const uint64_t end = std::min(begin + kBlockRows * rows, cells);
    std::copy(square + begin, square + end, to + begin);
  });
}

std::shared_ptr<float[]> CopyUpperTriangle(RunContext* run, const float* square, uint64_t rows) {
  const uint64_t count = rows * (rows > 0 ? rows - 1 : 0) / 2;
  // A parked block of the right size has its pages in memory already.
  const ParkedBlock parked = TakeParkedBlock(static_cast<size_t>(count) * sizeof(float));
  std::shared_ptr<float[]> upper =
      parked.data != nullptr
          ? std::shared_ptr<float[]>(static_cast<float*>(parked.data),
                                     [](float* block) { ::operator delete(block); })
          : std::shared_ptr<float[]>(
                new (std::nothrow) float[count == 0 ? 1 : static_cast<size_t>(count)]);
  if (!upper) return upper;
  float* to = upper.get();
  // Row i's distances start after those of the rows before it.
  auto start = [rows](uint64_t i) { return i * (rows - 1) - i * (i - 1) / 2; };
  const uint64_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  ParallelFor(blocks, Threads(run, rows), [&](size_t block) {
    const uint64_t begin = block * kBlockRows, end = std::min(begin + kBlockRows, rows);
    for (uint64_t i = begin; i < end; ++i) {
      const float* from = square + i * rows + i + 1;
      std::copy(from, from + (rows - 1 - i), to + start(i));
    }
  });
  return upper;
}

bool SquareFromLowerRows(RunContext* run, const float* source, uint64_t sourceRows, uint64_t rows,
                         float* square) {
  const int32_t threads = Threads(run, rows);
  LoopStop stop(run);
  const uint64_t blocks = (rows + kBlockRows - 1) / kBlockRows;
  // The thread that copies a block's lower parts is the first to touch
  // those pages of the square.
  const bool copied = ParallelFor(
      blocks, threads,
      [&](size_t block) {
        const uint64_t begin = block * kBlockRows;
        const uint64_t end = std::min(begin + kBlockRows, rows);
        for (uint64_t i = begin; i < end; ++i) {
          const float* from = source + (sourceRows == 0 ? i * (i - 1) / 2 : i * sourceRows);
          std::copy(from, from + i, square + i * rows);
        }
      },
      &stop);
  return copied && Mirror(run, square, rows, threads);
}

}  // namespace bcpolar
