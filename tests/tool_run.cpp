#include "tool_run.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

// In the forked child: the scratch directory, no controlling terminal (so no
// keyboard and no exit prompt) and a process group of its own, standard
// input from /dev/null, standard output to `out`, a small fixed
// environment. The child dies with the test. Never returns.
[[noreturn]] void exec_tool(const std::string& dir, int out, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, long long file_size = -1,
                            const char* program = TALQUIN_BINARY, pid_t test = 0) {
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (test != 0 && getppid() != test) _exit(124);  // the test is gone already
  if (chdir(dir.c_str()) != 0) _exit(120);
  int in = open("/dev/null", O_RDONLY);
  if (in < 0 || out < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  if (in > 2) close(in);
  if (file_size >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(file_size), static_cast<rlim_t>(file_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  }
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "LANG=C", "TZ=UTC"};
  // The line reader's kernel set, when ctest runs a test on each of them.
  if (const char* scan = getenv("TALQUIN_SCAN"))
    envs.push_back(std::string("TALQUIN_SCAN=") + scan);
  for (auto& e : env) envs.push_back(e);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(program, argv.data(), envp.data());
  _exit(122);
}

pid_t spawn(const std::string& dir, int out, const std::vector<std::string>& args,
            const std::vector<std::string>& env, long long file_size = -1,
            const char* program = TALQUIN_BINARY) {
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_tool(dir, out, args, env, file_size, program, test);
  return pid;
}

// Kills the run and everything in its process group (the child made the
// group its own with setsid, so its number is the child's).
void kill_run(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // the group may not be made yet
}

// Collects the ended child; an interrupted wait is taken up again, any other
// refusal (the child is not ours) ends the waiting.
bool reap(pid_t pid, int& wstatus) {
  for (;;) {
    pid_t got = waitpid(pid, &wstatus, 0);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
  }
}

enum class RunEnd { Ended, TimedOut, Lost };

// Waits for the child until `deadline`. One still running then is killed
// with its process group; anything left of its group after its end is
// killed too. A child that cannot be waited for (SIGCHLD ignored, so that
// the system has collected it already) is lost: its status is unknown.
RunEnd await_child(pid_t pid, Clock::time_point deadline, int& wstatus) {
  // A descriptor for the process lets poll wait exactly for its end; where
  // the system has none, short sleeps do.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  RunEnd end = RunEnd::TimedOut;
  for (;;) {
    // Looked at without collecting it: until it is collected, its number
    // cannot go to another process, so its group is still its own below.
    siginfo_t info = {};
    int got = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (got == 0 && info.si_pid == pid) {
      end = RunEnd::Ended;
      break;
    }
    if (got < 0 && errno != EINTR) {
      end = RunEnd::Lost;
      break;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      struct pollfd watched = {pidfd, POLLIN, 0};
      poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 2)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (end == RunEnd::Lost) return end;
  // Whatever the run left behind in its group goes with it.
  kill_run(pid);
  reap(pid, wstatus);
  return end;
}

// The result of an ended wait; a run that did not end properly fails the
// test, with the reason and the directory.
void take_end(RunEnd end, int wstatus, int seconds, const std::string& dir, ToolResult& result) {
  switch (end) {
    case RunEnd::Ended:
      result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      return;
    case RunEnd::TimedOut:
      result.status = -1;
      result.timed_out = true;
      ADD_FAILURE() << "the run did not end within " << seconds
                    << " s: killed with its process group (in " << dir << ")";
      return;
    case RunEnd::Lost:
      result.status = -1;
      ADD_FAILURE() << "the run's end was lost (SIGCHLD ignored?): its status is unknown (in "
                    << dir << ")";
      return;
  }
}

// The test's own results so far; none outside a test.
const testing::TestResult* current_results() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return test ? test->result() : nullptr;
}

}  // namespace

int scaled_seconds(int seconds) { return seconds * kSlowdown; }

int run_deadline_seconds() {
  // TALQUIN_RUN_DEADLINE=N (seconds, as given) shortens the wait for a run
  // that hangs, or lengthens it on a slow machine.
  if (const char* given = std::getenv("TALQUIN_RUN_DEADLINE")) {
    int seconds = std::atoi(given);
    if (seconds > 0) return seconds;
  }
  return scaled_seconds(60);
}

Workdir::Workdir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/talquin-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  if (const testing::TestResult* results = current_results()) {
    results_before_ = static_cast<std::size_t>(results->total_part_count());
  }
}

Workdir::~Workdir() {
  // A failure while the directory was there: it stays, as the test left it.
  if (const testing::TestResult* results = current_results()) {
    for (int i = static_cast<int>(results_before_); i < results->total_part_count(); ++i) {
      if (results->GetTestPartResult(i).failed()) {
        std::fprintf(stderr, "talquin test: scratch directory kept: %s\n", path_.c_str());
        return;
      }
    }
  }
  std::error_code ec;
  // Make everything removable again (tests take write bits away); links
  // are left alone, or a link to /dev/null would change /dev/null itself.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    if (entry.is_symlink(ec)) continue;
    std::filesystem::permissions(
        entry.path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void Workdir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Workdir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Workdir::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(file(name).c_str(), &st) == 0;
}

ToolResult Workdir::run(const std::vector<std::string>& args,
                        const std::vector<std::string>& env) const {
  std::string out_path = path_ + "/.stdout";
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot make " + out_path);
  pid_t pid = spawn(path_, out, args, env);
  close(out);
  const int seconds = run_deadline_seconds();
  int wstatus = 0;
  ToolResult result;
  RunEnd end = await_child(pid, Clock::now() + std::chrono::seconds(seconds), wstatus);
  take_end(end, wstatus, seconds, path_, result);
  result.out = read(".stdout");
  std::remove(out_path.c_str());
  return result;
}

std::string mask_places(std::string text) {
  static const std::regex place(" an Adresse [0-9A-F]{4}:[0-9A-F]{4}");
  return std::regex_replace(text, place, " an Adresse ssss:oooo");
}

std::string mask_stamp(std::string text) {
  static const std::regex stamp("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(text, stamp, "MM-DD-YYYY HH:MM:SS");
}

std::string visible(const std::string& bytes) {
  std::string s;
  char buf[8];
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n\n";
    else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else s += static_cast<char>(c);
  }
  return s;
}

namespace {

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

Running Workdir::start(const std::vector<std::string>& args,
                       const std::vector<std::string>& env) const {
  static int serial = 0;
  std::string out_path = path_ + "/.stdout-" + std::to_string(++serial);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot make " + out_path);
  pid_t pid = spawn(path_, out, args, env);
  close(out);
  return Running(pid, out_path);
}

std::vector<std::string> Workdir::names() const {
  std::vector<std::string> result;
  for (auto& entry : std::filesystem::directory_iterator(path_)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".stdout", 0) == 0) continue;
    result.push_back(name);
  }
  std::sort(result.begin(), result.end());
  return result;
}

Running::Running(Running&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_path_(std::move(other.out_path_)) {}

Running::~Running() {
  if (pid_ > 0) {
    kill_run(pid_);
    int wstatus = 0;
    reap(pid_, wstatus);
  }
}

std::string Running::out_so_far() const { return read_all(out_path_); }

ToolResult Running::wait(int limit_seconds) {
  ToolResult result;
  if (pid_ <= 0) return result;
  const int seconds = scaled_seconds(limit_seconds);
  int wstatus = 0;
  RunEnd end = await_child(pid_, Clock::now() + std::chrono::seconds(seconds), wstatus);
  take_end(end, wstatus, seconds, std::filesystem::path(out_path_).parent_path().string(), result);
  pid_ = -1;
  result.out = read_all(out_path_);
  std::remove(out_path_.c_str());
  return result;
}

bool wait_until(const std::function<bool()>& ready, int limit_seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(limit_seconds);
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ToolResult Workdir::run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const RunLimits& limits) const {
  return run_program(TALQUIN_BINARY, args, env, limits);
}

ToolResult Workdir::run_program(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env,
                                const RunLimits& limits) const {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = spawn(path_, out_pipe[1], args, env, limits.file_size, program.c_str());
  close(out_pipe[1]);
  ToolResult result;
  const int seconds = limits.seconds > 0 ? scaled_seconds(limits.seconds) : run_deadline_seconds();
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // Read until the run closes its output or the deadline comes.
  char buf[65536];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    struct pollfd wait_for = {out_pipe[0], POLLIN, 0};
    int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    ssize_t got = ::read(out_pipe[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(got));
  }
  close(out_pipe[0]);
  // The output is closed; the run itself still has the rest of the time.
  int wstatus = 0;
  RunEnd end = await_child(pid, deadline, wstatus);
  take_end(end, wstatus, seconds, path_, result);
  return result;
}
