// Runs that end in a failure report because of what their directory holds
// when they start (no table, an empty one, result names taken by
// directories or links to a full disk, a line too long): the report's
// bytes, exit code 2, and what the result files hold afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "expected/two_record_run.hpp"
#include "harness/held_run.hpp"
#include "harness/tool_run.hpp"

namespace {

const std::string kStart = kCityRuleLines;
const std::string kEmptySurvey =
    "The file 'TALQUIN.INP' is in checking...\r\n"
    "Maximum of 1 columns.\r\n"
    "Minimum of 10000 columns.\r\n"
    "A sum of 0 lines.\r\n";

const std::string kNotFound = masked_report("Datei nicht gefunden");
const std::string kPastEnd = masked_report("Eingabe nach Dateiende");
const std::string kBadCall = masked_report("Unzul\x84ssiger Funktionsaufruf");
const std::string kNoAccess = masked_report("Pfad-/Datei-Zugriffsfehler");
const std::string kDiskFull = masked_report("Diskette/Festplatte voll");

struct FailureCase {
  std::string label;
  std::function<void(const Workdir&)> setup;
  std::string out;                           // place and stamp masked
  std::vector<std::string> names;            // everything in the directory afterwards
  std::map<std::string, std::string> files;  // contents of plain files, stamp masked
};

std::vector<FailureCase> failure_cases() {
  auto table = [](const std::string& bytes) {
    return [bytes](const Workdir& dir) { dir.write(kInput, bytes); };
  };
  auto with = [](const char* name, std::function<void(const Workdir&, const char*)> make) {
    return [name, make](const Workdir& dir) {
      dir.write(kInput, kTable);
      make(dir, name);
    };
  };
  auto to_full = [](const Workdir& dir, const char* name) { make_link(dir, name, "/dev/full"); };
  const std::vector<std::string> all = {kInput, kLog, kKept, kRejected, kHeader};
  // The header file is closed during the header scan: the kept file has the
  // header line, the log and the rejected file nothing.
  const std::map<std::string, std::string> after_header = {
      {kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}};

  return {
      {"missing input", [](const Workdir&) {}, kStart + kNotFound, {}, {}},
      {"input a link to nothing",
       [](const Workdir& dir) { make_link(dir, kInput, "nowhere"); },
       kStart + kNotFound,
       {kInput},
       {}},

      {"empty input",
       table(""),
       kStart + kEmptySurvey + kPastEnd,
       {kInput, kLog, kKept, kRejected},
       {{kLog, ""}, {kKept, ""}, {kRejected, ""}}},
      {"input of the end mark",
       table("\x1a"),
       kStart + kEmptySurvey + kPastEnd,
       {kInput, kLog, kKept, kRejected},
       {{kLog, ""}, {kKept, ""}, {kRejected, ""}}},
      {"end mark before the table",
       table("\x1a" + kTable),
       kStart + kEmptySurvey + kPastEnd,
       {kInput, kLog, kKept, kRejected},
       {{kLog, ""}, {kKept, ""}, {kRejected, ""}}},

      // A full disk. The header file is closed during the header scan, the
      // others at the end, after the totals.
      {"header file full", with(kHeader, to_full), kStart + kSurvey + kDiskFull, all, after_header},
      {"log full",
       with(kLog, to_full),
       kWholeRun + kDiskFull,
       all,
       {{kKept, kFullKept}, {kRejected, kFullRejected}, {kHeader, kHeaderLine}}},
      {"kept file full",
       with(kKept, to_full),
       kWholeRun + kDiskFull,
       all,
       {{kLog, kFullLog}, {kRejected, kFullRejected}, {kHeader, kHeaderLine}}},
      {"rejected file full",
       with(kRejected, to_full),
       kWholeRun + kDiskFull,
       all,
       {{kLog, kFullLog}, {kKept, kFullKept}, {kHeader, kHeaderLine}}},
      // The second full file is met while the first failure closes the rest.
      {"log and rejected file full",
       [](const Workdir& dir) {
         dir.write(kInput, kTable);
         make_link(dir, kLog, "/dev/full");
         make_link(dir, kRejected, "/dev/full");
       },
       kWholeRun + kDiskFull + kDiskFull,
       all,
       {{kKept, kFullKept}, {kHeader, kHeaderLine}}},
  };
}

TEST(Failures, ReportAndResultFiles) {
  for (const auto& c : failure_cases()) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    LinkGuard links(dir);
    c.setup(dir);

    ToolResult result = dir.run({"city==bonn"});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), c.out) << visible(result.out);
    EXPECT_EQ(dir.names(), c.names);
    for (const auto& [name, contents] : c.files)
      EXPECT_EQ(mask_stamp(dir.read(name)), contents) << name;
  }
}

// A full disk in the middle of the record check ends it there: no totals,
// no time stamp.
TEST(Failures, DiskFillsDuringTheRecordCheck) {
  Workdir dir;
  LinkGuard links(dir);
  // Rejected lines of some MiB: more than a write block holds.
  std::string table = "id;city\r\n";
  for (int i = 0; i < 400000; ++i) table += std::to_string(i) + ";Ulm\r\n";
  dir.write(kInput, table);
  make_link(dir, kRejected, "/dev/full");

  ToolResult result = dir.run({"city==bonn"});

  EXPECT_EQ(result.status, 2);
  const std::string out = mask_places(result.out);
  ASSERT_GE(out.size(), kDiskFull.size());
  EXPECT_EQ(out.substr(out.size() - kDiskFull.size()), kDiskFull)
      << visible(out.substr(out.size() - std::min<std::size_t>(out.size(), 300)));
  EXPECT_EQ(out.find("Read:"), std::string::npos);
  EXPECT_EQ(out.find(kDiskFull), out.size() - kDiskFull.size());  // one report
  const std::string log = dir.read(kLog);
  EXPECT_EQ(mask_stamp(log), log);
  EXPECT_EQ(log.rfind("Searching for column \"city\".\r\n\r\n0;Ulm\r\n\r\n", 0), 0u);
  EXPECT_EQ(dir.read(kHeader), "id;city\r\n");
}

// The longest line is 32,766 bytes; NUL bytes, which are left out, do not
// count. The survey pass meets a longer line before any result file is
// opened.
TEST(Failures, LineLengthLimit) {
  struct Case {
    std::string line;
    bool passes;
  };
  std::string with_nuls(32766, 'x');
  for (int i = 0; i < 50; ++i) with_nuls.insert(static_cast<std::size_t>(i) * 600, 1, '\0');
  const Case cases[] = {
      {std::string(32766, 'x') + "\r\n", true},
      {std::string(32766, 'x'), true},
      {with_nuls + "\r\n", true},
      {std::string(32767, 'x') + "\r\n", false},
      {std::string(32767, 'x'), false},
      {std::string(32766, 'x') + "\n\r\n", false},
      {std::string(100000, 'x') + "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line.size()) + (c.passes ? " passes" : " fails"));
    Workdir dir;
    dir.write(kInput, "h\r\n" + c.line);

    ToolResult result = dir.run({"h=~"});

    if (c.passes) {
      EXPECT_EQ(result.status, 0) << visible(result.out.substr(0, 1000));
      EXPECT_EQ(dir.read(kKept), "h\r\n" + std::string(32766, 'x') + "\r\n");
    } else {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out),
                kBanner + "Checking column 'h=~'.\r\nColumn: h\r\nValue: ~\r\n" +
                    "The file 'TALQUIN.INP' is in checking...\r\n" + kBadCall)
          << visible(result.out.substr(0, 1000));
      EXPECT_EQ(dir.names(), std::vector<std::string>{kInput});
    }
  }
}

// A result name taken by a directory cannot be opened for writing (75). The
// result files opened before it lose their old contents, as any file opened
// for writing does when it is closed; those not yet opened keep theirs, and
// where there were none they are not made.
TEST(ResultNameTakenByADirectory, FilesOpenedBeforeAreEmptied) {
  const std::string old = "old contents\r\n";
  struct Case {
    const char* directory;
    std::string out;
    std::map<std::string, std::string> files;  // the other names afterwards
  } cases[] = {
      {kInput, kStart + kNoAccess, {{kLog, old}, {kKept, old}, {kRejected, old}, {kHeader, old}}},
      {kLog, kStart + kSurvey + kNoAccess, {{kKept, old}, {kRejected, old}, {kHeader, old}}},
      {kKept, kStart + kSurvey + kNoAccess, {{kLog, ""}, {kRejected, old}, {kHeader, old}}},
      {kRejected, kStart + kSurvey + kNoAccess, {{kLog, ""}, {kKept, ""}, {kHeader, old}}},
      {kHeader, kStart + kSurvey + kNoAccess, {{kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}}},
  };
  for (const Case& c : cases) {
    for (const bool old_files : {true, false}) {
      SCOPED_TRACE(std::string(c.directory) + (old_files ? ", old result files" : ", none before"));
      Workdir dir;
      std::vector<std::string> names = {c.directory};
      if (std::string(c.directory) != kInput) {
        dir.write(kInput, kTable);
        names.push_back(kInput);
      }
      if (old_files) {
        for (const auto& [name, contents] : c.files) dir.write(name, old);
      }
      ASSERT_EQ(mkdir(dir.file(c.directory).c_str(), 0755), 0);

      ToolResult result = dir.run({"city==bonn"});

      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(mask_places(result.out), c.out) << visible(result.out);
      for (const auto& [name, contents] : c.files) {
        if (!old_files && contents == old) continue;  // never opened
        EXPECT_EQ(dir.read(name), contents) << name;
        names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(dir.names(), names);
      EXPECT_TRUE(std::filesystem::is_empty(dir.file(c.directory)));
    }
  }
}

}  // namespace
