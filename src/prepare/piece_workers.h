// A fixed set of threads that run the pieces of one task after another,
// for parsing a large text block by block without starting threads for
// every block.
#ifndef BCPOLAR_PREPARE_PIECE_WORKERS_H_
#define BCPOLAR_PREPARE_PIECE_WORKERS_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bcpolar::prepare {

class PieceWorkers {
 public:
  // `threads` counts the caller: threads - 1 are started (lazily, at the
  // first Run with more than one piece).
  explicit PieceWorkers(unsigned threads);
  ~PieceWorkers();  // stops and joins the threads
  PieceWorkers(const PieceWorkers&) = delete;
  PieceWorkers& operator=(const PieceWorkers&) = delete;

  // Runs task(k) once for every k in [0, count), the pieces handed out in
  // order to whichever thread is free (the caller's too), and returns when
  // all are done. An exception from a piece is thrown again here, after
  // the others.
  void Run(size_t count, const std::function<void(size_t)>& task);

  // Starts the threads from a thread of its own, so that the caller goes
  // on with its work meanwhile (starting 14 threads takes the best part of
  // a millisecond); Run then uses those started by then, and the others as
  // they come.
  void StartSoon();

  // Lets the threads end while the caller goes on; the destructor then
  // finds them ended. Run is not called after it.
  void Stop();

 private:
  void Work();
  void RunPieces();

  const unsigned threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  unsigned running_ = 0;  // workers inside RunPieces
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;  // under mutex_ while starter_ runs
  std::thread starter_;
  bool startedSoon_ = false;
};

}  // namespace bcpolar::prepare

#endif  // BCPOLAR_PREPARE_PIECE_WORKERS_H_
