#pragma once
// The common end of every run: closing actions, exit prompt, clean-up actions,
// exit status.
#include <cstdint>

namespace talquin {

// 0 until the run ends otherwise than normally: an error number (1-255),
// 9006h for the stop, 800Dh for the interruption, 9800h/9802h at start-up.
std::uint16_t failure_number();
// Sets the failure number, and for the interruption the signal that
// interrupted the run (SIGINT for Ctrl+C; 0 if none), re-raised at the end.
void set_failure(std::uint16_t number, int signal_number = 0);

using RunAction = void (*)();
void at_close(RunAction action);
// A closing action that runs before all the others (threads that still
// read a file stop before its channel is closed).
void at_close_first(RunAction action);
void at_finish(RunAction action);

[[noreturn]] void finish_run();

// Exit status for a failure_number: 0 normal, 1 stop, 2 failure, 128+n interruption.
int exit_status_for(std::uint16_t number, int signal_number);

}  // namespace talquin
