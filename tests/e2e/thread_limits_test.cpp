// Runs in which the system gives the tool no thread at all, end to end: the
// address space too small for a thread's stack, a process limit of one for
// the user the run runs as, every new thread refused. Whatever the passes
// would have done on several threads, the run must end as a run on one
// thread ends: the same standard output, hints and result files, status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expected/two_record_run.hpp"
#include "harness/limit_group.hpp"
#include "harness/tool_run.hpp"

namespace {

const char* const kFiles[] = {kKept, kRejected, kLog, kHeader};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;  // the log's time stamp masked
};

Outcome run_in_new_dir(const std::string& table, const std::vector<std::string>& args,
                       RunLimits limits) {
  Workdir dir;
  dir.write(kInput, table);
  if (limits.user >= 0) {
    // The user of the run makes its result files here.
    EXPECT_EQ(
        chown(dir.path().c_str(), static_cast<uid_t>(limits.user), static_cast<gid_t>(limits.user)),
        0);
  }
  limits.capture_error = true;
  ToolResult result = dir.run(args, {}, limits);
  Outcome outcome{result.status, result.out, result.err, {}};
  for (const char* name : kFiles) outcome.files[name] = mask_stamp(dir.read(name));
  return outcome;
}

// Where two long byte strings part, readably: the tables here are too long
// to be shown whole.
std::string where_they_part(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::size_t from = at > 60 ? at - 60 : 0;
  return " parts at byte " + std::to_string(at) + " of " + std::to_string(want.size()) +
         ":\n  got:  " + visible(got.substr(from, 120)) +
         "\n  want: " + visible(want.substr(from, 120));
}

struct Table {
  const char* label;
  std::string bytes;
  std::vector<std::string> args;
};

// A plain table of three lines, as in the report of the crash; one with a hint for
// standard error (the byte order mark, the column then missing with /q);
// and one of some thousand records, more than a piece of a record thread.
std::vector<Table> tables() {
  std::string many = "id;name;city\r\n";
  for (int i = 1; i <= 30000; ++i) {
    many += std::to_string(i) + (i % 7 == 0 ? ";Bob;Ulm\r\n" : ";Anna;Bonn\r\n");
  }
  return {
      {"three lines", kTable, {"city==bonn"}},
      {"a hint", "\xEF\xBB\xBFid;city\r\n1;x\r\n2;y\r\n", {"id /q"}},
      {"many records", many, {"city==bonn"}},
  };
}

// When no thread started, the group of the pass was left registered for the
// closing, which then stopped it through a pointer to the finished pass: the
// run crashed (status 139) after the survey lines, without the failing
// lines, the totals and the hints. Each table is compared with a run
// without limits in a directory of its own.
void expect_runs_as_on_one_thread(const RunLimits& limits) {
  for (const Table& table : tables()) {
    SCOPED_TRACE(table.label);
    const Outcome reference = run_in_new_dir(table.bytes, table.args, RunLimits{});
    ASSERT_EQ(reference.status, 0);
    const Outcome limited = run_in_new_dir(table.bytes, table.args, limits);
    EXPECT_EQ(limited.status, 0);
    EXPECT_EQ(limited.err, reference.err);
    EXPECT_TRUE(limited.out == reference.out)
        << "standard output" << where_they_part(limited.out, reference.out);
    for (const auto& [name, contents] : reference.files) {
      EXPECT_TRUE(limited.files.at(name) == contents)
          << name << where_they_part(limited.files.at(name), contents);
    }
  }
}

// 64 MiB of address space, and a thread's stack as large: no thread fits.
TEST(NoThreadStarts, AddressSpaceTooSmallForAStack) {
  if (tool_sanitizer() != Sanitizer::None) GTEST_SKIP() << "a sanitizer needs far more room";
  RunLimits limits;
  limits.address_space = 64LL << 20;
  expect_runs_as_on_one_thread(limits);
}

// One process for the user: the run itself. Root has no such limit, so the
// run of a test as root is another user's.
TEST(NoThreadStarts, OneProcessForTheUser) {
  if (tool_sanitizer() == Sanitizer::Thread) GTEST_SKIP() << "the thread sanitizer needs a thread";
  RunLimits limits;
  limits.processes = 1;
  if (geteuid() == 0) limits.user = 65533;
  expect_runs_as_on_one_thread(limits);
}

// As in a control group whose process table is full: every new thread is
// refused.
TEST(NoThreadStarts, EveryThreadRefused) {
  if (tool_sanitizer() == Sanitizer::Thread) GTEST_SKIP() << "the thread sanitizer needs a thread";
  RunLimits limits;
  limits.threads_refused = true;
  expect_runs_as_on_one_thread(limits);
}

// A container's memory limit of 12 MiB: the passes on every core took some
// 13 MiB (the survey's ring alone 10 MiB) and the system killed the run
// (status 137), where one core finished. The passes take their room within
// the limit now (fewer stretches in flight, smaller ones), and the run
// ends with one core's bytes. (At 8 MiB the system may kill even one core's
// run while the disk is busy: the result files' pages that wait to be
// written count against the limit too.)
TEST(MemoryLimit, TheRunFitsInAContainersLimit) {
  if (tool_sanitizer() != Sanitizer::None) GTEST_SKIP() << "a sanitizer needs far more room";
  const std::string limit = std::to_string(12 << 20);
  LimitGroup group("memory", {{"memory.max", limit}}, {{"memory.limit_in_bytes", limit}});
  if (group.directory().empty()) GTEST_SKIP() << "no memory cgroup can be made here";
  std::string table = "id;name;city\r\n";
  for (int i = 1; table.size() < (30 << 20); ++i) {
    table +=
        std::to_string(i) + (i % 2 ? ";Bob Bobson of Ulm;Ulm\r\n" : ";Anna Annasdottir;Bonn\r\n");
  }
  const Outcome reference = run_in_new_dir(table, {"city==bonn"}, RunLimits{});
  ASSERT_EQ(reference.status, 0);
  RunLimits limits;
  limits.group = group.directory();
  // What the machine has not written back yet (a build's objects, the
  // reference run's files) is written first: the limited run's own result
  // pages count against its limit until written back, and a busy writeback
  // would leave the system nothing to take back in time.
  sync();
  const Outcome limited = run_in_new_dir(table, {"city==bonn"}, limits);
  EXPECT_EQ(limited.status, 0);
  EXPECT_EQ(limited.err, reference.err);
  EXPECT_TRUE(limited.out == reference.out)
      << "standard output" << where_they_part(limited.out, reference.out);
  for (const auto& [name, contents] : reference.files) {
    EXPECT_TRUE(limited.files.at(name) == contents) << name;
  }
}

// The reference runs themselves: the three-line table as a whole run shows
// it, so that the comparison above is with the right bytes.
TEST(NoThreadStarts, TheReferenceIsAWholeRun) {
  const Outcome reference = run_in_new_dir(tables()[0].bytes, tables()[0].args, RunLimits{});
  EXPECT_EQ(reference.out, kWholeRun);
  EXPECT_EQ(reference.err, "");
  EXPECT_EQ(reference.files.at(kRejected), kFullRejected);
  EXPECT_EQ(reference.files.at(kLog), kFullLog);
}

}  // namespace
