// Result files under hostile use, end to end: two runs at once in one
// directory, standard handles closed by the caller, a result name that is
// the table itself (or another result file) under a second name, another
// user's symbolic link as a result name, and loops of links. In each case no
// byte of a file that the run must not touch changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "expected/two_record_run.hpp"
#include "harness/held_run.hpp"
#include "harness/tool_run.hpp"

namespace {

const std::string kStart = kCityRuleLines + kSurvey;

const std::string kAlreadyOpen = masked_report(
    "Datei bereits ge\x94"
    "ffnet");
const std::string kNoAccess = masked_report("Pfad-/Datei-Zugriffsfehler");
const std::string kNotFound = masked_report("Datei nicht gefunden");
const std::string kHeld = masked_report("Zugriff nicht gestattet");

const char* const kResultNames[] = {kLog, kKept, kRejected, kHeader};

// The result files as a finished run leaves them, time stamp masked.
std::map<std::string, std::string> result_files(const Workdir& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : kResultNames) files[name] = mask_stamp(dir.read(name));
  return files;
}

std::string shown(const std::map<std::string, std::string>& files) {
  std::string text;
  for (const auto& [name, contents] : files) text += name + ":\n" + visible(contents) + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// Two runs at once

// A table whose kept file and log are written at the closing (less than a
// writing block each) and take a moment to write, so that a second run has
// time to start while the first closes its files one after the other.
std::string busy_table() {
  std::string table = "id;name;city\r\n";
  for (int i = 1; i <= 1500; ++i) {
    table += std::to_string(i) + (i % 3 == 0 ? ";Bob;Ulm\r\n" : ";Anna;Bonn\r\n");
  }
  return table;
}

// Run A, and run B with another rule 0 to 2 ms later, in one directory that
// holds a previous run's files. Whatever the timing, one of them is refused
// (70) at its first result file and changes nothing, or both run one after
// the other: the files are always those of exactly one whole run.
TEST(TwoRunsAtOnce, TheRefusedRunChangesNothing) {
  const std::string table = busy_table();
  const std::vector<std::string> rule_a = {"city==bonn"}, rule_b = {"name==bob"};
  std::map<std::string, std::string> files_a, files_b;
  std::string refused_a, refused_b;  // the output of a run refused at its first result file
  for (auto [rule, files, refused] :
       {std::tuple(&rule_a, &files_a, &refused_a), std::tuple(&rule_b, &files_b, &refused_b)}) {
    Workdir alone;
    alone.write(kInput, table);
    ToolResult result = alone.run(*rule);
    ASSERT_EQ(result.status, 0);
    *files = result_files(alone);
    *refused = result.out.substr(0, result.out.find("Sorting by column")) + kHeld;
    refused->replace(refused->find("ssss:oooo"), 9, place_of_the_log_opening(kTable));
  }
  ASSERT_NE(files_a, files_b);

  Workdir dir;
  dir.write(kInput, table);
  ASSERT_EQ(dir.run(rule_a).status, 0);  // a previous run's files in place
  int bad = 0, refusals = 0;
  const int trials = 80;
  for (int trial = 0; trial < trials; ++trial) {
    Running a = dir.start(rule_a);
    usleep(static_cast<useconds_t>(trial % 5) * 500);
    Running b = dir.start(rule_b);
    ToolResult ra = a.wait(30), rb = b.wait(30);
    std::map<std::string, std::string> files = result_files(dir);

    std::string fault;
    if (ra.status == 0 && rb.status == 0) {
      if (files != files_a && files != files_b) fault = "two whole runs mixed their files";
    } else if (ra.status == 0 && rb.status == 2) {
      if (rb.out != refused_b) fault = "B's output: " + visible(rb.out);
      else if (files != files_a) fault = "A's files changed by the refused B";
      ++refusals;
    } else if (ra.status == 2 && rb.status == 0) {
      if (ra.out != refused_a) fault = "A's output: " + visible(ra.out);
      else if (files != files_b) fault = "B's files changed by the refused A";
      ++refusals;
    } else {
      fault = "statuses " + std::to_string(ra.status) + " and " + std::to_string(rb.status);
    }
    if (!fault.empty() && ++bad == 1) {
      ADD_FAILURE() << "trial " << trial << ": " << fault << "\n" << shown(files);
    }
  }
  EXPECT_EQ(bad, 0) << "of " << trials << " trials";
  // The test means something only when the runs did meet.
  EXPECT_GT(refusals, 0);

  // A run after both have ended runs normally.
  ASSERT_EQ(dir.run(rule_b).status, 0);
  EXPECT_EQ(result_files(dir), files_b);
}

// Run A starts first, run B second, and B overtakes A: B holds the check log
// when A reaches it. Then A is the one refused (70), though it started
// first: whichever run reaches a result file second is refused, and it
// changes no byte of any file; B ends with all its files, none mixed.
TEST(TwoRunsAtOnce, TheRunThatIsOvertakenIsRefused) {
  std::string table = kHeaderLine;
  for (int i = 1; i <= 20000; ++i)
    table += std::to_string(i) + (i % 2 ? ";Anna;Bonn\r\n" : ";Bob;Ulm\r\n");
  const std::vector<std::string> rule_a = {"name==bob"}, rule_b = {"city==bonn"};
  Workdir alone;
  alone.write(kInput, table);
  ToolResult ref_a = alone.run(rule_a);
  ToolResult ref_b = alone.run(rule_b);
  ASSERT_EQ(ref_b.status, 0);
  const std::map<std::string, std::string> files_b = result_files(alone);
  std::string refused_a = ref_a.out.substr(0, ref_a.out.find("Sorting by column")) + kHeld;
  refused_a.replace(refused_a.find("ssss:oooo"), 9, place_of_the_log_opening(table));

  Workdir dir;
  dir.write(kInput, table);
  RunLimits stopped;
  stopped.stopped = true;
  const std::string out_a = dir.file(".stdout-a");
  int a_out = open(out_a.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(a_out, 0);
  const int a = dir.start_into(rule_a, a_out, stopped);
  close(a_out);
  // B's standard output is a pipe the test does not read yet: B waits in the
  // writing of its failing lines, its result files open.
  int b_pipe[2];
  ASSERT_EQ(pipe2(b_pipe, O_CLOEXEC), 0);
  const int b = dir.start_into(rule_b, b_pipe[1], RunLimits{});
  close(b_pipe[1]);
  const std::string log = std::filesystem::canonical(dir.file(".")).string() + "/" + kLog;
  EXPECT_TRUE(wait_until([&] { return holds_open(b, log); }));
  EXPECT_TRUE(sleeps_in(b, {SYS_write, SYS_ppoll, SYS_poll})) << "B does not wait for its reader";

  kill(a, SIGCONT);
  EXPECT_EQ(status_of_run(a, 30), 2);
  EXPECT_EQ(dir.read(".stdout-a"), refused_a) << visible(dir.read(".stdout-a"));
  unlink(out_a.c_str());

  std::string b_out;
  char buffer[65536];
  for (ssize_t n; (n = read(b_pipe[0], buffer, sizeof buffer)) > 0;) {
    b_out.append(buffer, static_cast<std::size_t>(n));
  }
  close(b_pipe[0]);
  EXPECT_EQ(status_of_run(b, 30), 0);
  EXPECT_TRUE(b_out == ref_b.out) << "B's output differs from a run alone";
  EXPECT_EQ(result_files(dir), files_b) << shown(result_files(dir));
}

// Another program (or an older run) that holds a later result file locked:
// the run is refused there (70) and leaves the result files it had opened
// before as it found them; nothing is emptied, nothing created is written.
TEST(TwoRunsAtOnce, HeldLaterFileLeavesTheEarlierOnesAsTheyWere) {
  for (const char* held : {kKept, kRejected, kHeader}) {
    SCOPED_TRACE(std::string(held) + " held");
    Workdir dir;
    dir.write(kInput, kTable);
    for (const char* name : kResultNames) dir.write(name, std::string("previous ") + name + "\r\n");
    int holder = open(dir.file(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    ToolResult result = dir.run({"city==bonn"});
    close(holder);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), kStart + kHeld) << visible(result.out);
    for (const char* name : kResultNames) {
      EXPECT_EQ(dir.read(name), std::string("previous ") + name + "\r\n") << name;
    }
  }
}

// A result file that is a named pipe whose reader goes away while the run
// writes: the write meets EPIPE (SIGPIPE is ignored), which is access to
// the file refused, report 75; the other result files hold whole lines.
TEST(NamedPipeResultFile, ReaderGoneIsReport75) {
  Workdir dir;
  TablePipe table(dir);
  ASSERT_EQ(mkfifo(dir.file(kRejected).c_str(), 0644), 0);
  // The run must not inherit the reading end.
  int reader = open(dir.file(kRejected).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Running run = dir.start({"city==bonn"});
  ASSERT_TRUE(table.pass(run, kTable));
  ASSERT_TRUE(table.open());
  ASSERT_TRUE(table.write(kHeaderLine + "1;Anna;Bonn\r\n"));
  const std::string rejected = std::filesystem::canonical(dir.file(".")).string() + "/" + kRejected;
  ASSERT_TRUE(wait_until([&] { return holds_open(run.pid(), rejected); }));
  ASSERT_TRUE(table.drained(run));
  close(reader);  // the reader goes before the run writes its rejected line
  ASSERT_TRUE(table.write("2;Bob;Berlin\r\n"));
  table.close();

  ToolResult result = run.wait(30);

  EXPECT_EQ(result.status, 2);
  const std::string out = mask_places(result.out);
  EXPECT_EQ(out.substr(out.size() - kNoAccess.size()), kNoAccess) << visible(result.out);
  EXPECT_EQ(dir.read(kKept), kFullKept);
  EXPECT_EQ(dir.read(kHeader), kHeaderLine);
  unlink(dir.file(kRejected).c_str());
}

// ---------------------------------------------------------------------------
// Standard handles closed

// Runs talquin in `dir` with the standard handles in `closed` not open at
// all, as `talquin city==bonn <&- >&-` starts it; an open standard output
// goes to `out`. Killed after 30 seconds.
int run_with_closed_handles(const Workdir& dir, const std::vector<int>& closed, std::string& out) {
  const std::string out_path = dir.file(".stdout-closed");
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    int in = open("/dev/null", O_RDONLY);
    int to = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("/dev/null", O_WRONLY);
    if (in < 0 || to < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(to, 1);
    dup2(err, 2);
    for (int handle : {in, to, err}) {
      if (handle > 2) close(handle);
    }
    for (int handle : closed) close(handle);
    const char* argv[] = {TALQUIN_BINARY, "city==bonn", nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", "LANG=C", "TZ=UTC", nullptr};
    execve(TALQUIN_BINARY, const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(122);
  }
  int wstatus = 0;
  if (!wait_until([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; }, 30)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  out = dir.read(".stdout-closed");
  unlink(out_path.c_str());
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Whatever standard handles are missing, the result files are those of a
// normal run: no file of the run is taken for standard output. The table
// writes more console text than the output gathers before it writes, so
// the console lines would reach a result file that held descriptor 1.
TEST(ClosedStandardHandles, ResultFilesAsInANormalRun) {
  std::string table = kHeaderLine;
  for (int i = 1; i <= 3000; ++i)
    table += std::to_string(i) + (i % 2 ? ";Anna;Bonn\r\n" : ";Bob;Ulm\r\n");
  Workdir normal;
  normal.write(kInput, table);
  ToolResult expected = normal.run({"city==bonn"});
  ASSERT_EQ(expected.status, 0);

  const std::vector<std::vector<int>> cases = {{0, 1, 2}, {0, 1}, {1, 2}, {1}, {0}, {2}, {0, 2}};
  for (const auto& closed : cases) {
    std::string label = "closed:";
    for (int handle : closed) label += " " + std::to_string(handle);
    SCOPED_TRACE(label);
    Workdir dir;
    dir.write(kInput, table);
    std::string out;

    int status = run_with_closed_handles(dir, closed, out);

    EXPECT_EQ(status, 0);
    for (const char* name : kResultNames) {
      const std::string got = dir.read(name), want = normal.read(name);
      EXPECT_EQ(mask_stamp(got), mask_stamp(want))
          << name << " begins " << visible(got.substr(0, 200));
    }
    EXPECT_EQ(dir.read(kInput), table);
    bool output_closed = std::find(closed.begin(), closed.end(), 1) != closed.end();
    EXPECT_EQ(out, output_closed ? "" : expected.out);
  }
}

// ---------------------------------------------------------------------------
// One file under two names

void make_link(const Workdir& dir, const char* name, const char* target, bool symbolic) {
  if (symbolic) {
    ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0);
  } else {
    ASSERT_EQ(link(dir.file(target).c_str(), dir.file(name).c_str()), 0);
  }
}

// A result name that stands for the table, through a symbolic or a hard
// link either way, or for a result file opened before, is refused with 55
// before anything is emptied or written: the table stays byte for byte.
// The result files opened before it are emptied at the closing, as after
// any failure at an opening.
TEST(OneFileTwoNames, RefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;  // made a link to `target`, which holds the table's bytes
    const char* target;
    std::map<std::string, std::string> files;  // the result files afterwards
  } cases[] = {
      {kLog, kInput, {}},
      {kKept, kInput, {{kLog, ""}}},
      {kRejected, kInput, {{kLog, ""}, {kKept, ""}}},
      {kHeader, kInput, {{kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}}},
      // The table is a second name of a result file.
      {kInput, kKept, {{kLog, ""}}},
      {kInput, kHeader, {{kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}}},
      // Two result names for one file: the first is a result file like any.
      {kRejected, kLog, {{kLog, ""}, {kKept, ""}}},
  };
  for (const Case& c : cases) {
    for (bool symbolic : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (symbolic ? " a symbolic" : " a hard") + " link to " +
                   c.target);
      Workdir dir;
      dir.write(kInput, kTable);
      if (std::string(c.target) != kInput) dir.write(c.target, kTable);
      if (std::string(c.name) == kInput) unlink(dir.file(kInput).c_str());
      make_link(dir, c.name, c.target, symbolic);

      ToolResult result = dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), kStart + kAlreadyOpen) << visible(result.out);
      if (c.files.count(c.target) == 0) {
        EXPECT_EQ(dir.read(c.target), kTable);
      }
      for (const auto& [name, contents] : c.files) EXPECT_EQ(dir.read(name), contents) << name;
    }
  }
}

// A result name that leads to the regular file that standard output (or
// standard error) writes into: /dev/stdout with the output redirected to a
// file, or a link to that file itself. Opened anew, the file had a second
// handle at offset 0, and the rejected lines wrote over the banner and the
// console lines. It is refused with 55 before anything is emptied, as a
// second name of a result file is: the console text stays whole.
TEST(OneFileTwoNames, StandardOutputsFileIsRefused) {
  // The result files after the refusal, as for any result name refused.
  const std::map<std::string, std::map<std::string, std::string>> files_after = {
      {kLog, {}},
      {kKept, {{kLog, ""}}},
      {kRejected, {{kLog, ""}, {kKept, ""}}},
      {kHeader, {{kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}}},
  };
  struct Target {
    const char* label;
    const char* link;    // where the result name leads
    bool error_to_file;  // standard error into a file and standard output into a pipe
  } targets[] = {
      {"/dev/stdout, standard output a file", "/dev/stdout", false},
      {"the file standard output writes into", ".stdout", false},
      {"/dev/stderr, standard error a file", "/dev/stderr", true},
  };
  for (const Target& target : targets) {
    for (const auto& [name, files] : files_after) {
      SCOPED_TRACE(name + " a link to " + target.label);
      Workdir dir;
      dir.write(kInput, kTable);
      ASSERT_EQ(symlink(target.link, dir.file(name).c_str()), 0);
      RunLimits limits;
      limits.capture_error = true;
      ToolResult result =
          target.error_to_file ? dir.run({"city==bonn"}, {}, limits) : dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), kStart + kAlreadyOpen) << visible(result.out);
      if (target.error_to_file) {
        // The hint that names the file goes into standard error's file alone.
        EXPECT_EQ(result.err, "talquin: " + name +
                                  ": the file that standard output or standard error is written "
                                  "into.\n");
      }
      for (const auto& [file, contents] : files) EXPECT_EQ(dir.read(file), contents) << file;
      EXPECT_EQ(dir.read(kInput), kTable);
      unlink(dir.file(name).c_str());
    }
  }
}

// Several result names on one device (the null device) are no second name
// of a file: the run writes to the device as before.
TEST(OneFileTwoNames, ADeviceMayStandBehindSeveralNames) {
  Workdir dir;
  dir.write(kInput, kTable);
  ASSERT_EQ(symlink("/dev/null", dir.file(kLog).c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir.file(kRejected).c_str()), 0);

  ToolResult result = dir.run({"city==bonn"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kWholeRun) << visible(result.out);
  EXPECT_EQ(dir.read(kKept), kFullKept);
  // The links go before the directory is cleaned up.
  unlink(dir.file(kLog).c_str());
  unlink(dir.file(kRejected).c_str());
}

// ---------------------------------------------------------------------------
// Symbolic links as result names

constexpr uid_t kOtherUser = 65534;

void make_foreign_link(const Workdir& dir, const std::string& name, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), dir.file(name).c_str()), 0);
  ASSERT_EQ(lchown(dir.file(name).c_str(), kOtherUser, kOtherUser), 0);
}

// Another user's link as a result name is not followed: 75, and the file
// it names is neither changed nor created, also in a directory that anyone
// may write to (sticky, as /tmp), also at the end of a chain that begins
// with a link of the running user. A link of the running user is followed.
TEST(SymbolicLinks, AnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  const std::string precious = "precious\r\n";
  for (const char* name : kResultNames) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE(std::string(name) + (sticky ? " in a sticky directory" : ""));
      Workdir dir;
      if (sticky) {
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
      }
      dir.write(kInput, kTable);
      dir.write("victim", precious);
      make_foreign_link(dir, name, dir.file("victim"));

      ToolResult result = dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), kStart + kNoAccess) << visible(result.out);
      EXPECT_EQ(dir.read("victim"), precious);
    }
    {
      SCOPED_TRACE(std::string(name) + " to a new file");
      Workdir dir;
      dir.write(kInput, kTable);
      make_foreign_link(dir, name, "new-file");

      ToolResult result = dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), kStart + kNoAccess) << visible(result.out);
      EXPECT_FALSE(dir.exists("new-file"));
    }
    {
      SCOPED_TRACE(std::string(name) + " through a chain");
      Workdir dir;
      dir.write(kInput, kTable);
      dir.write("victim", precious);
      make_foreign_link(dir, "hop", "victim");
      ASSERT_EQ(symlink("hop", dir.file(name).c_str()), 0);

      ToolResult result = dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), kStart + kNoAccess) << visible(result.out);
      EXPECT_EQ(dir.read("victim"), precious);
    }
  }

  // The running user's own links, relative and through a subdirectory.
  Workdir dir;
  dir.write(kInput, kTable);
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("kept", dir.file("sub/hop").c_str()), 0);
  ASSERT_EQ(symlink("sub/hop", dir.file(kKept).c_str()), 0);
  ASSERT_EQ(symlink(dir.file("log").c_str(), dir.file(kLog).c_str()), 0);

  ToolResult result = dir.run({"city==bonn"});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kWholeRun) << visible(result.out);
  EXPECT_EQ(dir.read("sub/kept"), kFullKept);
  EXPECT_EQ(mask_stamp(dir.read("log")), kFullLog);
}

// The rule from the side of a user who is not root: the run drops to user
// 65533 (setresuid in the child), so that a link of root, a link of the
// running user and a link of a third user (65534) are three owners. As
// root the running user and root were one, and a rule that forgot root's
// links (or followed only root's) passed unseen. Root's and the running
// user's links are followed, the third user's is refused with 75.
TEST(SymbolicLinks, TheRuleForARunOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other users and to drop to one";
  constexpr uid_t kRunner = 65533;
  struct Case {
    const char* owner_label;
    uid_t owner;
    bool followed;
  } cases[] = {
      {"root", 0, true}, {"the running user", kRunner, true}, {"a third user", kOtherUser, false}};
  RunLimits as_runner;
  as_runner.user = static_cast<int>(kRunner);
  for (const char* name : kResultNames) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " a link of " + c.owner_label);
      Workdir dir;
      ASSERT_EQ(chown(dir.path().c_str(), kRunner, kRunner), 0);
      dir.write(kInput, kTable);
      dir.write("target", "before\r\n");
      ASSERT_EQ(chown(dir.file("target").c_str(), kRunner, kRunner), 0);
      ASSERT_EQ(symlink("target", dir.file(name).c_str()), 0);
      ASSERT_EQ(lchown(dir.file(name).c_str(), c.owner, c.owner), 0);

      ToolResult result = dir.run({"city==bonn"}, {}, as_runner);

      if (c.followed) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, kWholeRun) << visible(result.out);
        const std::map<std::string, std::string> whole = {{kLog, kFullLog},
                                                          {kKept, kFullKept},
                                                          {kRejected, kFullRejected},
                                                          {kHeader, kHeaderLine}};
        EXPECT_EQ(mask_stamp(dir.read("target")), whole.at(name));
      } else {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(mask_places(result.out), kStart + kNoAccess) << visible(result.out);
        EXPECT_EQ(dir.read("target"), "before\r\n");
      }
    }
  }
}

// /dev/stdout leads through /proc/self/fd/1 to the open standard output, a
// pipe here, which no name in the file system stands for: the kept file's
// lines reach the pipe, among the console lines.
TEST(SymbolicLinks, ALinkToStandardOutputReachesIt) {
  Workdir dir;
  dir.write(kInput, kTable);
  ASSERT_EQ(symlink("/dev/stdout", dir.file(kKept).c_str()), 0);

  ToolResult result = dir.run({"city==bonn"}, {}, RunLimits{});

  EXPECT_EQ(result.status, 0);
  std::string console = result.out;
  const std::size_t kept_at = console.find(kFullKept);
  ASSERT_NE(kept_at, std::string::npos) << visible(result.out);
  console.erase(kept_at, kFullKept.size());
  EXPECT_EQ(console, kWholeRun) << visible(result.out);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{kInput, kLog, kKept, kRejected, kHeader}));
  unlink(dir.file(kKept).c_str());
}

// A loop of links as a result name leads to no file: 53, as for a table
// that cannot be found, whichever name it is and however it loops.
TEST(SymbolicLinks, ALoopIsAFileNotFound) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
  };
  for (const char* name : kResultNames) {
    const Case cases[] = {
        {"itself", {{name, name}}},
        {"a loop of two", {{name, "other"}, {"other", name}}},
        {"a directory loop on the way", {{"d1", "d2"}, {"d2", "d1"}, {name, "d1/file"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.label);
      Workdir dir;
      dir.write(kInput, kTable);
      for (const auto& [from, to] : c.links) {
        ASSERT_EQ(symlink(to.c_str(), dir.file(from).c_str()), 0);
      }

      ToolResult result = dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), kStart + kNotFound) << visible(result.out);
      EXPECT_EQ(dir.read(kInput), kTable);
    }
  }
}

}  // namespace
