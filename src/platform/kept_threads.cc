#include "platform/kept_threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace bcpolar {
namespace {

// The process id the helpers were started in: a child made by fork has
// none of its parent's threads, and starts helpers of its own.
int64_t ProcessId() {
#if defined(_WIN32)
  return 0;
#else
  return static_cast<int64_t>(getpid());
#endif
}

// The helpers: each waits for the next call's generation, runs its worker
// if the call has one for it, and counts itself done.
class KeptThreads {
 public:
  explicit KeptThreads(int64_t processId) : processId_(processId) {}

  // Ends the helpers, which are between calls, and waits for them.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
  }

  int64_t processId() const { return processId_; }

  // Takes the helpers for one call; false when another call has them.
  bool TryTake() {
    bool expected = false;
    return taken_.compare_exchange_strong(expected, true, std::memory_order_acquire);
  }

  // Runs the call on the taken helpers (started up to threads - 1 here)
  // and gives them back.
  void Run(int32_t threads, const std::function<void(int32_t)>& worker) {
    // Helpers started now wait for the generation after this one.
    const uint64_t before = generation_.load(std::memory_order_relaxed);
    while (static_cast<int32_t>(helpers_.size()) < threads - 1) {
      const int32_t index = static_cast<int32_t>(helpers_.size()) + 1;
      try {
        helpers_.emplace_back([this, index, before] { Serve(index, before); });
      } catch (...) {
        break;  // the others share the work
      }
    }
    const int32_t started = static_cast<int32_t>(helpers_.size());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &worker;
      workers_ = threads;
      busy_.store(started, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    // The helpers are waited for even when the caller's worker throws,
    // since they hold a reference to the call.
    try {
      worker(0);
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
  }

 private:
  // Rounds of polling for a new call before a helper sleeps.
  static constexpr int kSpins = 2000;

  void Finish() {
    while (busy_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    taken_.store(false, std::memory_order_release);
  }

  // The helper's loop; `seen` is the generation before its first call.
  void Serve(int32_t index, uint64_t seen) {
    for (;;) {
      for (int spin = 0; spin < kSpins && generation_.load(std::memory_order_acquire) == seen; ++spin)
        std::this_thread::yield();
      const std::function<void(int32_t)>* job;
      int32_t workers;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
        seen = generation_.load(std::memory_order_relaxed);
        if (stopping_) return;
        job = job_;
        workers = workers_;
      }
      if (index < workers) (*job)(index);
      busy_.fetch_sub(1, std::memory_order_release);
    }
  }

  const int64_t processId_;
  std::atomic<bool> taken_{false};
  std::vector<std::thread> helpers_;  // the taker's alone
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int32_t> busy_{0};
  const std::function<void(int32_t)>* job_ = nullptr;
  int32_t workers_ = 0;
  bool stopping_ = false;
};

// The helpers of the process, ended when the program (or a library that
// holds this code, as it is unloaded) runs its static destructors: no
// helper may outlive the code it runs.
class KeptThreadsHolder {
 public:
  ~KeptThreadsHolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    // A child made by fork has no helpers to end, and helpers still in a
    // call (made by another thread as the process ends) are left running;
    // either way the object is left, not freed.
    if (kept_ != nullptr && kept_->processId() == ProcessId() && kept_->TryTake()) {
      kept_->Stop();
      delete kept_;
      kept_ = nullptr;
    }
  }

  // The helpers of this process, or null when there is no memory for them
  // or the process is ending.
  KeptThreads* Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return nullptr;
    const int64_t id = ProcessId();
    // A parent's helpers do not exist in a child made by fork: its copy of
    // them is left as it is, never joined.
    if (kept_ == nullptr || kept_->processId() != id) kept_ = new (std::nothrow) KeptThreads(id);
    return kept_;
  }

 private:
  std::mutex mutex_;
  KeptThreads* kept_ = nullptr;
  bool ended_ = false;
};

KeptThreadsHolder g_keptThreads;

void RunOnOwnThreads(int32_t threads, const std::function<void(int32_t)>& worker) {
  std::vector<std::thread> started;
  for (int32_t index = 1; index < threads; ++index) {
    try {
      started.emplace_back(worker, index);
    } catch (...) {
      break;  // the others share the work
    }
  }
  worker(0);
  for (std::thread& thread : started) thread.join();
}

}  // namespace

void RunOnKeptThreads(int32_t threads, const std::function<void(int32_t worker)>& worker) {
  if (threads <= 1) {
    worker(0);
    return;
  }
  KeptThreads* kept = g_keptThreads.Get();
  if (kept != nullptr && kept->TryTake()) {
    kept->Run(threads, worker);
    return;
  }
  RunOnOwnThreads(threads, worker);
}

}  // namespace bcpolar
