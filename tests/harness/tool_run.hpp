#pragma once
// Runs the built talquin in a scratch directory of its own, the way a script
// would: no controlling terminal, standard input from /dev/null, standard
// output captured byte for byte.
//
// No run can hang the suite: each has a deadline (run_deadline_seconds()
// unless it asks for another), at which the run is killed with its whole
// process group and the test fails with a note that says so. A run also dies
// with the test process. A scratch directory that saw a test fail is kept,
// and its place is printed, so that the files can be looked at.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "talquin_version.hpp"

struct ToolResult {
  int status = -1;         // exit code, or 128 + signal number; -1 when killed at the deadline
  std::string out;         // everything written to standard output
  std::string err;         // standard error, when the run's limits asked for it
  bool timed_out = false;  // killed at its deadline (the test has failed then)
};

// The deadline of a run that names none: far beyond any run of the suite,
// also under the sanitizers; TALQUIN_RUN_DEADLINE=N in the environment sets
// it to N seconds.
int run_deadline_seconds();
// A deadline as the build needs it: `seconds` in a plain build, longer under
// the sanitizers.
int scaled_seconds(int seconds);

// The sanitizer that the tool runs under: the one the tests are built with.
enum class Sanitizer { None, Address, Thread };
Sanitizer tool_sanitizer();

class Running;

// Resource limits for one run.
struct RunLimits {
  long long file_size = -1;  // RLIMIT_FSIZE in bytes; below 0: no limit set
  int seconds = 0;           // the run's deadline (scaled_seconds); 0: run_deadline_seconds()
  // RLIMIT_AS in bytes, and RLIMIT_STACK as large (a new thread's stack is
  // that size, so no thread fits in the address space); below 0: none.
  long long address_space = -1;
  long long processes = -1;      // RLIMIT_NPROC (for the user the run runs as); below 0: none
  bool threads_refused = false;  // every new thread refused with EAGAIN (a seccomp filter)
  // Runs as this user and group (the test must be root); below 0: the
  // test's. Where the checkout's directories keep others out, the program
  // runs from a copy that every user reaches.
  int user = -1;
  bool capture_error = false;  // standard error into ToolResult::err, not the test's own
  bool stopped = false;        // start_into: stopped before the exec, SIGCONT lets it go
  // The directory of a cgroup that the run joins before its exec (its
  // cgroup.procs takes the run's pid); empty: none.
  std::string group{};
};

class Workdir {
 public:
  Workdir();
  ~Workdir();  // removes the directory, unless a test failed while it was there
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

  // Runs talquin with these arguments; `env` entries (NAME=value) are added
  // to a small fixed environment (PATH=/usr/bin:/bin, LANG=C, TZ=UTC), or
  // take the place of the fixed entry of their name.
  ToolResult run(const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}) const;

  // As run(), with limits set in the child before talquin starts. Standard
  // output is captured through a pipe here, so that a file size limit holds
  // for the result files only.
  ToolResult run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const RunLimits& limits) const;

  // Starts talquin as run() does, but returns at once; the run goes on while
  // the test does other things in the directory.
  Running start(const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) const;

  // Starts talquin as start() does, with standard output into `out` (a pipe
  // the test reads, say) and `limits`; returns its pid, to be collected with
  // status_of_run. With limits.stopped it returns once the child has stopped
  // before its exec.
  // Standard error goes into `err` when it is open, else to the test's own;
  // `program` is the tool to run, `env` as for run().
  int start_into(const std::vector<std::string>& args, int out, const RunLimits& limits,
                 int err = -1, const char* program = TALQUIN_BINARY,
                 const std::vector<std::string>& env = {}) const;

  // Runs `program` (a path) in the directory exactly as run() with limits
  // runs talquin: for the harness's own tests and for helper programs.
  ToolResult run_program(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const RunLimits& limits) const;

  // The names in the directory, sorted, without the captured outputs.
  std::vector<std::string> names() const;

 private:
  std::string path_;
  std::size_t results_before_ = 0;  // the test's results when the directory was made
};

// A run started with Workdir::start().
class Running {
 public:
  Running(int pid, std::string out_path) : pid_(pid), out_path_(std::move(out_path)) {}
  Running(Running&& other) noexcept;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running();  // a run still going is killed

  int pid() const { return pid_; }
  // What the run has written to standard output so far.
  std::string out_so_far() const;
  // Waits for the end. A run that has not ended after `limit_seconds`
  // (scaled_seconds) is killed with its process group and given status -1,
  // and the test fails, so that a hanging tool fails the test instead of
  // blocking it.
  ToolResult wait(int limit_seconds = 60);

 private:
  int pid_;
  std::string out_path_;
};

// "city==bonn" and friends: the five result/input names.
inline const char* const kInput = "TALQUIN.INP";
inline const char* const kKept = "TALQUIN.OUT";
inline const char* const kRejected = "TALQUIN.OUX";
inline const char* const kLog = "TALQUIN.LOG";
inline const char* const kHeader = "TALQUIN.TIT";

// Replaces every report place (XXXX:XXXX after " an Adresse ") with ssss:oooo,
// so that expected output need not know the places.
std::string mask_places(std::string text);
// Replaces the time stamp line MM-DD-YYYY HH:MM:SS with a fixed mark.
std::string mask_stamp(std::string text);
// The three banner lines that begin every run, as redirected output has them.
// (Defined here, not in tool_run.cpp, so that a test's own constants made
// from them are made after them.)
inline const std::string kBanner = std::string(
                                       "TALQUIN - CSV-table checking.\r\n"
                                       "Made by the TALQUIN developers, Version ") +
                                   talquin::version_string +
                                   " of 12-22-2026.\r\n"
                                   "Home page: https://talquin.example.org/\r\n";
// A failure report for one message text, place masked as mask_places() does.
inline std::string masked_report(const std::string& text) {
  return "\r\n" + text + " in Zeile Keine Zeilennummer in Modul TALQUIN  an Adresse ssss:oooo\r\n";
}
// The stop report, place masked: one more line end before it.
inline const std::string kStopReport = "\r\n" + masked_report("STOP");

// Waits for the end of a run that start_into started, as Running::wait
// does: a run not ended after `limit_seconds` (scaled_seconds; 0: the run
// deadline) is killed with its process group, the test fails and the
// status is -1.
int status_of_run(int pid, int limit_seconds = 0);

// Polls `ready` until it holds or `limit_seconds` have passed; false then.
bool wait_until(const std::function<bool()>& ready, int limit_seconds = 30);

// Shows bytes readably when an assertion fails.
std::string visible(const std::string& bytes);
