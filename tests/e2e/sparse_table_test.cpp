// A table with a hole: a sparse file whose hole reads as one line of NUL
// bytes, far longer than any run could read in a test. The line leaves its
// NULs out, and an interruption must not wait for the line's end: SIGTERM a
// moment after the run is inside the line ends the run at once, in either
// pass, with every line written before it in its file.
//
// The hole costs no disk; it is made with ftruncate in the scratch
// directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness/tool_run.hpp"

namespace {

const std::string kStart = kBanner +
                           "Checking column 'city==bonn'.\r\n"
                           "Column: city\r\n"
                           "Value: bonn\r\n"
                           "The file 'TALQUIN.INP' is in checking...\r\n";
const std::string kInterrupted = "*Unterbrochen*";
const std::string kSearch = "Searching for column \"city\".\r\n\r\n";

// Writes `front`, then makes the file as long as the file system allows of
// 1 TiB, 64 GiB or 4 GiB, the rest a hole. Returns false when none fits.
bool make_sparse(const std::string& path, const std::string& front) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool made = write(fd, front.data(), front.size()) == static_cast<ssize_t>(front.size());
  if (made) {
    made = false;
    for (off_t size : {off_t{1} << 40, off_t{1} << 36, off_t{1} << 32}) {
      if (ftruncate(fd, size) == 0) {
        made = true;
        break;
      }
    }
  }
  close(fd);
  return made;
}

// Long enough for the run to be well inside the hole, whichever pass.
void a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

TEST(SparseTable, InterruptedInsideTheLineInTheSurvey) {
  Workdir dir;
  if (!make_sparse(dir.file(kInput), "id;city\r\n1;Bonn\r\n")) GTEST_SKIP() << "no sparse file";
  Running run = dir.start({"city==bonn"});
  a_moment();
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);

  ToolResult result = run.wait(3);

  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.out, kStart + kInterrupted) << visible(result.out);
  EXPECT_EQ(dir.names(), std::vector<std::string>{kInput});
}

// The survey reads a named pipe; before its end the pipe's name is given to
// the sparse file, so that the record check opens that: three records, the
// third the hole.
TEST(SparseTable, InterruptedInsideTheLineInTheRecordCheck) {
  Workdir dir;
  const std::string records = "id;city\r\n1;Bonn\r\n2;Ulm\r\n";
  if (!make_sparse(dir.file("sparse"), records)) GTEST_SKIP() << "no sparse file";
  ASSERT_EQ(mkfifo(dir.file(kInput).c_str(), 0644), 0);
  std::signal(SIGPIPE, SIG_IGN);
  Running run = dir.start({"city==bonn"});
  int pipe_fd = -1;
  ASSERT_TRUE(wait_until([&] {
    pipe_fd = open(dir.file(kInput).c_str(), O_WRONLY | O_NONBLOCK);
    return pipe_fd >= 0;
  }));
  const std::string survey = records + "3\r\n";
  EXPECT_EQ(write(pipe_fd, survey.data(), survey.size()), static_cast<ssize_t>(survey.size()));
  ASSERT_EQ(std::rename(dir.file("sparse").c_str(), dir.file(kInput).c_str()), 0);
  close(pipe_fd);
  // The header file is written once the header line has been read.
  ASSERT_TRUE(wait_until([&] { return dir.exists(kHeader); }, 20));
  a_moment();
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);

  ToolResult result = run.wait(3);

  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(result.out, kStart +
                            "Maximum of 2 columns.\r\n"
                            "Minimum of 1 columns.\r\n"
                            "A sum of 4 lines.\r\n"
                            "Sorting by column 2 \r\n"
                            "Line 2 doesn't contains the correct value \"city\"\r\n" +
                            kInterrupted)
      << visible(result.out);
  EXPECT_EQ(dir.read(kKept), "id;city\r\n1;Bonn\r\n");
  EXPECT_EQ(dir.read(kRejected), "2;Ulm\r\n");
  EXPECT_EQ(dir.read(kLog), kSearch + "2;Ulm\r\n\r\n");
  EXPECT_EQ(dir.read(kHeader), "id;city\r\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{kInput, kLog, kKept, kRejected, kHeader}));
}

// A hole of 64 MiB inside a record, between its city's letters, read to the
// end in both passes: the record is whole without its NULs.
TEST(SparseTable, HoleInsideARecordIsLeftOut) {
  Workdir dir;
  const std::string front = "id;city\r\n1;Bonn\r\n2;Bo";
  const std::string back = "nn\r\n3;Ulm\r\n";
  {
    int fd = open(dir.file(kInput).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, front.data(), front.size()), static_cast<ssize_t>(front.size()));
    const off_t hole_end = static_cast<off_t>(front.size()) + (off_t{64} << 20);
    ASSERT_EQ(pwrite(fd, back.data(), back.size(), hole_end), static_cast<ssize_t>(back.size()));
    close(fd);
  }

  ToolResult result = dir.run({"city==bonn"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kStart +
                            "Maximum of 2 columns.\r\n"
                            "Minimum of 2 columns.\r\n"
                            "A sum of 4 lines.\r\n"
                            "Sorting by column 2 \r\n"
                            "Line 3 doesn't contains the correct value \"city\"\r\n"
                            "Read: 3 lines.\r\n"
                            "Not found: 1 lines.\r\n")
      << visible(result.out);
  EXPECT_EQ(dir.read(kKept), "id;city\r\n1;Bonn\r\n2;Bonn\r\n");
  EXPECT_EQ(dir.read(kRejected), "3;Ulm\r\n");
}

}  // namespace
