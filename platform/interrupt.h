#pragma once
// Ctrl+C, Ctrl+Break, a closed console window, SIGINT, SIGTERM and SIGHUP
// ask the console host's run to stop, instead of ending the process where
// it stands: the run then ends between two steps, removes its temporary,
// writes nothing partial and says so. A second Ctrl+C ends the process at
// once, as if nothing handled it.

namespace veltrane {

// The exit status of a program that stopped on such a request, as shells
// report a program ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

void CatchInterrupts();
bool InterruptRequested();
// Called once the program has cleaned up after a request; a closing
// console waits for it before the system ends the process.
void InterruptHandled();

}  // namespace veltrane
