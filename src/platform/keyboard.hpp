#pragma once
// The keyboard: the controlling terminal, read by a small watcher thread.
// The terminal is put into non-canonical mode without echo and without flow
// control (so Ctrl+S and Ctrl+P reach the tool); its signal keys stay on, so
// Ctrl+C still arrives as SIGINT.

namespace talquin {

// Called by the watcher for every byte typed; returns true when the byte is
// an ordinary key that the exit prompt may take.
using KeyHandler = bool (*)(unsigned char byte);

// Opens /dev/tty and saves its modes. False when there is no keyboard (no
// controlling terminal, or the tool runs in the background).
bool keyboard_open();
bool keyboard_available();
// Sets the keyboard's modes and starts the watcher.
void keyboard_start_watch(KeyHandler handler);
// Drops every key waiting, typed before this moment.
void keyboard_discard();
// Waits for one ordinary key; returns false when the terminal went away or
// when `give_up` (asked every tenth of a second) says so.
bool keyboard_wait_key(bool (*give_up)());
// Stops the watcher and gives the terminal its saved modes back.
void keyboard_close();
// The terminal's saved modes back / the keyboard's modes again, around a
// stop of the job (Ctrl+Z). Safe in a signal handler.
void keyboard_suspend();
void keyboard_resume();

}  // namespace talquin
