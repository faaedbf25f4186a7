#include "platform/interrupt.h"

#include <signal.h>

#include <atomic>

namespace veltrane {

namespace {

std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnSignal(int) { g_requested.store(true); }

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second signal finds the default action again.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // A closed pipe on standard output is a write that fails, which the run
  // ends on at its next step (a copy under way removed), not a signal that
  // kills it mid-copy.
  ::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() { return g_requested.load(); }

void InterruptHandled() {}

}  // namespace veltrane
