#pragma once
// The text screen on a terminal: W columns, H rows, a text window of rows 1 to
// H-1 (the last row stays blank), a cursor kept here (row, column from 1; the
// column may be W+1 after a glyph in column W: the wrap waits for the next
// glyph), and the byte each cell of the text window shows. Drives the
// terminal with VT100/ANSI sequences through out_write; the terminal's own
// autowrap is off while the screen is in use. A terminal without cursor
// addressing gets text only: characters and line ends, no sequence.
namespace talquin {

// Takes W and H from standard output's terminal, else the controlling
// terminal, else 80 by 25.
void learn_screen();
int screen_width();
// After the window's size changed (SIGWINCH): takes the new W and H and
// draws the whole window anew from its cells (cut to the new width, the
// cursor's row kept in view), the scroll region and the modes set again,
// the last row blank, the cursor on its cell. Nothing when the size stayed.
void screen_follow_window();
int screen_height();

// Puts the terminal into the screen's state (scroll region rows 1..H-1,
// autowrap off, light grey on black), after a stop of the job with the
// window drawn anew / gives it back (after drawing the window anew when
// its size changed). screen_end may be called more than once.
void screen_begin();
void screen_end();
// Gives the terminal back from a signal handler (the stop's) or from the
// terminate handler, on any thread: the fixed sequence and the cursor's
// move, written within a moment without allocating; nothing gathered is
// touched (the interrupted code may be gathering at that moment; it goes
// out at the next flush). Once, until the screen is taken up again.
void screen_give_back_now();

int screen_row();
int screen_column();
// The cursor stands past the last column of its row (the wrap waits for the
// next glyph); never so for text only, which the screen does not break.
bool screen_at_row_end();
void screen_set_cursor(int row, int column);

// One character cell, code page 437 byte shown as its character.
void screen_put_glyph(unsigned char byte);
// Column 1 of the next row; from row H-1 the window scrolls up by one.
void screen_new_row();
// Column 1 of the current row.
void screen_carriage_return();
void screen_clear();
void screen_bell();

}  // namespace talquin
