#pragma once
// The keyboard watch: Ctrl+C (SIGINT) is the break key, SIGTERM and SIGHUP
// interrupt too, Ctrl+S pauses, Ctrl+P switches the printer echo. The watch
// only sets request flags; step_check acts on them.

namespace talquin {

// Takes over SIGINT, SIGTERM, SIGHUP and the job stop keys; registers the
// clean-up action that gives them back.
void install_break_handling();
// Starts reading the keyboard (when there is one); registers its removal.
void start_keyboard_watch();
// After Ctrl+Z and fg: the screen's state again.
void resume_terminal();

}  // namespace talquin
