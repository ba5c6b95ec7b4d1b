#pragma once
// Runs talquin as Workdir::run does (no terminal, standard input from
// /dev/null, a small environment, a deadline), with standard output and
// standard error captured apart, and once more with both into one file, so
// that a test sees what each stream got and in which order. For the tests
// of --help, --version and the hints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/tool_run.hpp"

struct SplitResult {
  int status = -1;
  std::string out;
  std::string err;
  std::string both;  // a second run with standard error on standard output
};

// What a run may have beside its arguments: more of the environment (as
// Workdir::run takes it) and limits.
struct RunSetting {
  std::vector<std::string> env;
  RunLimits limits;
};

// One run, standard output into `out_handle` (or the file `out` when it is
// below 0), standard error into the file `err` (the same file as `out` when
// it is named so). Status -1 (and a failed test) when the run outlives its
// deadline.
inline int run_with_output(const Workdir& dir, const std::vector<std::string>& args, int out_handle,
                           const std::string& out, const std::string& err,
                           const char* binary = TALQUIN_BINARY, const RunSetting& setting = {}) {
  int out_fd = out_handle >= 0
                   ? out_handle
                   : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  int err_fd =
      err == out ? out_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out_fd < 0 || err_fd < 0) return -1;
  int pid = dir.start_into(args, out_fd, setting.limits, err_fd, binary, setting.env);
  if (out_handle < 0) close(out_fd);
  if (err_fd != out_fd) close(err_fd);
  return status_of_run(pid);
}

// One run; standard error goes to `err`, which may be `out`.
inline int run_into(const Workdir& dir, const std::vector<std::string>& args,
                    const std::string& out, const std::string& err,
                    const char* binary = TALQUIN_BINARY, const RunSetting& setting = {}) {
  return run_with_output(dir, args, -1, out, err, binary, setting);
}

inline const std::vector<std::string> kCaptures = {".out", ".err", ".both"};

inline SplitResult run_split(const Workdir& dir, const std::vector<std::string>& args,
                             const char* binary = TALQUIN_BINARY, const RunSetting& setting = {}) {
  SplitResult result;
  result.status = run_into(dir, args, dir.file(".out"), dir.file(".err"), binary, setting);
  result.out = dir.read(".out");
  result.err = dir.read(".err");
  int again = run_into(dir, args, dir.file(".both"), dir.file(".both"), binary, setting);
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
