#pragma once
// Standard output, gathered: bytes wait in a buffer until out_flush or until
// the buffer is full. Failed writes are dropped (the run goes on).
//
// A write never waits against the run's will (write_all): once an
// interruption is asked for, a pipe gets only what it takes at once and the
// rest is dropped, and once its report is under way, bytes that cannot go
// out within a moment are dropped and so is everything after them, so that
// a reader gets a whole beginning of the output and the report, never a piece
// with a hole in it. While standard output is a terminal that belongs to
// another job (the run went on in the background), nothing is written to it.
#include <cstddef>
#include <string>

namespace talquin {

void out_write(const char* bytes, std::size_t length);
void out_flush();
// The run's report begins: the gathered console text goes out as far as
// the run's patience lets it, then only the report's. After a write that an
// interruption cut short, none of the console's own text goes out any more
// (a reader would find it behind a hole); the report's does, right after
// what the reader took.
void out_report_begins();
// On a terminal the gathered bytes wait one frame at most (about 20 ms)
// from the first of them: out_write sends them once that has passed, and so
// does this, for a flow that writes nothing for a while.
void out_flush_when_due();
// Milliseconds until the gathered bytes are due on a terminal (0: now),
// -1 when none wait for a frame.
int out_ms_until_due();
// The gathered bytes, then these, at once (for the screen's own sequences).
void out_write_now(const char* bytes, std::size_t length);

// Standard output is a terminal that another job holds now.
bool out_terminal_away();

// The console text as one stream: how many bytes have been handed on so
// far, and how many of the first of them are out (a reader has them, or a
// file refused them for good). Bytes that an interruption left unsent are
// never out, nor is anything after them.
std::uint64_t out_position();
std::uint64_t out_gone();
// No byte of the stream has been left unsent so far.
bool out_unbroken();

// Runs `produce` with the gathering emptied first and hands back in `bytes`
// what it gathered, instead of sending it; false (and nothing kept) when it
// gathered more than `limit` bytes or the gathering cannot hold them.
bool out_capture(void (*produce)(const void* context), const void* context, std::string& bytes,
                 std::size_t limit);

}  // namespace talquin
