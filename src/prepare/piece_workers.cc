/*
 * Shares the pieces of a task among the caller and waiting threads through an atomic counter. Run
 * publishes the task under the mutex and raises the generation, which wakes the workers; each
 * thread then claims indexes until none is left. The caller returns once no worker is counted as
 * running, so the task need only live as long as the call. A worker that wakes later finds the
 * counter used up and never touches the old task.
 */
#include "prepare/piece_workers.h"

#include <system_error>

namespace bcpolar::prepare {

PieceWorkers::PieceWorkers(unsigned threads) : threads_(threads > 0 ? threads : 1) {}

PieceWorkers::~PieceWorkers() {
  // The starter adds to the worker list, so it must end before the list is walked.
  if (starter_.joinable()) starter_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PieceWorkers::RunPieces() {
  for (size_t k; (k = next_.fetch_add(1)) < count_;) {
    try {
      (*task_)(k);
    } catch (...) {
      // Only the first exception is kept, and the thread goes on to its next piece.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void PieceWorkers::Work() {
  uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Comparing generations lets a thread that was busy or just started notice a task whose
      // notification it missed, and keeps it from taking the same one twice.
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      ++running_;
    }
    RunPieces();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_all();
    }
  }
}

void PieceWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

void PieceWorkers::StartSoon() {
  if (threads_ == 1 || startedSoon_ || !workers_.empty()) return;
  try {
    starter_ = std::thread([this] {
      for (unsigned k = 1; k < threads_; ++k) {
        std::thread worker;
        try {
          worker = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
          return;  // those started do the work
        }
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.push_back(std::move(worker));
      }
    });
    startedSoon_ = true;
  } catch (const std::system_error&) {
  }
}

void PieceWorkers::Run(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  if (count == 1 || threads_ == 1) {
    for (size_t k = 0; k < count; ++k) task(k);
    return;
  }
  // Started on first use; if starting one fails, those started do the work.
  if (!startedSoon_) {
    try {
      while (workers_.size() + 1 < threads_) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
  }
  {
    // A worker late for the last task may still be looking at it.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
    task_ = &task;
    count_ = count;
    next_.store(0);
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  RunPieces();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace bcpolar::prepare
