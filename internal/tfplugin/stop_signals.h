// The signals that end serving the normal way: SIGTERM and SIGHUP always,
// SIGINT in debug mode only (the host sends Ctrl-C to its plugins too, and asks
// them to stop through the protocol instead). They are blocked in every
// thread, before gRPC starts its own, and taken by the serving thread, so that
// a signal ends serving like a shutdown by the host: the server stops and the
// socket file is removed.
#pragma once

namespace tfplugin::internal {

void BlockStopSignals(bool with_interrupt);

// Waits until `stop` answers true (polled) or a stop signal arrives; returns
// the signal's number, or 0 when `stop` ended the wait.
template <class StopFn>
int WaitForStop(bool with_interrupt, StopFn stop);
int TakeStopSignal(bool with_interrupt, int timeout_ms);  // the signal's number, or 0

template <class StopFn>
int WaitForStop(bool with_interrupt, StopFn stop) {
  while (!stop()) {
    if (int sig = TakeStopSignal(with_interrupt, 50); sig != 0) return sig;
  }
  return 0;
}

}  // namespace tfplugin::internal
