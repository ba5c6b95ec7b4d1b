// Runs that end in a failure report: the report's bytes, exit code 2, and
// what the result files hold afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tool_run.hpp"

namespace {

const std::string kTable = "id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n";

const std::string kStart = kBanner +
                           "Checking column 'city==bonn'.\r\n"
                           "Column: city\r\n"
                           "Value: bonn\r\n";
const std::string kSurvey =
    "The file 'TALQUIN.INP' is in checking...\r\n"
    "Maximum of 3 columns.\r\n"
    "Minimum of 3 columns.\r\n"
    "A sum of 3 lines.\r\n";
const std::string kWholeRun = kStart + kSurvey +
                              "Sorting by column 3 \r\n"
                              "Line 2 doesn't contains the correct value \"city\"\r\n"
                              "Read: 2 lines.\r\n"
                              "Not found: 1 lines.\r\n";
const std::string kEmptySurvey =
    "The file 'TALQUIN.INP' is in checking...\r\n"
    "Maximum of 1 columns.\r\n"
    "Minimum of 10000 columns.\r\n"
    "A sum of 0 lines.\r\n";

// What the result files of kTable hold after the whole run.
const std::string kFullLog =
    "Searching for column \"city\".\r\n\r\n2;Bob;Berlin\r\n\r\n\r\nMM-DD-YYYY HH:MM:SS\r\n";
const std::string kFullKept = "id;Name;city\r\n1;Anna;Bonn\r\n";
const std::string kFullRejected = "2;Bob;Berlin\r\n";
const std::string kHeaderLine = "id;Name;city\r\n";

const std::string kNotFound = masked_report("Datei nicht gefunden");
const std::string kPastEnd = masked_report("Eingabe nach Dateiende");
const std::string kBadCall = masked_report("Unzul\x84ssiger Funktionsaufruf");
const std::string kNoAccess = masked_report("Pfad-/Datei-Zugriffsfehler");
const std::string kDiskFull = masked_report("Diskette/Festplatte voll");
const std::string kHeld = masked_report("Zugriff nicht gestattet");

void make_dir(const Workdir& dir, const char* name) {
  ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0);
}
void make_link(const Workdir& dir, const char* name, const char* target) {
  ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0);
}

// Takes the test's symbolic links away before the directory is cleaned up,
// so that nothing reaches through them to the devices they name.
class LinkGuard {
 public:
  explicit LinkGuard(const Workdir& dir) : dir_(dir) {}
  ~LinkGuard() {
    for (const auto& name : dir_.names()) {
      struct stat st;
      if (lstat(dir_.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(dir_.file(name).c_str());
    }
  }

 private:
  const Workdir& dir_;
};

struct FailureCase {
  std::string label;
  std::function<void(const Workdir&)> setup;
  std::string out;                            // place and stamp masked
  std::vector<std::string> names;             // everything in the directory afterwards
  std::map<std::string, std::string> files;   // contents of plain files, stamp masked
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
  auto as_dir = [](const Workdir& dir, const char* name) { make_dir(dir, name); };
  auto to_full = [](const Workdir& dir, const char* name) { make_link(dir, name, "/dev/full"); };
  const std::vector<std::string> all = {kInput, kLog, kKept, kRejected, kHeader};
  const std::map<std::string, std::string> after_header = {
      {kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}};

  return {
      {"missing input", [](const Workdir&) {}, kStart + kNotFound, {}, {}},
      {"input a link to nothing", [](const Workdir& dir) { make_link(dir, kInput, "nowhere"); },
       kStart + kNotFound, {kInput}, {}},
      {"input a directory", [](const Workdir& dir) { make_dir(dir, kInput); }, kStart + kNoAccess,
       {kInput}, {}},

      {"empty input", table(""), kStart + kEmptySurvey + kPastEnd,
       {kInput, kLog, kKept, kRejected}, {{kLog, ""}, {kKept, ""}, {kRejected, ""}}},
      {"input of the end mark", table("\x1a"), kStart + kEmptySurvey + kPastEnd,
       {kInput, kLog, kKept, kRejected}, {{kLog, ""}, {kKept, ""}, {kRejected, ""}}},
      {"end mark before the table", table("\x1a" + kTable), kStart + kEmptySurvey + kPastEnd,
       {kInput, kLog, kKept, kRejected}, {{kLog, ""}, {kKept, ""}, {kRejected, ""}}},

      // The result files are opened in the order log, kept, rejected, header.
      {"log a directory", with(kLog, as_dir), kStart + kSurvey + kNoAccess, {kInput, kLog}, {}},
      {"kept file a directory", with(kKept, as_dir), kStart + kSurvey + kNoAccess,
       {kInput, kLog, kKept}, {{kLog, ""}}},
      {"rejected file a directory", with(kRejected, as_dir), kStart + kSurvey + kNoAccess,
       {kInput, kLog, kKept, kRejected}, {{kLog, ""}, {kKept, ""}}},
      {"header file a directory", with(kHeader, as_dir), kStart + kSurvey + kNoAccess, all,
       after_header},

      // A full disk. The header file is closed during the header scan, the
      // others at the end, after the totals.
      {"header file full", with(kHeader, to_full), kStart + kSurvey + kDiskFull, all,
       after_header},
      {"log full", with(kLog, to_full), kWholeRun + kDiskFull, all,
       {{kKept, kFullKept}, {kRejected, kFullRejected}, {kHeader, kHeaderLine}}},
      {"kept file full", with(kKept, to_full), kWholeRun + kDiskFull, all,
       {{kLog, kFullLog}, {kRejected, kFullRejected}, {kHeader, kHeaderLine}}},
      {"rejected file full", with(kRejected, to_full), kWholeRun + kDiskFull, all,
       {{kLog, kFullLog}, {kKept, kFullKept}, {kHeader, kHeaderLine}}},
      // The second full file is met while the first failure closes the rest.
      {"log and rejected file full",
       [](const Workdir& dir) {
         dir.write(kInput, kTable);
         make_link(dir, kLog, "/dev/full");
         make_link(dir, kRejected, "/dev/full");
       },
       kWholeRun + kDiskFull + kDiskFull, all, {{kKept, kFullKept}, {kHeader, kHeaderLine}}},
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

// ---------------------------------------------------------------------------
// Runs whose input table is a named pipe, so that the test decides when
// each pass of the tool gets its lines.

class Pipe {
 public:
  explicit Pipe(std::string path) : path_(std::move(path)) {}
  ~Pipe() { close(); }

  // Opens the writing end once the tool has opened the reading end.
  bool open() {
    return wait_until([&] {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      return fd_ >= 0;
    }) && fcntl(fd_, F_SETFL, 0) == 0;
  }
  bool write(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Whether the run has the file `path` open (standard output is buffered by
// the tool, so what it prints says little about how far it is).
bool holds_open(const Running& run, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(run.pid()) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec).string() == path) return true;
  }
  return false;
}

const std::string kPipeTable =
    "id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n3;Carl;Bonn\r\n4;Dora;Ulm\r\n";

// Starts a run on a pipe and gives it the whole table for its survey pass;
// returns when the run has opened the table for the second pass and the
// pipe is open for writing that pass's lines.
Running start_on_pipe(const Workdir& dir, Pipe& second_pass) {
  EXPECT_EQ(mkfifo(dir.file(kInput).c_str(), 0644), 0);
  Running run = dir.start({"city==bonn"});
  Pipe survey(dir.file(kInput));
  EXPECT_TRUE(survey.open());
  EXPECT_TRUE(survey.write(kPipeTable));
  // While the pipe stays open for writing the survey cannot end; once it is
  // closed the survey meets the end and lets the table go.
  EXPECT_TRUE(wait_until([&] { return holds_open(run, dir.file(kInput)); }));
  survey.close();
  EXPECT_TRUE(wait_until([&] { return !holds_open(run, dir.file(kInput)); }));
  EXPECT_TRUE(second_pass.open());
  // The result files are opened right after the table: from then on the
  // run reads the pipe again.
  EXPECT_TRUE(wait_until([&] { return dir.exists(kRejected); }));
  return run;
}

// The table loses lines between the two passes: the record check reads past
// the end. What was written up to there is in the files, the log has no
// time stamp.
TEST(Failures, TableShrinksBetweenThePasses) {
  std::signal(SIGPIPE, SIG_IGN);
  Workdir dir;
  Pipe pipe(dir.file(kInput));
  Running run = start_on_pipe(dir, pipe);
  EXPECT_TRUE(pipe.write("id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n"));
  pipe.close();

  ToolResult result = run.wait();

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(mask_places(result.out),
            kStart +
                "The file 'TALQUIN.INP' is in checking...\r\n"
                "Maximum of 3 columns.\r\n"
                "Minimum of 3 columns.\r\n"
                "A sum of 5 lines.\r\n"
                "Sorting by column 3 \r\n"
                "Line 2 doesn't contains the correct value \"city\"\r\n" +
                kPastEnd)
      << visible(result.out);
  EXPECT_EQ(dir.read(kKept), "id;Name;city\r\n1;Anna;Bonn\r\n");
  EXPECT_EQ(dir.read(kRejected), "2;Bob;Berlin\r\n");
  EXPECT_EQ(dir.read(kLog), "Searching for column \"city\".\r\n\r\n2;Bob;Berlin\r\n\r\n");
  EXPECT_EQ(dir.read(kHeader), "id;Name;city\r\n");
}

// A second run in the same directory while the first one holds the result
// files fails when it opens the first of them, and leaves them to the first
// run, which ends as if it had been alone.
TEST(Failures, SecondRunWhileTheFirstHoldsTheFiles) {
  std::signal(SIGPIPE, SIG_IGN);
  Workdir dir;
  Pipe pipe(dir.file(kInput));
  Running first = start_on_pipe(dir, pipe);
  EXPECT_TRUE(pipe.write("id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n"));
  ASSERT_TRUE(wait_until([&] { return dir.read(kHeader) == "id;Name;city\r\n"; }));

  // The first run keeps reading the pipe it has open; the second gets a
  // table of its own under the same name.
  ASSERT_EQ(std::rename(dir.file(kInput).c_str(), dir.file("first.pipe").c_str()), 0);
  dir.write(kInput, "id;Name;city\r\n9;Zoe;Ulm\r\n");
  ToolResult second = dir.start({"city==bonn"}).wait();

  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(mask_places(second.out),
            kStart +
                "The file 'TALQUIN.INP' is in checking...\r\n"
                "Maximum of 3 columns.\r\n"
                "Minimum of 3 columns.\r\n"
                "A sum of 2 lines.\r\n" +
                kHeld)
      << visible(second.out);

  EXPECT_TRUE(pipe.write("3;Carl;Bonn\r\n4;Dora;Ulm\r\n"));
  pipe.close();
  ToolResult result = first.wait();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kStart +
                            "The file 'TALQUIN.INP' is in checking...\r\n"
                            "Maximum of 3 columns.\r\n"
                            "Minimum of 3 columns.\r\n"
                            "A sum of 5 lines.\r\n"
                            "Sorting by column 3 \r\n"
                            "Line 2 doesn't contains the correct value \"city\"\r\n"
                            "Line 4 doesn't contains the correct value \"city\"\r\n"
                            "Read: 4 lines.\r\n"
                            "Not found: 2 lines.\r\n")
      << visible(result.out);
  EXPECT_EQ(dir.read(kKept), "id;Name;city\r\n1;Anna;Bonn\r\n3;Carl;Bonn\r\n");
  EXPECT_EQ(dir.read(kRejected), "2;Bob;Berlin\r\n4;Dora;Ulm\r\n");
  EXPECT_EQ(mask_stamp(dir.read(kLog)),
            "Searching for column \"city\".\r\n\r\n2;Bob;Berlin\r\n\r\n4;Dora;Ulm\r\n\r\n"
            "\r\nMM-DD-YYYY HH:MM:SS\r\n");
  EXPECT_EQ(dir.read(kHeader), "id;Name;city\r\n");
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{kInput, kLog, kKept, kRejected, kHeader, "first.pipe"}));
}

}  // namespace
