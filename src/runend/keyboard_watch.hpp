#pragma once
// The keyboard watch: Ctrl+C (SIGINT) is the break key; SIGTERM, SIGHUP,
// SIGQUIT and every other signal whose default would end the process mid-line
// interrupt too; Ctrl+S pauses, Ctrl+P switches the printer echo. The watch
// only sets request flags; step_check acts on them. The keyboard is taken
// only when standard output is the terminal: a redirected run leaves the
// keys to the shell or the pager beside it.

namespace talquin {

// Takes over the interrupting signals and the job stop keys; registers the
// clean-up action that gives them back. `progress_line`: the run may show
// its progress on standard error's terminal, which a job stop blanks.
void install_break_handling(bool progress_line);
// Starts reading the keyboard (when there is one); registers its removal.
void start_keyboard_watch();
// After Ctrl+Z and fg: the screen's state again, or the progress line (in
// the foreground only).
void show_again_after_stop();

}  // namespace talquin
