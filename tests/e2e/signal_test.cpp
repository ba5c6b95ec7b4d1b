// Interruptions of a redirected run, end to end: a run blocked in a console
// write to a pipe that nobody reads, a run blocked in the opening of a named
// pipe, every signal whose default would end the process, sent while the
// run waits and while it writes at full speed. Each time the run must end
// promptly by the signal (status 128+n), with every result file holding
// whole lines only, and what its standard output got a whole beginning of
// the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/held_run.hpp"
#include "harness/tool_run.hpp"

namespace {

const std::string kStart = kCityRuleLines + "The file 'TALQUIN.INP' is in checking...\r\n";
const std::string kFound = "Sorting by column 3 \r\n";

std::string survey_lines(long lines) {
  return "Maximum of 3 columns.\r\nMinimum of 3 columns.\r\nA sum of " + std::to_string(lines) +
         " lines.\r\n";
}

bool starts_with(const std::string& s, const std::string& head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

// A run of the tool with its standard output a pipe that the test holds;
// standard input /dev/null, no controlling terminal, as the harness runs it.
class PipedRun {
 public:
  // With `one_core`, the run may use the first of the test's cores alone,
  // as `taskset -c` would have it.
  PipedRun(const Workdir& dir, const std::vector<std::string>& args, bool one_core = false) {
    std::signal(SIGPIPE, SIG_IGN);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setsid();
      if (chdir(dir.path().c_str()) != 0) _exit(120);
      if (one_core) {
        cpu_set_t cores;
        if (sched_getaffinity(0, sizeof cores, &cores) != 0) _exit(123);
        std::size_t first = 0;
        while (!CPU_ISSET(first, &cores)) ++first;
        CPU_ZERO(&cores);
        CPU_SET(first, &cores);
        if (sched_setaffinity(0, sizeof cores, &cores) != 0) _exit(123);
      }
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(TALQUIN_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      char path[] = "PATH=/usr/bin:/bin", lang[] = "LANG=C", tz[] = "TZ=UTC";
      char* envp[] = {path, lang, tz, nullptr};
      execve(TALQUIN_BINARY, argv.data(), envp);
      _exit(122);
    }
    close(out[1]);
    reader_ = out[0];
  }
  ~PipedRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close_reader();
  }
  int pid() const { return pid_; }

  // Reads `count` bytes (or up to the end) of the run's output.
  std::string read(std::size_t count) {
    std::string got;
    char buffer[65536];
    while (got.size() < count) {
      std::size_t want = std::min(sizeof buffer, count - got.size());
      ssize_t n = ::read(reader_, buffer, want);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string read_rest() { return read(static_cast<std::size_t>(-1)); }
  void close_reader() {
    if (reader_ >= 0) close(reader_);
    reader_ = -1;
  }

  // Whether the run has ended, without waiting; `status` as wait() gives it.
  bool ended_now(int& status) {
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return false;
    pid_ = -1;
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return true;
  }

  // The exit status (128+n for signal n), or -1 when the run has not ended
  // within `limit_seconds` (it is killed then).
  int wait(int limit_seconds) {
    int wstatus = 0;
    bool ended =
        wait_until([&] { return waitpid(pid_, &wstatus, WNOHANG) == pid_; }, limit_seconds);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (!ended) return -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }

 private:
  int pid_ = -1;
  int reader_ = -1;
};

// A table of `records` records, every `fail_every`th one failing, with what
// a whole run writes to the console and to each result file.
struct BigTable {
  std::string table = kHeaderLine, out, kept = kHeaderLine, rejected, log = kSearch;
  BigTable(long records, long fail_every) {
    std::string failing;
    for (long i = 1; i <= records; ++i) {
      bool fails = i % fail_every == 0;
      std::string record = std::to_string(i) + (fails ? ";Bob;Berlin\r\n" : ";Anna;Bonn\r\n");
      table += record;
      if (fails) {
        rejected += record;
        log += record + "\r\n";
        failing += failing_line(i);
      } else {
        kept += record;
      }
    }
    out = kStart + survey_lines(records + 1) + kFound + failing;
  }
};

// Every result file holds whole lines only: a beginning of what the whole
// run writes, ending at a line end.
void expect_whole_lines(const Workdir& dir, const BigTable& big) {
  const std::pair<const char*, const std::string*> files[] = {
      {kKept, &big.kept}, {kRejected, &big.rejected}, {kLog, &big.log}};
  for (const auto& [name, whole] : files) {
    if (!dir.exists(name)) continue;
    std::string got = dir.read(name);
    EXPECT_TRUE(starts_with(*whole, got)) << name << " is not a beginning of its contents";
    if (!got.empty()) {
      EXPECT_EQ(got.substr(got.size() - 2), "\r\n") << name << " ends inside a line";
    }
  }
  if (dir.exists(kHeader)) {
    EXPECT_EQ(dir.read(kHeader), kHeaderLine);
  }
}

// ---------------------------------------------------------------------------

// Standard output a pipe that nobody reads: the run blocks in a console
// write. Each interrupting signal ends it at once, by the signal; the result
// files hold whole lines, and the pipe holds a whole beginning of the
// output (what could not go out is given up, with nothing after it).
TEST(BlockedConsoleWrite, EachSignalEndsTheRun) {
  const BigTable big(100000, 1);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    Workdir dir;
    dir.write(kInput, big.table);
    PipedRun run(dir, {"city==bonn"});
    ASSERT_TRUE(sleeps_in(run.pid(), {SYS_write, SYS_ppoll, SYS_poll}))
        << "the run does not wait for its reader";
    ASSERT_EQ(kill(run.pid(), signal_number), 0);

    EXPECT_EQ(run.wait(10), 128 + signal_number);
    std::string out = run.read_rest();
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(starts_with(big.out, out))
        << "the output has a hole: " << visible(out.substr(0, 200));
    expect_whole_lines(dir, big);
  }
}

// A reader that takes a little and goes (`| head -c 10`), or takes all:
// the run ends normally with complete result files either way.
TEST(BlockedConsoleWrite, ReaderThatGoesOrReadsAll) {
  const BigTable big(20000, 2);
  for (bool reads_all : {false, true}) {
    SCOPED_TRACE(reads_all ? "reads all" : "reads 10 bytes and goes");
    Workdir dir;
    dir.write(kInput, big.table);
    PipedRun run(dir, {"city==bonn"});
    std::string out = reads_all ? run.read_rest() : run.read(10);
    if (!reads_all) run.close_reader();

    EXPECT_EQ(run.wait(30), 0);
    if (reads_all) {
      EXPECT_EQ(out, big.out + "Read: 20000 lines.\r\nNot found: 10000 lines.\r\n");
    } else {
      EXPECT_EQ(out, big.out.substr(0, 10));
    }
    EXPECT_EQ(dir.read(kKept), big.kept);
    EXPECT_EQ(dir.read(kRejected), big.rejected);
    EXPECT_EQ(mask_stamp(dir.read(kLog)), big.log + "\r\nMM-DD-YYYY HH:MM:SS\r\n");
  }
}

std::size_t count_of(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The console's whole failing lines, the log's and the rejected file's
// records are the same ones, and the files hold all the records before
// them and none after: one record k where the run stopped.
void expect_files_at_the_consoles_record(const Workdir& dir, const BigTable& big,
                                         const std::string& out, long fail_every) {
  const std::size_t shown = count_of(out, "\"city\"\r\n");
  const std::string rejected = dir.read(kRejected);
  EXPECT_EQ(count_of(rejected, "\r\n"), shown) << "failing lines out: " << shown;
  EXPECT_TRUE(starts_with(big.rejected, rejected));
  const std::string log = dir.read(kLog);
  EXPECT_TRUE(log == big.log.substr(0, kSearch.size() + rejected.size() + 2 * shown))
      << "the log holds " << log.size() << " bytes";
  // The kept records are those before the first failing record not shown.
  const std::size_t kept_records = count_of(dir.read(kKept), "\r\n") - 1;
  const long next_failing = static_cast<long>(shown + 1) * fail_every;
  EXPECT_LE(kept_records, static_cast<std::size_t>(next_failing - 1 - static_cast<long>(shown)));
  EXPECT_GE(kept_records + static_cast<std::size_t>(fail_every) - 1,
            static_cast<std::size_t>(next_failing - 1 - static_cast<long>(shown)));
  expect_whole_lines(dir, big);
}

// Standard output a pipe nobody reads, then SIGINT: the lines that could
// not go out are not waited for, and no result file holds a failing record
// whose console line did not go out whole; one core and every core leave
// the same bytes (the pipe takes the same number of them). The run used to
// keep in its files the records of the lines still waiting to go out (every
// core many more than one).
TEST(BlockedConsoleWrite, NoFileHoldsARecordWhoseLineIsNotOut) {
  const long fail_every = 2;
  const BigTable big(400000, fail_every);
  std::string files[2][3];
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "one core" : "every core");
    Workdir dir;
    dir.write(kInput, big.table);
    PipedRun run(dir, {"city==bonn"}, way == 0);
    ASSERT_TRUE(sleeps_in(run.pid(), {SYS_write, SYS_ppoll, SYS_poll}))
        << "the run does not wait for its reader";
    ASSERT_EQ(kill(run.pid(), SIGINT), 0);

    EXPECT_EQ(run.wait(10), 128 + SIGINT);
    const std::string out = run.read_rest();
    EXPECT_TRUE(starts_with(big.out, out)) << "the output has a hole";
    expect_files_at_the_consoles_record(dir, big, out, fail_every);
    files[way][0] = dir.read(kKept);
    files[way][1] = dir.read(kRejected);
    files[way][2] = dir.read(kLog);
  }
  EXPECT_TRUE(files[0][0] == files[1][0]) << "kept file";
  EXPECT_TRUE(files[0][1] == files[1][1]) << "rejected file";
  EXPECT_TRUE(files[0][2] == files[1][2]) << "log";
}

// A reader that takes the output slowly (20 KB a second), then SIGINT: the
// run ends within a moment, however much text still waits for the reader,
// which gets the interruption text right after what it had taken; the files
// again hold the failing records whose lines went out, and none after them.
// The run used to write everything it had gathered first, at the reader's
// pace (some seven seconds here).
TEST(SlowConsoleReader, InterruptionEndsTheRunAtOnce) {
  const long fail_every = 2;
  const BigTable big(400000, fail_every);
  for (bool one_core : {true, false}) {
    SCOPED_TRACE(one_core ? "one core" : "every core");
    Workdir dir;
    dir.write(kInput, big.table);
    PipedRun run(dir, {"city==bonn"}, one_core);
    std::string out;
    auto read_slowly = [&run, &out](std::chrono::milliseconds during) {
      const auto end = std::chrono::steady_clock::now() + during;
      while (std::chrono::steady_clock::now() < end) {
        out += run.read(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    };
    read_slowly(std::chrono::milliseconds(1500));
    ASSERT_EQ(kill(run.pid(), SIGINT), 0);
    const auto signalled = std::chrono::steady_clock::now();
    int status = -1;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(30)) {
      read_slowly(std::chrono::milliseconds(100));
      ended = run.ended_now(status);
    }
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(ended);
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_LT(took, std::chrono::seconds(scaled_seconds(2)));
    out += run.read_rest();
    ASSERT_TRUE(out.size() > kInterrupted.size());
    const std::string before = out.substr(0, out.size() - kInterrupted.size());
    EXPECT_EQ(out.substr(before.size()), kInterrupted);
    EXPECT_TRUE(starts_with(big.out, before)) << "the output has a hole";
    expect_files_at_the_consoles_record(dir, big, before, fail_every);
  }
}

// TALQUIN.OUT a named pipe whose reader never reads: the run blocks in the
// write of a kept block. A signal ends it as promptly as a blocked console
// write: by the signal, with the interruption text; the other result files
// hold whole lines, and the closing of the named pipe gives up what it
// cannot take at once instead of waiting again.
TEST(BlockedResultFileWrite, EachSignalEndsTheRun) {
  const BigTable big(200000, 1000);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    Workdir dir;
    dir.write(kInput, big.table);
    ASSERT_EQ(mkfifo(dir.file(kKept).c_str(), 0644), 0);
    // The reader that holds the named pipe open and never reads it.
    int reader = open(dir.file(kKept).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Running run = dir.start({"city==bonn"});
    ASSERT_TRUE(sleeps_in(run.pid(), {SYS_write, SYS_ppoll, SYS_poll}))
        << "the run does not wait for the named pipe's reader";
    ASSERT_EQ(kill(run.pid(), signal_number), 0);

    ToolResult result = run.wait(10);

    EXPECT_EQ(result.status, 128 + signal_number);
    ASSERT_GE(result.out.size(), kInterrupted.size());
    const std::string before = result.out.substr(0, result.out.size() - kInterrupted.size());
    EXPECT_EQ(result.out.substr(before.size()), kInterrupted);
    EXPECT_TRUE(starts_with(big.out, before)) << visible(before.substr(0, 200));
    std::string kept;
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      kept.append(buffer, static_cast<std::size_t>(n));
    }
    close(reader);
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(starts_with(big.kept, kept)) << "the named pipe got a piece with a hole";
    unlink(dir.file(kKept).c_str());  // the whole-lines check reads regular files only
    expect_whole_lines(dir, big);
  }
}

// ---------------------------------------------------------------------------
// TALQUIN.INP a named pipe.

const std::string kTable =
    "id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n3;Carl;Bonn\r\n4;Dora;Ulm\r\n";

// While the run waits in the opening of the table (no writer yet), all it
// has printed is on standard output: the rule lines at the first opening,
// the survey lines at the second. A signal ends the wait as an interruption.
TEST(OpeningThatWaits, ConsoleIsOutAndSignalsGetThrough) {
  for (int opening = 1; opening <= 2; ++opening) {
    for (int signal_number : {SIGINT, SIGTERM, SIGUSR2}) {
      SCOPED_TRACE("opening " + std::to_string(opening) + ", signal " +
                   std::to_string(signal_number));
      Workdir dir;
      TablePipe fifo(dir);
      Running run = dir.start({"city==bonn"});
      std::string before = kCityRuleLines;
      if (opening == 2) {
        ASSERT_TRUE(sleeps_in(run.pid(), {SYS_openat, SYS_open}));
        ASSERT_TRUE(fifo.open());
        ASSERT_TRUE(fifo.write(kTable));
        fifo.close();
        before = kStart + survey_lines(5);
        ASSERT_TRUE(wait_until([&] { return run.out_so_far() == before; }, 20))
            << visible(run.out_so_far());
      }
      ASSERT_TRUE(sleeps_in(run.pid(), {SYS_openat, SYS_open}));
      EXPECT_EQ(run.out_so_far(), before) << visible(run.out_so_far());
      ASSERT_EQ(kill(run.pid(), signal_number), 0);

      ToolResult result = run.wait(10);

      EXPECT_EQ(result.status, 128 + signal_number);
      EXPECT_EQ(result.out, before + kInterrupted) << visible(result.out);
      EXPECT_EQ(dir.names(), std::vector<std::string>{kInput});
    }
  }
}

// Every signal whose default would end the process, sent while the record
// pass waits for its next line: the interruption text, then the end by
// the signal; every line written before is in its file.
TEST(EveryTerminatingSignal, InterruptsBetweenLines) {
  std::vector<int> signals = {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,  SIGVTALRM, SIGPROF,
                              SIGXCPU, SIGPOLL, SIGPWR,  SIGRTMIN, SIGRTMAX};
  for (int signal_number : signals) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    Workdir dir;
    TablePipe fifo(dir);
    Running run = dir.start({"city==bonn"});
    ASSERT_TRUE(fifo.open());
    ASSERT_TRUE(fifo.write(kTable));
    fifo.close();
    // The survey's end is shown before the table is opened again.
    ASSERT_TRUE(wait_until([&] { return run.out_so_far() == kStart + survey_lines(5); }, 20));
    ASSERT_TRUE(fifo.open());
    ASSERT_TRUE(fifo.write(kHeaderLine + "1;Anna;Bonn\r\n2;Bob;Berlin\r\n"));
    const std::string shown = kStart + survey_lines(5) + kFound + failing_line(2);
    ASSERT_TRUE(wait_until([&] { return run.out_so_far() == shown; }, 20))
        << visible(run.out_so_far());
    ASSERT_TRUE(sleeps_in(run.pid(), {SYS_read, SYS_ppoll}));
    ASSERT_EQ(kill(run.pid(), signal_number), 0);

    ToolResult result = run.wait(10);

    EXPECT_EQ(result.status, 128 + signal_number);
    EXPECT_EQ(result.out, shown + kInterrupted) << visible(result.out);
    EXPECT_EQ(dir.read(kKept), kHeaderLine + "1;Anna;Bonn\r\n");
    EXPECT_EQ(dir.read(kRejected), "2;Bob;Berlin\r\n");
    EXPECT_EQ(dir.read(kLog), kSearch + "2;Bob;Berlin\r\n\r\n");
    EXPECT_EQ(dir.read(kHeader), kHeaderLine);
    EXPECT_FALSE(dir.exists("core"));
  }
}

// The same signals sent while the run writes at full speed: it ends
// between two lines, so no result file and no standard output ends inside
// a line (except for the interruption text itself).
TEST(EveryTerminatingSignal, NoTornLineInFullFlight) {
  const BigTable big(2000000, 3);
  int delay_ms = 5;
  int interrupted = 0;
  for (int signal_number : {SIGQUIT, SIGALRM, SIGUSR1, SIGTERM, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    Workdir dir;
    dir.write(kInput, big.table);
    Running run = dir.start({"city==bonn"});
    // At a different moment of the run each time, the last ones most
    // likely in the record pass (the rule lines are out before the table
    // is opened).
    ASSERT_TRUE(wait_until([&] { return !run.out_so_far().empty(); }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    delay_ms *= 2;
    ASSERT_EQ(kill(run.pid(), signal_number), 0);

    ToolResult result = run.wait(30);

    if (result.status == 0) continue;  // the run was over before the signal came
    ++interrupted;
    EXPECT_EQ(result.status, 128 + signal_number);
    ASSERT_GE(result.out.size(), kInterrupted.size());
    const std::string before = result.out.substr(0, result.out.size() - kInterrupted.size());
    EXPECT_EQ(result.out.substr(before.size()), kInterrupted);
    EXPECT_TRUE(starts_with(big.out, before));
    expect_whole_lines(dir, big);
  }
  EXPECT_GT(interrupted, 0);
}

}  // namespace
