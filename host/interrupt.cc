/*
 * Counts SIGINT and SIGTERM, and ends the process on the second one, or on the first while
 * SetExitAtOnce is on, after unlinking the registered temporary files. Otherwise the first is only
 * remembered for InterruptRequested. The paths sit in a fixed table, as a signal handler may not
 * allocate memory.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace bcpolar::host {

namespace {

constexpr int kSlots = 64;

struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};

TemporarySlot g_slots[kSlots];
std::atomic<int> g_interrupts{0};
std::atomic<bool> g_exitAtOnce{false};

void OnInterrupt(int) {
  // fetch_add returns the count before this signal, so 0 means the first.
  if (g_interrupts.fetch_add(1) == 0 && !g_exitAtOnce.load()) return;
  // Only async-signal-safe calls from here on.
  RemoveTemporaryFilesNow();
  static const char kMessage[] = "bcpolar: interrupted; stopped at once\n";
  ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
  (void)ignored;
  // Skips exit handlers and stream flushing, which are not async-signal-safe.
  _exit(130);
}

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted carry on after the first interrupt instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void SetExitAtOnce(bool atOnce) { g_exitAtOnce.store(atOnce); }

bool InterruptRequested() { return g_interrupts.load() > 0; }

void DeferInterrupts(bool defer) {
  sigset_t signals = InterruptSignals();
  pthread_sigmask(defer ? SIG_BLOCK : SIG_UNBLOCK, &signals, nullptr);
}

void RegisterTemporaryFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (TemporarySlot& slot : g_slots) {
    if (slot.used.load()) continue;
    // The path is complete before `used` is set, so a handler running in between passes over the
    // slot.
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

void RemoveTemporaryFilesNow() {
  for (TemporarySlot& slot : g_slots)
    if (slot.used.load()) unlink(slot.path);
}

void UnregisterTemporaryFile(const std::string& path) {
  for (TemporarySlot& slot : g_slots)
    if (slot.used.load() && path == slot.path) {
      slot.used.store(false);
      return;
    }
}

}  // namespace bcpolar::host
