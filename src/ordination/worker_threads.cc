#include "ordination/worker_threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "ordination/ordination.h"
#include "platform/processors.h"

namespace bcpolar {
int32_t LoopThreads(const RunContext* run, uint64_t work, uint64_t minimumWork) {
  if (run->forceThreads && run->threads > 0) return run->threads;
  if (work < minimumWork) return 1;
  return run->threads > 0 ? run->threads : AvailableProcessorCount();
}

// The helpers of a scope: each waits for the next loop (spinning a little
// first, since the loops of an axis follow each other closely), runs its
// worker if the loop has one for it, and counts itself done.
class WorkerScope::Helpers {
 public:
  explicit Helpers(int32_t helpers) {
    for (int32_t index = 1; index <= helpers; ++index) {
      try {
        threads_.emplace_back([this, index] { Serve(index); });
      } catch (...) {
        break;  // the others share the work
      }
    }
  }
  ~Helpers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  int32_t count() const { return static_cast<int32_t>(threads_.size()); }
  // Whether a loop is running on them (a worker that starts a loop of its
  // own gets threads of its own).
  bool running() const { return running_; }

  // worker(0) here, worker(1..workers - 1) on the helpers.
  void Run(int32_t workers, const std::function<void(int32_t worker)>& worker) {
    running_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &worker;
      workers_ = workers;
      busy_.store(count(), std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    worker(0);
    while (busy_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    running_ = false;
  }

 private:
  // Rounds of polling for a new loop before a helper sleeps.
  static constexpr int kSpins = 2000;

  void Serve(int32_t index) {
    uint64_t seen = 0;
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

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int32_t> busy_{0};
  const std::function<void(int32_t)>* job_ = nullptr;
  int32_t workers_ = 0;
  bool stopping_ = false;
  bool running_ = false;  // the calling thread's alone
};

namespace {
thread_local WorkerScope* currentScope = nullptr;
thread_local WorkerScope::Helpers** currentHelpers = nullptr;
}  // namespace

WorkerScope::WorkerScope() : outer_(currentScope) {
  currentScope = this;
  currentHelpers = &helpers_;
}

WorkerScope::~WorkerScope() {
  delete helpers_;
  currentScope = outer_;
  currentHelpers = outer_ != nullptr ? &outer_->helpers_ : nullptr;
}

void RunWorkers(int32_t threads, const std::function<void(int32_t worker)>& worker) {
  if (threads > 1 && currentHelpers != nullptr) {
    WorkerScope::Helpers*& helpers = *currentHelpers;
    if (helpers == nullptr) helpers = new (std::nothrow) WorkerScope::Helpers(threads - 1);
    if (helpers != nullptr && !helpers->running() && helpers->count() >= threads - 1) {
      helpers->Run(threads, worker);
      return;
    }
  }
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

void ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body) {
  if (threads <= 1 || count <= 1) {
    for (size_t item = 0; item < count; ++item) body(item);
    return;
  }
  std::atomic<size_t> next{0};
  RunWorkers(threads, [&](int32_t) {
    for (size_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(item);
  });
}

bool ParallelFor(size_t count, int32_t threads, const std::function<void(size_t item)>& body,
                 LoopStop* stop) {
  if (threads <= 1 || count <= 1) {
    for (size_t item = 0; item < count; ++item) {
      if (stop->Check()) return false;
      body(item);
    }
    return !stop->Check();
  }
  std::atomic<size_t> next{0};
  RunWorkers(threads, [&](int32_t) {
    while (!stop->Check()) {
      const size_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= count) return;
      body(item);
    }
  });
  return !stop->Check();
}

}  // namespace bcpolar
