// What this machine's processors do together, beside what a run asks of
// them: how the kinds of work a whole run is made of scale from one thread
// to all of them. Each line is the median of a few rounds.
//
//   arithmetic     a dependent chain of integer steps per thread (no memory)
//   memory copy    each thread copying a 64 MB buffer of its own
//   first touch    fresh pages of one 96 MB array faulted in, the threads
//                  taking stretches of 128 KB or 2 MB in turn
//   thread start   the longest start of a thread while another thread loads
//                  a library with many dependencies (the figure library)
//
//   machine_limits [--library PATH]   (default: lib/libbcpolar_figure.so of
//                                      the build, when it is there)
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs body(t) on `threads` threads at once; returns the wall time in ms.
template <typename Body>
double OnThreads(int threads, Body body) {
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> started;
  for (int t = 0; t < threads; ++t) started.emplace_back(body, t);
  for (std::thread& thread : started) thread.join();
  return MillisecondsSince(start);
}

// The time one thread takes for a fixed chain of multiplications, when
// `threads` threads run it at once (the mean over the threads).
double ArithmeticPerThread(int threads) {
  std::vector<double> each(threads);
  OnThreads(threads, [&](int t) {
    const Clock::time_point start = Clock::now();
    uint64_t x = 1 + t;
    for (int64_t i = 0; i < 200000000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    volatile uint64_t sink = x;
    (void)sink;
    each[t] = MillisecondsSince(start);
  });
  double sum = 0;
  for (double v : each) sum += v;
  return sum / threads;
}

// GB/s read and written together by `threads` threads each copying 64 MB.
double CopyBandwidth(int threads) {
  constexpr size_t kBytes = size_t{64} << 20;
  std::vector<std::vector<char>> from(threads, std::vector<char>(kBytes, 1));
  std::vector<std::vector<char>> to(threads, std::vector<char>(kBytes, 2));
  const double ms = OnThreads(threads, [&](int t) {
    for (int round = 0; round < 4; ++round) std::memcpy(to[t].data(), from[t].data(), kBytes);
  });
  return 2.0 * threads * 4 * kBytes / (ms * 1e6);
}

// ms to fault in a fresh 96 MB mapping on `threads` threads taking
// stretches of `stretch` bytes in turn.
double FirstTouch(int threads, size_t stretch) {
  constexpr size_t kBytes = size_t{96} << 20;
  char* memory = static_cast<char*>(
      mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (memory == MAP_FAILED) return -1;
  std::atomic<size_t> next{0};
  const double ms = OnThreads(threads, [&](int) {
    for (size_t k = next++; k * stretch < kBytes; k = next++)
      for (size_t at = k * stretch; at < std::min(kBytes, (k + 1) * stretch); at += 4096) memory[at] = 1;
  });
  munmap(memory, kBytes);
  return ms;
}

// The longest thread start (ms) while `library` is being loaded, and the
// load's own time.
void ThreadStartDuringLoad(const std::string& library, double* longest, double* load) {
  std::atomic<bool> loaded{false};
  std::thread loader([&] {
    const Clock::time_point start = Clock::now();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    *load = handle != nullptr ? MillisecondsSince(start) : -1;
    loaded = true;
  });
  *longest = 0;
  while (!loaded) {
    const Clock::time_point start = Clock::now();
    std::thread([] {}).join();
    *longest = std::max(*longest, MillisecondsSince(start));
  }
  loader.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
#ifdef BCPOLAR_FIGURE_LIBRARY
  library = BCPOLAR_FIGURE_LIBRARY;
#endif
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--library") library = argv[++i];
  const int most = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts = {1, 2, 4, 8, most};
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](int c) { return c > most; }), counts.end());

  std::printf("| threads | arithmetic, ms per thread | memory copy, GB/s | first touch of 96 MB, 2 MB stretches, ms | the same, 128 KB stretches, ms |\n");
  std::printf("|---|---|---|---|---|\n");
  for (int threads : counts) {
    std::vector<double> arithmetic, copy, touch2m, touch128k;
    for (int round = 0; round < 3; ++round) {
      arithmetic.push_back(ArithmeticPerThread(threads));
      copy.push_back(CopyBandwidth(threads));
      touch2m.push_back(FirstTouch(threads, size_t{2} << 20));
      touch128k.push_back(FirstTouch(threads, size_t{128} << 10));
    }
    std::printf("| %d | %.0f | %.1f | %.1f | %.1f |\n", threads, Median(arithmetic), Median(copy),
                Median(touch2m), Median(touch128k));
  }
  if (!library.empty()) {
    std::vector<double> starts;
    for (int i = 0; i < 200; ++i) {
      const Clock::time_point start = Clock::now();
      std::thread([] {}).join();
      starts.push_back(MillisecondsSince(start));
    }
    // A library loads once per process: one round.
    double longest = 0, load = 0;
    ThreadStartDuringLoad(library, &longest, &load);
    std::printf("\nLoading %s: %.1f ms; the longest thread start meanwhile: %.2f ms (a start with "
                "nothing loading: %.3f ms, the median of 200)\n",
                library.c_str(), load, longest, Median(starts));
  }
  return 0;
}
