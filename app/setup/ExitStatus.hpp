#pragma once

// How the headless programs end, for a shell, a script or a service manager to tell apart.
namespace korvan::exit_status {

constexpr int SUCCESS = 0;
// korvan-run: the script failed or was stopped.
constexpr int FAILED = 1;
// korvan-serve and korvan-sim: a server could not listen.
constexpr int NO_LISTENER = 1;
// The bench could not be configured or connected.
constexpr int NO_BENCH = 2;
// korvan-run: standard output or the plot file could not be written.
constexpr int NO_OUTPUT = 2;
// The command line was wrong: sysexits' EX_USAGE.
constexpr int USAGE = 64;
// Plus the signal's number, for a process a signal ended, as shells report it.
constexpr int SIGNALLED = 128;

} // namespace korvan::exit_status
