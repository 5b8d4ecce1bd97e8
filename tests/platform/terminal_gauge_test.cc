// The gauge library loaded as the module loads it: Ctrl-C handling and what
// it draws on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dynamic_library.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using UpdateFunction = void (*)(const char*, int32_t*);
using GaugeFunction = void (*)(const int32_t*, int32_t*);

// Nothing here unloads by itself: each user frees the handle, and the two function pointers must
// not be called after that.
struct LoadedGauge {
  LibraryHandle handle = nullptr;
  UpdateFunction update = nullptr;
  GaugeFunction gauge = nullptr;
};

::testing::AssertionResult LoadGauge(LoadedGauge* loaded) {
  if (LoadLibraryByPath(BCPOLAR_GAUGE_LIBRARY, &loaded->handle) != 0)
    return ::testing::AssertionFailure() << "cannot load " << BCPOLAR_GAUGE_LIBRARY;
  void* update = nullptr;
  void* gauge = nullptr;
  if (LookupExport(loaded->handle, "UPDATE", &update) != 0 ||
      LookupExport(loaded->handle, "GAUGE", &gauge) != 0)
    return ::testing::AssertionFailure() << "exports missing";
  // The casts alone fix the signatures, and nothing checks them against the library, so they must
  // be kept in step with its exports by hand.
  loaded->update = reinterpret_cast<UpdateFunction>(update);
  loaded->gauge = reinterpret_cast<GaugeFunction>(gauge);
  return ::testing::AssertionSuccess();
}

// A caption buffer as the module hands it over: text, NUL, blanks to 70.
struct Caption {
  char text[70];
  explicit Caption(const char* caption) {
    // Blanks go in first because the copy then lays the text and its NUL over them. "Reading main
    // matrix..." has 22 characters, so the NUL lands at index 22 and blanks fill 23 to 69; a
    // caption can have at most 69 characters.
    std::memset(text, ' ', sizeof text);
    std::strcpy(text, caption);
  }
};

volatile sig_atomic_t g_hostInterrupts = 0;
void CountHostInterrupt(int) { g_hostInterrupts = g_hostInterrupts + 1; }

void (*CurrentInterruptHandler())(int) {
  // A null new action makes sigaction only report the handler, leaving it installed.
  struct sigaction current;
  sigaction(SIGINT, nullptr, &current);
  return current.sa_handler;
}

TEST(TerminalGauge, CtrlCCancelsTheNextCallOnlyWhileLoaded) {
  struct sigaction host, original;
  std::memset(&host, 0, sizeof host);
  host.sa_handler = CountHostInterrupt;
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &host, &original), 0);
  g_hostInterrupts = 0;

  LoadedGauge loaded;
  ASSERT_TRUE(LoadGauge(&loaded));
  EXPECT_NE(CurrentInterruptHandler(), CountHostInterrupt);
  Caption caption("Reading main matrix...");
  int32_t position = 10;
  // Starts at neither 0 nor 1, so the 0 expected below shows that the call writes the flag even
  // when no interrupt is pending.
  int32_t flag = 7;
  loaded.update(caption.text, &flag);
  EXPECT_EQ(flag, 0);

  // raise returns only after the handler has run, so the very next call must see the request.
  raise(SIGINT);
  loaded.update(caption.text, &flag);
  EXPECT_EQ(flag, 1);
  loaded.gauge(&position, &flag);  // the request was handed back once
  EXPECT_EQ(flag, 0);
  // The earlier request was already handed back, so this counts as a first interrupt again and
  // does not end the process.
  raise(SIGINT);
  loaded.gauge(&position, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(g_hostInterrupts, 0);

  EXPECT_EQ(FreeLoadedLibrary(loaded.handle), 0);
  EXPECT_EQ(CurrentInterruptHandler(), CountHostInterrupt);
  raise(SIGINT);
  EXPECT_EQ(g_hostInterrupts, 1);
  // Later tests in this process get back the handling that was there before.
  sigaction(SIGINT, &original, nullptr);
}

// The child exits with 0 if it outlives both signals and with 2 if loading fails; either fails the
// test, which accepts only death by SIGINT itself.
TEST(TerminalGaugeDeathTest, SecondCtrlCWhileFirstPendingEndsProcess) {
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_DFL);
        LoadedGauge loaded;
        if (!LoadGauge(&loaded)) _exit(2);
        raise(SIGINT);
        raise(SIGINT);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// Runs a short phase of the gauge, load to unload, with stderr on `fd`.
void RunPhaseWithStderrOn(int fd) {
  // Text still buffered for the old stderr would otherwise come out on `fd`.
  std::fflush(stderr);
  int savedStderr = dup(STDERR_FILENO);
  ASSERT_GE(savedStderr, 0);
  ASSERT_EQ(dup2(fd, STDERR_FILENO), STDERR_FILENO);
  LoadedGauge loaded;
  // The result is kept rather than asserted here, since a fatal assertion returns at once and
  // would leave stderr redirected.
  bool ok = LoadGauge(&loaded);
  if (ok) {
    int32_t flag = 0;
    Caption caption("Calculating distance matrix...");
    loaded.update(caption.text, &flag);
    for (int32_t position : {0, 250, 500, 1000}) loaded.gauge(&position, &flag);
    // Unloading writes the end of the line, so it has to come before stderr is put back.
    FreeLoadedLibrary(loaded.handle);
  }
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  ASSERT_TRUE(ok);
}

class TerminalGaugeOutputTest : public testing::WorkingDirectoryTest {};

TEST_F(TerminalGaugeOutputTest, PrintsNothingWhenStderrIsNotATerminal) {
  int fd = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  RunPhaseWithStderrOn(fd);
  close(fd);
  EXPECT_EQ(testing::ReadFile("stderr.txt"), "");
}

TEST_F(TerminalGaugeOutputTest, DrawsCaptionAndBarOnATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal available";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  RunPhaseWithStderrOn(terminal);

  // The terminal side is still open, so a blocking read would wait forever once the output is
  // drained; now it returns -1 and ends the loop.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(terminal);
  close(master);

  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(shown.rfind("\rCalculating distance matrix... [", 0), 0u) << shown;
  // The last position is always drawn, and unloading ends the line.
  EXPECT_NE(shown.find("[##############################] 100%"), std::string::npos) << shown;
  // back() on an empty string is undefined, so this check is fatal.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), '\n');
}

}  // namespace
}  // namespace bcpolar
