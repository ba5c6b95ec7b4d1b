#include "harness/tool_run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
constexpr Sanitizer kSanitizer = Sanitizer::Thread;
#elif defined(__SANITIZE_ADDRESS__)
constexpr Sanitizer kSanitizer = Sanitizer::Address;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr Sanitizer kSanitizer = Sanitizer::Thread;
#elif __has_feature(address_sanitizer)
constexpr Sanitizer kSanitizer = Sanitizer::Address;
#else
constexpr Sanitizer kSanitizer = Sanitizer::None;
#endif
#else
constexpr Sanitizer kSanitizer = Sanitizer::None;
#endif
constexpr int kSlowdown = kSanitizer == Sanitizer::None ? 1 : 4;

// Every new thread of the process refused as a full process table refuses
// it (EAGAIN); clone3 is said to be missing, so that the C library falls
// back to clone, whose flags the filter can read. A fork is let through.
bool refuse_threads() {
#if defined(__x86_64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
      // The low half of the flags (little endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

bool set_limit(int resource, long long value) {
  if (value < 0) return true;
  struct rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

// Everything of `limits` that holds for the process itself, in the child
// before exec: the user first, then the limits (a process limit set after
// the change of user does not refuse the exec).
bool take_limits(const RunLimits& limits) {
  if (!limits.group.empty()) {
    // Before the change of user, which may not write there.
    const std::string pid = std::to_string(getpid());
    const int procs = open((limits.group + "/cgroup.procs").c_str(), O_WRONLY);
    const bool joined =
        procs >= 0 && write(procs, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    if (procs >= 0) close(procs);
    if (!joined) return false;
  }
  if (limits.user >= 0) {
    gid_t group = static_cast<gid_t>(limits.user);
    uid_t user = static_cast<uid_t>(limits.user);
    if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
        setresuid(user, user, user) != 0) {
      return false;
    }
  }
  if (!set_limit(RLIMIT_FSIZE, limits.file_size)) return false;
  if (!set_limit(RLIMIT_STACK, limits.address_space)) return false;
  if (!set_limit(RLIMIT_AS, limits.address_space)) return false;
  if (!set_limit(RLIMIT_NPROC, limits.processes)) return false;
  return !limits.threads_refused || refuse_threads();
}

// In the forked child: the scratch directory, no controlling terminal (so no
// keyboard and no exit prompt) and a process group of its own, standard
// input from /dev/null, standard output to `out` (standard error to `err`
// when it is open), the limits, a small fixed environment. The child dies
// with the test. Never returns.
[[noreturn]] void exec_tool(const std::string& dir, int out, int err,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const RunLimits& limits,
                            const char* program = TALQUIN_BINARY, pid_t test = 0) {
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (test != 0 && getppid() != test) _exit(124);  // the test is gone already
  if (chdir(dir.c_str()) != 0) _exit(120);
  int in = open("/dev/null", O_RDONLY);
  if (in < 0 || out < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  if (err >= 0) dup2(err, 2);
  if (in > 2) close(in);
  if (!take_limits(limits)) _exit(123);
  if (limits.stopped) raise(SIGSTOP);
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "LANG=C", "TZ=UTC"};
  // The line reader's kernel set, when ctest runs a test on each of them.
  if (const char* scan = getenv("TALQUIN_SCAN"))
    envs.push_back(std::string("TALQUIN_SCAN=") + scan);
  // An entry of `env` takes the place of a fixed one of its name (PATH).
  for (auto& e : env) {
    const std::string name = e.substr(0, e.find('=') + 1);
    auto same = std::find_if(envs.begin(), envs.end(), [&name](const std::string& fixed) {
      return fixed.rfind(name, 0) == 0;
    });
    if (same != envs.end()) *same = e;
    else envs.push_back(e);
  }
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

// Whether a user who owns none of them passes every directory on the way
// to `path` and may run the file: each lets others through.
bool others_reach(const std::string& path) {
  std::error_code ec;
  std::filesystem::path at = std::filesystem::absolute(path, ec);
  if (ec) return false;
  for (;;) {
    struct stat st;
    if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (at == at.root_path()) return true;
    at = at.parent_path();
  }
}

// Copies of programs for runs as another user, in a directory of their own
// that every user may enter; removed with the test process.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const char* of(const std::string& program) {
    auto known = copies_.find(program);
    if (known != copies_.end()) return known->second.c_str();
    if (dir_.empty()) {
      const char* base = std::getenv("TMPDIR");
      std::string pattern = std::string(base && *base ? base : "/tmp") + "/talquin-tools-XXXXXX";
      std::vector<char> buf(pattern.begin(), pattern.end());
      buf.push_back('\0');
      if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
      dir_ = buf.data();
      chmod(dir_.c_str(), 0755);
    }
    std::string copy = dir_ + "/" + std::to_string(copies_.size()) + "-" +
                       std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy);
    chmod(copy.c_str(), 0755);
    return copies_.emplace(program, copy).first->second.c_str();
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> copies_;
};

// The program a run executes: for a run as another user, who may not pass
// the directories of the checkout (a clone in a home that others cannot
// enter, or in a mktemp -d), a copy that every user reaches.
const char* program_for(const char* program, const RunLimits& limits) {
  if (limits.user < 0 || others_reach(program)) return program;
  static ReachableCopies copies;
  return copies.of(program);
}

pid_t spawn(const std::string& dir, int out, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const RunLimits& limits = {},
            const char* program = TALQUIN_BINARY, int err = -1) {
  program = program_for(program, limits);  // before the fork: the child only execs
  pid_t test = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_tool(dir, out, err, args, env, limits, program, test);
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

Sanitizer tool_sanitizer() { return kSanitizer; }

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

int Workdir::start_into(const std::vector<std::string>& args, int out, const RunLimits& limits,
                        int err, const char* program, const std::vector<std::string>& env) const {
  pid_t pid = spawn(path_, out, args, env, limits, program, err);
  int wstatus = 0;
  if (limits.stopped && (waitpid(pid, &wstatus, WUNTRACED) != pid || !WIFSTOPPED(wstatus))) {
    ADD_FAILURE() << "the run did not stop before its exec";
  }
  return pid;
}

int status_of_run(int pid, int limit_seconds) {
  const int seconds = limit_seconds > 0 ? scaled_seconds(limit_seconds) : run_deadline_seconds();
  int wstatus = 0;
  RunEnd end = await_child(pid, Clock::now() + std::chrono::seconds(seconds), wstatus);
  ToolResult result;
  take_end(end, wstatus, seconds, "its directory", result);
  return result.status;
}

std::vector<std::string> Workdir::names() const {
  std::vector<std::string> result;
  for (auto& entry : std::filesystem::directory_iterator(path_)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".stdout", 0) == 0 || name == ".stderr") continue;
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
  const std::string err_path = path_ + "/.stderr";
  int err = -1;
  if (limits.capture_error) {
    err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) throw std::runtime_error("cannot make " + err_path);
  }
  pid_t pid = spawn(path_, out_pipe[1], args, env, limits, program.c_str(), err);
  close(out_pipe[1]);
  if (err >= 0) close(err);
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
  if (limits.capture_error) {
    result.err = read(".stderr");
    std::remove(err_path.c_str());
  }
  return result;
}
