/*
 * Builds the same signal set for blocking and for waiting, so both calls need the same
 * `with_interrupt`.
 */
#include "internal/tfplugin/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace tfplugin::internal {
namespace {

sigset_t StopSet(bool with_interrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (with_interrupt) sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void BlockStopSignals(bool with_interrupt) {
  const sigset_t set = StopSet(with_interrupt);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TakeStopSignal(bool with_interrupt, int timeout_ms) {
  const sigset_t set = StopSet(with_interrupt);
  // Splits milliseconds: 1500 gives 1 s and 500,000,000 ns.
  timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  const int sig = sigtimedwait(&set, nullptr, &timeout);
  // A timeout or an interrupted wait returns -1, reported as 0.
  return sig > 0 ? sig : 0;
}

}  // namespace tfplugin::internal
