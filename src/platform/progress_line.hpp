#pragma once
// A line on standard error that overwrites itself (CR, and ESC [ K to erase
// the rest of its row; blanks instead on a terminal without cursor
// addressing).
#include <string_view>

namespace talquin {

// Shows `text` in place of what the line shows now, cut to the width of
// standard error's terminal so that it never wraps; a terminal that cannot
// take it at once (held by Ctrl+S) misses this one. Only while the run is
// the terminal's foreground job: from the background it would write over
// the shell's line (or stop the job, under `stty tostop`); what it would
// show then is only kept for progress_show_again.
void progress_show(std::string_view text);
// Blanks the line and puts the cursor at its start; nothing when it is empty.
// In the background the line is only forgotten: the terminal is the shell's.
// Never waits: a line that a held terminal (Ctrl+S) did not take away is
// left for the next clearing.
void progress_clear();
// The run's last clearing: as progress_clear, but it waits for a held
// terminal, as the hints after it do (an interruption ends the wait).
void progress_clear_last();
// The job is stopped (Ctrl+Z): the line is blanked, so that the shell's
// "Stopped" line has the row to itself. Async-signal-safe.
void progress_blank_now();
// The job goes on: the last text shown comes back, in front only; nothing
// once the pass is over.
void progress_show_again();

}  // namespace talquin
