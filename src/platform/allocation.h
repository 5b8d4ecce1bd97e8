// The one place that allocates and releases the module's working arrays.
// Tests make allocations or releases fail through the seam below, so that the
// "Out of memory." (9) and "Error deallocating memory." (12) paths run
// without a real shortage of memory.
#ifndef BCPOLAR_PLATFORM_ALLOCATION_H_
#define BCPOLAR_PLATFORM_ALLOCATION_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "base/error_codes.h"

namespace bcpolar {


namespace allocation_seam {
// True when the next allocation must fail (consumes one step of the count).
bool NextAllocationFails();
// True when the next release must report failure (the memory is still freed).
bool NextReleaseFails();
// Makes the n-th allocation from now fail (1 = the next); 0 turns it off.
void FailAllocationAt(int64_t n);
// Makes the n-th release from now report failure; 0 turns it off.
void FailReleaseAt(int64_t n);
// Number of allocations and of releases asked for since the last reset (for
// tests that walk the failure over every one of them).
int64_t AllocationCount();
int64_t ReleaseCount();
void Reset();
}  // namespace allocation_seam

// Arrays of at least this many bytes have their pages given back to the
// system on several threads before they are freed (ReturnPagesOnThreads):
// one thread alone frees the pages of a 4 GB array in about 0.75 s.
constexpr size_t kParallelReleaseBytes = size_t{16} << 20;

// Gives the pages that lie wholly inside [data, data + bytes) back to the
// system, `threads` threads (the caller's among them) each taking chunks of
// the range in turn, so that freeing the array afterwards has only its
// edges left to do. The contents of the range are lost (reads see zeros):
// call it only on an array that is about to be freed. Does nothing below
// kParallelReleaseBytes, with threads <= 1 taken as 1, and where the system
// has no such call (the array is then freed as usual).
void ReturnPagesOnThreads(void* data, size_t bytes, int32_t threads);

// Frees an array of `bytes` bytes with `free(data)` on a thread of its own,
// its pages first given back on up to `threads` threads (at most 4:
// ReturnPagesOnThreads),
// so that the caller goes on with its work meanwhile. One such release
// runs at a time: a second call waits for the first. Below
// kParallelReleaseBytes, or where no thread can be started, the array is
// freed before the call returns.
void FreeInBackground(void* data, size_t bytes, int32_t threads, void (*free)(void*));

// Returns once every FreeInBackground begun so far has finished. Called
// before each allocation of kParallelReleaseBytes or more (so that a new
// large array is never had on top of an old one still being freed) and
// at the end of the process.
void WaitForBackgroundFrees();

// Writes 0 to array[begin] and to array[cell] for every cell in
// [begin, end) that is a multiple of a page's floats (4 KB, the smallest
// page of the systems the engine runs on): the calling thread faults in the
// pages of that stretch of an array allocated unfilled, once each. What
// those floats held is lost.
inline void TouchPages(float* array, uint64_t begin, uint64_t end) {
  constexpr uint64_t kPageFloats = 4096 / sizeof(float);
  if (begin >= end) return;
  array[begin] = 0.0f;
  for (uint64_t cell = (begin + kPageFloats - 1) / kPageFloats * kPageFloats; cell < end;
       cell += kPageFloats)
    array[cell] = 0.0f;
}

// A large block of raw memory (from ::operator new) whose pages are in
// memory already, parked by its owner for the next array that fits in it,
// so that this array's pages need no faults (the kept tile terms of the
// distances, 32 MB at 4000 x 1000, hold the copy of the distances above
// the diagonal next). One block is parked at a time.
struct ParkedBlock {
  void* data = nullptr;
  size_t bytes = 0;
};

// Parks `block` (ParkedBlock::data from ::operator new(bytes)); a block
// parked before and not taken is freed on a thread of its own
// (FreeInBackground, its pages given back on up to `threads` threads).
void ParkLargeBlock(ParkedBlock block, int32_t threads);

// The parked block, taken out of the park, when it holds at least `bytes`
// bytes and at most twice as many; otherwise an empty block, the parked one
// left. The taker frees it with ::operator delete.
ParkedBlock TakeParkedBlock(size_t bytes);

// Frees the parked block, if any, as ParkLargeBlock frees one.
void ReleaseParkedBlock(int32_t threads);

// An owned array of trivially-typed elements. Not copyable.
template <typename T>
class WorkArray {
 public:
  WorkArray() = default;
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;
  WorkArray(WorkArray&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  ~WorkArray() { delete[] data_; }

  // Allocates `count` elements, uninitialized, replacing any earlier array.
  // Returns 0, or 9 when the memory (or the size in bytes) is not available.
  int32_t Allocate(uint64_t count) {
    Free();
    if (count > std::numeric_limits<size_t>::max() / sizeof(T) / 2) return kOutOfMemory;
    if (allocation_seam::NextAllocationFails()) return kOutOfMemory;
    if (count * sizeof(T) >= kParallelReleaseBytes) WaitForBackgroundFrees();
    data_ = new (std::nothrow) T[count == 0 ? 1 : static_cast<size_t>(count)];
    if (data_ == nullptr) return kOutOfMemory;
    size_ = static_cast<size_t>(count);
    return 0;
  }

  // Allocates as Allocate does, each element set to `value`.
  int32_t AllocateFilled(uint64_t count, const T& value) {
    int32_t status = Allocate(count);
    if (status == 0)
      for (size_t i = 0; i < size_; ++i) data_[i] = value;
    return status;
  }

  // Gives a large array's pages back on `threads` threads before it is
  // released or destroyed (ReturnPagesOnThreads): its contents are lost.
  void ReturnPages(int32_t threads) {
    if (data_ != nullptr) ReturnPagesOnThreads(data_, size_ * sizeof(T), threads);
  }

  // Releases the array as Release does, a large one freed on a thread of
  // its own (FreeInBackground) while the caller goes on.
  int32_t ReleaseInBackground(int32_t threads) {
    if (data_ == nullptr) return 0;
    FreeLater(threads);
    return allocation_seam::NextReleaseFails() ? kReleaseFailed : 0;
  }

  // Frees the array as destroying it does, a large one on a thread of its
  // own (FreeInBackground).
  void FreeLater(int32_t threads) {
    if (data_ != nullptr) {
      FreeInBackground(data_, size_ * sizeof(T), threads,
                       [](void* data) { delete[] static_cast<T*>(data); });
      data_ = nullptr;
      size_ = 0;
    }
    Free();
  }

  // Releases the array. Returns 0, or 12 when the release is reported failed.
  int32_t Release() {
    if (data_ == nullptr) return 0;
    Free();
    return allocation_seam::NextReleaseFails() ? kReleaseFailed : 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  void Free() {
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
  }
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace bcpolar

#endif  // BCPOLAR_PLATFORM_ALLOCATION_H_
