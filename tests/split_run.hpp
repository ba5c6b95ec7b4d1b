#pragma once
// Runs talquin as Workdir::run does (no terminal, standard input from
// /dev/null, a small environment, a deadline), with standard output and
// standard error captured apart, and once more with both into one file, so
// that a test sees what each stream got and in which order. For the tests
// of --help, --version and the hints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool_run.hpp"

struct SplitResult {
  int status = -1;
  std::string out;
  std::string err;
  std::string both;  // a second run with standard error on standard output
};

// One run; standard error goes to `err`, which may be `out`. Status -1 (and
// a failed test) when the run outlives its deadline.
inline int run_into(const Workdir& dir, const std::vector<std::string>& args,
                    const std::string& out, const std::string& err,
                    const char* binary = TALQUIN_BINARY) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setsid();
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    int in = open("/dev/null", O_RDONLY);
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    int err_fd = err == out ? out_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out_fd < 0 || err_fd < 0) _exit(121);
    dup2(in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv = {const_cast<char*>(binary)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin", lang[] = "LANG=C", tz[] = "TZ=UTC";
    char* envp[] = {path, lang, tz, nullptr};
    execve(binary, argv.data(), envp);
    _exit(122);
  }
  int wstatus = 0;
  if (!wait_until([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; }, run_deadline_seconds())) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the run outlived its deadline";
    return -1;
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

inline const std::vector<std::string> kCaptures = {".out", ".err", ".both"};

inline SplitResult run_split(const Workdir& dir, const std::vector<std::string>& args,
                             const char* binary = TALQUIN_BINARY) {
  SplitResult result;
  result.status = run_into(dir, args, dir.file(".out"), dir.file(".err"), binary);
  result.out = dir.read(".out");
  result.err = dir.read(".err");
  int again = run_into(dir, args, dir.file(".both"), dir.file(".both"), binary);
  EXPECT_EQ(again, result.status);
  result.both = dir.read(".both");
  for (const auto& name : kCaptures) std::remove(dir.file(name).c_str());
  return result;
}

// The names in the directory apart from the captures.
inline std::vector<std::string> files_of(const Workdir& dir) {
  std::vector<std::string> names;
  for (const auto& name : dir.names()) {
    bool capture = false;
    for (const auto& c : kCaptures) capture = capture || name == c;
    if (!capture) names.push_back(name);
  }
  return names;
}
