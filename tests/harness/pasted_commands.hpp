#pragma once
// The commands that a hint offers, pasted into bash in the run's directory
// as a user pastes them: every line of standard error that begins
// "talquin:" and three blanks is one command. Each runs in turn, from a
// script of its own line, in bash with history expansion on (as at the
// prompt, so that a '!' would show), with "talquin" on the PATH being the
// tool under test. Each must end with status 0 and say nothing on standard
// error (a talquin run that the hint offers gives no hint again); then the
// directory's files must hold what the hint said they would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/tool_run.hpp"

// A file's name and the bytes it must hold (a log's time stamp masked).
using FileBytes = std::pair<std::string, std::string>;

// The commands of the hints on standard error, in their order.
inline std::vector<std::string> offered_commands(const std::string& err) {
  const std::string lead = "talquin:   ";
  std::vector<std::string> commands;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    if (err.compare(at, lead.size(), lead) == 0) {
      commands.push_back(err.substr(at + lead.size(), end - at - lead.size()));
    }
    at = end + 1;
  }
  return commands;
}

// Pastes the hints' commands in `dir` and checks their effect, `after`.
// A hint with a command needs a case that says what the command does, and
// a case that says so needs a command.
inline void expect_pasted(const Workdir& dir, const std::string& err,
                          const std::vector<FileBytes>& after) {
  const std::vector<std::string> commands = offered_commands(err);
  if (commands.empty()) {
    EXPECT_TRUE(after.empty()) << "no command offered: " << visible(err);
    return;
  }
  ASSERT_FALSE(after.empty()) << "what the offered commands do is not said: " << visible(err);
  // The tool under the name the commands give it, and the scripts, outside
  // the directory whose files are looked at.
  Workdir tools;
  ASSERT_EQ(symlink(TALQUIN_BINARY, tools.file("talquin").c_str()), 0);
  RunLimits limits;
  limits.capture_error = true;
  int serial = 0;
  for (const std::string& command : commands) {
    SCOPED_TRACE("pasted: " + command);
    const std::string script = tools.file("pasted-" + std::to_string(++serial));
    tools.write("pasted-" + std::to_string(serial), command + "\n");
    ToolResult pasted =
        dir.run_program("/bin/bash", {"--norc", "--noprofile", "-o", "history", "-H", script},
                        {"PATH=" + tools.path() + ":/usr/bin:/bin"}, limits);
    EXPECT_EQ(pasted.status, 0) << visible(pasted.out);
    EXPECT_EQ(pasted.err, "");
  }
  for (const auto& [name, bytes] : after) {
    EXPECT_EQ(mask_stamp(dir.read(name)), bytes) << name << " after the pasted commands";
  }
}
