#include "tool_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// In the forked child: the scratch directory, no controlling terminal (so no
// keyboard and no exit prompt), standard input from /dev/null, standard
// output to `out`, a small fixed environment. Never returns.
[[noreturn]] void exec_tool(const std::string& dir, int out, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, long long file_size = -1) {
  setsid();
  if (chdir(dir.c_str()) != 0) _exit(120);
  int in = open("/dev/null", O_RDONLY);
  if (in < 0 || out < 0) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  if (file_size >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(file_size), static_cast<rlim_t>(file_size)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  }
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "LANG=C", "TZ=UTC"};
  for (auto& e : env) envs.push_back(e);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TALQUIN_BINARY));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(TALQUIN_BINARY, argv.data(), envp.data());
  _exit(122);
}

}  // namespace

Workdir::Workdir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/talquin-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

Workdir::~Workdir() {
  std::error_code ec;
  // Make everything removable again (tests take write bits away); links
  // are left alone, or a link to /dev/null would change /dev/null itself.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    if (entry.is_symlink(ec)) continue;
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add |
                                     std::filesystem::perm_options::nofollow,
                                 ec);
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
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    exec_tool(path_, open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), args, env);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ToolResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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

pid_t spawn(const std::string& dir, const std::string& out_path,
            const std::vector<std::string>& args, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    exec_tool(dir, open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), args, env);
  }
  return pid;
}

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
  pid_t pid = spawn(path_, out_path, args, env);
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
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Running::out_so_far() const { return read_all(out_path_); }

ToolResult Running::wait(int limit_seconds) {
  ToolResult result;
  if (pid_ <= 0) return result;
  int wstatus = 0;
  bool ended = wait_until([&] { return waitpid(pid_, &wstatus, WNOHANG) == pid_; }, limit_seconds);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    result.status = -1;
  } else {
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  pid_ = -1;
  result.out = read_all(out_path_);
  std::remove(out_path_.c_str());
  return result;
}

bool wait_until(const std::function<bool()>& ready, int limit_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ToolResult Workdir::run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const RunLimits& limits) const {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(out_pipe[0]);
    exec_tool(path_, out_pipe[1], args, env, limits.file_size);
  }
  close(out_pipe[1]);
  ToolResult result;
  // Read until the run closes its output; a run that hangs is killed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool hung = false;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      hung = true;
      break;
    }
    struct pollfd wait_for = {out_pipe[0], POLLIN, 0};
    int ready = poll(&wait_for, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t got = ::read(out_pipe[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.out.append(buf, static_cast<std::size_t>(got));
  }
  close(out_pipe[0]);
  if (hung) kill(pid, SIGKILL);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  result.status = hung ? -1
                  : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus)
                                       : 128 + WTERMSIG(wstatus);
  return result;
}
