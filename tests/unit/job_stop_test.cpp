// The job's stop and the writes to the terminal: a Ctrl+Z that lands just
// after the look at who holds the terminal, and before the write that the
// look allowed. Nothing may be written once the stop's handler has run (the
// job may be in the background from then on): the stop waits for the piece
// under way, and the look before the next piece ends the write.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/write_all.hpp"

using namespace talquin;

namespace {

volatile sig_atomic_t g_stopped = 0;  // the stop's handler has run
int g_looks = 0;
int g_pieces_after_stop = 0;

void on_stop(int) { g_stopped = 1; }

// The look at the terminal: the job's own until the stop's handler has run.
// Every second look, the one just before a piece is written, is followed at
// once by a Ctrl+Z (the signal raised at the job itself).
bool terminal_away() {
  bool away = g_stopped != 0;
  if (!away && ++g_looks % 2 == 0) raise(SIGTSTP);
  return away;
}

ssize_t counted_write(int, const void*, std::size_t length) {
  if (g_stopped) ++g_pieces_after_stop;
  return static_cast<ssize_t>(length);
}

}  // namespace

// The loop looked, then waited for the terminal and wrote: a Ctrl+Z between
// the look and the write let the piece out after bg (failing lines over the
// shell's lines). The look is asked again with the stop held, just before
// the write, so the handler runs only once the piece is out.
TEST(JobStop, NoPieceWrittenAfterTheStop) {
  struct sigaction action = {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGTSTP, &action, &before), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // always ready for a piece: the writes are counted, not made
  WriteWay way;
  way.call = counted_write;
  way.may_wait = true;
  way.terminal = true;
  way.hold_back = terminal_away;
  const std::string bytes(3 * PIPE_BUF, 'x');
  WriteAnswer answer = write_all(ends[1], bytes.data(), bytes.size(), way);
  sigaction(SIGTSTP, &before, nullptr);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(g_stopped, 1);
  EXPECT_EQ(g_pieces_after_stop, 0);
  EXPECT_EQ(answer.end, WriteEnd::HeldBack);
  EXPECT_EQ(answer.done, std::size_t{PIPE_BUF});  // the piece under way when the stop came
}
