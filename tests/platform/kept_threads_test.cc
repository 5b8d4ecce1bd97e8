// The kept helper threads: every worker of every call runs exactly once,
// whether the call finds the helpers free, already busy (a call from
// inside a worker, or from another thread at the same time), or has to
// start more of them, and in a child made by fork.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/kept_threads.h"

namespace bcpolar {
namespace {

// Runs a call of `threads` workers and says whether each ran once.
bool EachWorkerRunsOnce(int32_t threads) {
  std::vector<std::atomic<int>> runs(static_cast<size_t>(threads));
  RunOnKeptThreads(threads, [&](int32_t worker) { runs[static_cast<size_t>(worker)]++; });
  for (const std::atomic<int>& count : runs)
    if (count.load() != 1) return false;
  return true;
}

TEST(KeptThreadsTest, EveryWorkerRunsOnceWhateverTheHelpersAreDoing) {
  // Counts that grow and shrink: helpers started during a call take part
  // in it, and helpers beyond a call's count sit it out.
  for (int32_t threads : {1, 2, 7, 3, 12, 12, 1, 5, 16, 2})
    EXPECT_TRUE(EachWorkerRunsOnce(threads)) << threads << " threads";

  // A call from inside a worker finds the helpers busy.
  std::atomic<int> nestedOk{0};
  RunOnKeptThreads(4, [&](int32_t) {
    if (EachWorkerRunsOnce(3)) nestedOk++;
  });
  EXPECT_EQ(nestedOk.load(), 4);

  // Calls from several threads at once.
  std::atomic<int> concurrentOk{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        if (EachWorkerRunsOnce(6)) concurrentOk++;
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(concurrentOk.load(), 200);
}

// ThreadSanitizer refuses threads in a child of a process that has some.
#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
TEST(KeptThreadsTest, AChildMadeByForkStartsHelpersOfItsOwn) {
  ASSERT_TRUE(EachWorkerRunsOnce(8));  // the parent's helpers exist
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(EachWorkerRunsOnce(8) && EachWorkerRunsOnce(4) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(EachWorkerRunsOnce(8));
}
#endif

}  // namespace
}  // namespace bcpolar
