// The harness itself: a run that never ends is killed at its deadline with
// its whole process group and fails the test with a note that says so, a run
// whose end cannot be waited for fails it too, and a scratch directory that
// saw a test fail is kept and named while the others go.
//
// The tests of a failing test run the HarnessOnPurpose tests below in a
// child process of this same program; they are disabled, so a plain run of
// the suite never runs them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness/tool_run.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A table that is a named pipe nobody writes: talquin waits in its opening
// for ever.
void make_endless_table(const Workdir& dir) {
  ASSERT_EQ(mkfifo(dir.file(kInput).c_str(), 0644), 0);
}

// Whether the process is gone (or only waits to be collected).
bool gone(const std::string& pid) {
  std::ifstream stat_file("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return true;
  std::size_t after_name = line.rfind(')');
  return after_name != std::string::npos && line.compare(after_name, 4, ") Z ") == 0;
}

// Each way of running the tool meets its deadline and says so.
TEST(Harness, RunThatNeverEndsIsKilledAtItsDeadline) {
  {
    SCOPED_TRACE("run with limits");
    Workdir dir;
    make_endless_table(dir);
    ToolResult result;
    auto begun = Clock::now();
    EXPECT_NONFATAL_FAILURE(result = dir.run({"city==bonn"}, {}, RunLimits{-1, 1}),
                            "the run did not end within");
    EXPECT_GE(Clock::now() - begun, std::chrono::seconds(scaled_seconds(1)));
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -1);
  }
  {
    SCOPED_TRACE("started run");
    Workdir dir;
    make_endless_table(dir);
    Running run = dir.start({"city==bonn"});
    const std::string pid = std::to_string(run.pid());
    ToolResult result;
    EXPECT_NONFATAL_FAILURE(result = run.wait(1), "killed with its process group");
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(gone(pid));
  }
  {
    SCOPED_TRACE("plain run");
    Workdir dir;
    make_endless_table(dir);
    ASSERT_EQ(setenv("TALQUIN_RUN_DEADLINE", "1", 1), 0);
    ToolResult result;
    EXPECT_NONFATAL_FAILURE(result = dir.run({"city==bonn"}), "did not end within 1 s");
    unsetenv("TALQUIN_RUN_DEADLINE");
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.status, -1);
  }
}

// What the run leaves behind in its process group dies with it.
TEST(Harness, DeadlineKillsTheWholeProcessGroup) {
  Workdir dir;
  ToolResult result;
  EXPECT_NONFATAL_FAILURE(
      result = dir.run_program("/bin/sh", {"-c", "sleep 300 & echo $! >left.pid; exec sleep 300"},
                               {}, RunLimits{-1, 1}),
      "did not end within");
  EXPECT_TRUE(result.timed_out);
  const std::string left = dir.read("left.pid");
  ASSERT_FALSE(left.empty());
  const std::string pid = left.substr(0, left.find('\n'));
  EXPECT_TRUE(wait_until([&] { return gone(pid); }, 10)) << "process " << pid << " is still there";
}

// With SIGCHLD ignored the system collects the run itself: the harness
// says the status is lost instead of waiting for ever.
TEST(Harness, RunWhoseEndIsLostFailsAtOnce) {
  Workdir dir;
  dir.write(kInput, "id;city\r\n1;Bonn\r\n");
  auto before = std::signal(SIGCHLD, SIG_IGN);
  ToolResult result;
  EXPECT_NONFATAL_FAILURE(result = dir.run({"city==bonn"}), "end was lost");
  std::signal(SIGCHLD, before);
  EXPECT_EQ(result.status, -1);
  EXPECT_FALSE(result.timed_out);
}

// A failing test, run as a child: its scratch directories are kept and
// named, the one made and dropped before the failure is removed.
TEST(Harness, FailedTestKeepsItsScratchDirectory) {
  Workdir dir;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env = {"TALQUIN_RUN_DEADLINE=1"};
  if (const char* tmp = std::getenv("TMPDIR")) env.push_back(std::string("TMPDIR=") + tmp);
  ToolResult result =
      dir.run_program("/bin/sh",
                      {"-c", "exec \"$0\" \"$@\" 2>&1", self, "--gtest_also_run_disabled_tests",
                       "--gtest_filter=HarnessOnPurpose.DISABLED_*"},
                      env, RunLimits{-1, 120});

  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find("fails on purpose"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("the run did not end within 1 s"), std::string::npos) << result.out;

  std::vector<std::string> kept;
  static const std::regex kept_line("scratch directory kept: (\\S+)");
  for (std::sregex_iterator it(result.out.begin(), result.out.end(), kept_line), end; it != end;
       ++it) {
    kept.push_back((*it)[1].str());
  }
  ASSERT_EQ(kept.size(), 2u) << result.out;
  for (const std::string& path : kept) {
    EXPECT_EQ(path.rfind(std::filesystem::temp_directory_path().string(), 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::exists(path + "/evidence")) << path;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::smatch passed;
  ASSERT_TRUE(std::regex_search(result.out, passed, std::regex("passed in (\\S+)")));
  EXPECT_FALSE(std::filesystem::exists(passed[1].str()));
}

// Run only by the test above.
// A run as another user from a checkout that others cannot enter (a clone
// in a root's home, or in a mktemp -d) ended with 122: that user could not
// reach the binary to run it. The harness runs a copy that every user
// reaches; the run is then the tool's own.
TEST(Harness, AnotherUserRunsTheToolFromAClosedCheckout) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Workdir closed;  // 0700, the test's own: nobody else passes it
  ASSERT_EQ(chmod(closed.path().c_str(), 0700), 0);
  const std::string tool = closed.file("talquin");
  std::filesystem::copy_file(TALQUIN_BINARY, tool);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  Workdir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 65533, 65533), 0);
  dir.write(kInput, "id;city\r\n1;Bonn\r\n");
  RunLimits as_other;
  as_other.user = 65533;
  ToolResult result = dir.run_program(tool, {"city==bonn"}, {}, as_other);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read(kKept), "id;city\r\n1;Bonn\r\n");
  // The tool itself is left as it was.
  struct stat st;
  ASSERT_EQ(stat(closed.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(HarnessOnPurpose, DISABLED_FailsInItsDirectory) {
  {
    Workdir passing;
    std::printf("passed in %s\n", passing.path().c_str());
  }
  Workdir dir;
  dir.write("evidence", "left for a look");
  ADD_FAILURE() << "fails on purpose";
}

TEST(HarnessOnPurpose, DISABLED_HangsInItsDirectory) {
  Workdir dir;
  dir.write("evidence", "left for a look");
  make_endless_table(dir);
  dir.run({"city==bonn"});
}

}  // namespace
