#pragma once
// The keyboard: the controlling terminal, read by a small watcher thread.
// The terminal is put into non-canonical mode without echo and without flow
// control (so Ctrl+S and Ctrl+P reach the tool); its signal keys stay on, so
// Ctrl+C still arrives as SIGINT. The watcher never blocks in a read: it
// waits with poll beside a wake-up pipe, and while the job is in the
// background it leaves the terminal alone.

namespace talquin {

// Called by the watcher for every byte typed; returns true when the byte is
// an ordinary key that the exit prompt may take.
using KeyHandler = bool (*)(unsigned char byte);

// Opens /dev/tty and saves its modes. False when there is no keyboard (no
// controlling terminal, or the tool runs in the background).
bool keyboard_open();
bool keyboard_available();
// Whether this job is the terminal's foreground (true without a terminal
// that says otherwise). Safe in a signal handler.
bool keyboard_in_front();
// Starts the watcher and sets the keyboard's modes. False when the watcher
// cannot be started (no thread to be had): the keyboard is then given up,
// its modes untouched. `back_in_front` is called (on the watcher's thread)
// when the job comes back to the front from running in the background.
bool keyboard_start_watch(KeyHandler handler, void (*back_in_front)());
// Drops every key waiting, typed before this moment.
void keyboard_discard();
// Waits for one ordinary key; returns false when the terminal went away or
// when `give_up` (asked every tenth of a second) says so.
bool keyboard_wait_key(bool (*give_up)());
// Stops the watcher and gives the terminal its saved modes back (in the
// foreground only: a job in the background may not touch them).
void keyboard_close();
// The terminal's saved modes back / the keyboard's modes again, around a
// stop of the job (Ctrl+Z). Giving back acts only while the terminal has
// the keyboard's modes, taking again only in front (and wakes the watcher
// to look again). Safe in a signal handler.
void keyboard_give_back();
void keyboard_take_again();

}  // namespace talquin
