// Standard output on a pipe once an interruption is asked for: a write the
// pipe cannot take at once is cut short, and none of the console's text
// after it goes out (the reader would find it behind a hole); the report's
// text does, right after what the reader took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/stdout.hpp"
#include "platform/write_all.hpp"

using namespace talquin;

namespace {

WritePatience interruption_asked() { return WritePatience::AtOnce; }
WritePatience report_under_way() { return WritePatience::Moment; }

std::string take_all(int handle) {
  std::string taken;
  char bytes[4096];
  for (;;) {
    const ssize_t got = ::read(handle, bytes, sizeof bytes);
    if (got <= 0) return taken;
    taken.append(bytes, static_cast<std::size_t>(got));
  }
}

TEST(StandardOutput, NothingButTheReportAfterAWriteCutShort) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);  // the test's own reads never wait
  const int room = ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(room, 0);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_EQ(::dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);

  set_write_patience(interruption_asked);
  const std::string lines(static_cast<std::size_t>(room) * 2, 'a');
  out_write(lines.data(), lines.size());
  out_flush();  // the pipe takes its room's worth, the rest is left unsent
  const std::string first = take_all(ends[0]);
  out_write("more lines\r\n", 12);
  out_flush();
  set_write_patience(report_under_way);
  out_report_begins();
  out_write("*report*", 8);
  out_flush();
  const std::string after = take_all(ends[0]);

  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(first, lines.substr(0, static_cast<std::size_t>(room)));
  EXPECT_EQ(after, "*report*");
  EXPECT_FALSE(out_unbroken());
  EXPECT_EQ(out_gone(), static_cast<std::uint64_t>(room));
}

}  // namespace
