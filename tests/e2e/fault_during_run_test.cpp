// Faults from outside the tool that come while a run goes on, end to end: a
// file size limit, a failure while the channels are being closed after a
// first one, a table that shrinks between the passes, interrupting signals
// in each pass, and a second run beside a first one. In each case
// every line written before the fault must be in its file.
//
// Runs whose table is a named pipe are held by the test: the tool reads what
// the test has written and then waits, so the test knows exactly which lines
// the tool has seen when the fault comes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness/held_run.hpp"
#include "harness/tool_run.hpp"

namespace {

const std::string kTable =
    "id;Name;city\r\n1;Anna;Bonn\r\n2;Bob;Berlin\r\n3;Carl;Bonn\r\n4;Dora;Ulm\r\n";

const std::string kStart = kCityRuleLines + "The file 'TALQUIN.INP' is in checking...\r\n";
const std::string kSurvey =
    "Maximum of 3 columns.\r\n"
    "Minimum of 3 columns.\r\n"
    "A sum of 5 lines.\r\n";
const std::string kFound = "Sorting by column 3 \r\n";

const std::string kDiskFull = masked_report("Diskette/Festplatte voll");
const std::string kPastEnd = masked_report("Eingabe nach Dateiende");
const std::string kHeld = masked_report("Zugriff nicht gestattet");

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The end of a long output, readably.
std::string last_part(const std::string& s) {
  return visible(s.size() > 400 ? s.substr(s.size() - 400) : s);
}

// ---------------------------------------------------------------------------

// A file size limit is a full disk: the write that meets it fails with 61,
// and the process is not killed by the limit's signal. The file that meets
// it holds what fitted; the files closed after it are complete.
TEST(FileSizeLimit, IsAFullDisk) {
  // 20,000 passing records and every thousandth failing one: the kept file
  // is flushed in blocks during the pass.
  std::string big = "id;city\r\n", big_kept = big, big_rejected;
  for (int i = 1; i <= 20000; ++i) {
    std::string record = std::to_string(i) + (i % 1000 == 0 ? ";Ulm\r\n" : ";Bonn\r\n");
    big += record;
    (i % 1000 == 0 ? big_rejected : big_kept) += record;
  }
  const std::string big_log_head = "Searching for column \"city\".\r\n\r\n";

  struct Case {
    const char* label;
    std::string table;
    long long limit;
    std::string out_tail;  // the console's end, from the found line on
    std::map<std::string, std::string> files;
  } cases[] = {
      // The log is closed first at the end, then the kept file: both are
      // too long, each failure is reported; the rejected file still fits.
      {"files too long at their closing",
       kTable,
       30,
       kFound + failing_line(2) + failing_line(4) + "Read: 4 lines.\r\nNot found: 2 lines.\r\n" +
           kDiskFull + kDiskFull,
       {{kLog, kSearch.substr(0, 30)},
        {kKept, (kHeaderLine + "1;Anna;Bonn\r\n3;Carl;Bonn\r\n").substr(0, 30)},
        {kRejected, "2;Bob;Berlin\r\n4;Dora;Ulm\r\n"},
        {kHeader, kHeaderLine}}},
      // The header file is closed during the header scan; the kept file,
      // which holds the header line too, fails when the channels are closed.
      {"header line too long",
       kTable,
       10,
       kDiskFull + kDiskFull,
       {{kLog, ""},
        {kKept, kHeaderLine.substr(0, 10)},
        {kRejected, ""},
        {kHeader, kHeaderLine.substr(0, 10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write(kInput, c.table);

    ToolResult result = dir.run({"city==bonn"}, {}, RunLimits{c.limit});

    EXPECT_EQ(result.status, 2);
    const std::string expected = kStart + kSurvey + c.out_tail;
    EXPECT_EQ(mask_places(result.out), expected) << visible(result.out);
    for (const auto& [name, contents] : c.files) EXPECT_EQ(dir.read(name), contents) << name;
  }

  // The limit met in the middle of the pass, by a block of the kept file.
  Workdir dir;
  dir.write(kInput, big);
  const long long limit = 100000;

  ToolResult result = dir.run({"city==bonn"}, {}, RunLimits{limit});

  EXPECT_EQ(result.status, 2);
  const std::string out = mask_places(result.out);
  EXPECT_TRUE(ends_with(out, kDiskFull)) << last_part(out);
  EXPECT_EQ(out.find(kDiskFull), out.size() - kDiskFull.size());  // one report only
  EXPECT_EQ(out.find("Read:"), std::string::npos);
  const std::string kept = dir.read(kKept);
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(limit));
  EXPECT_EQ(big_kept.compare(0, kept.size(), kept), 0);
  // The rejected file and the log hold every failing record that the
  // console has named, and no other.
  std::string rejected, log = big_log_head;
  for (int i = 1000; i <= 20000; i += 1000) {
    if (out.find(failing_line(i)) == std::string::npos) break;
    rejected += std::to_string(i) + ";Ulm\r\n";
    log += std::to_string(i) + ";Ulm\r\n\r\n";
  }
  EXPECT_FALSE(rejected.empty());
  EXPECT_LT(rejected.size(), big_rejected.size());
  EXPECT_EQ(dir.read(kRejected), rejected);
  EXPECT_EQ(dir.read(kLog), log);
  EXPECT_EQ(dir.read(kHeader), "id;city\r\n");
}

// Every record fails, and the log, growing fastest, meets the limit first,
// in the write of a known record: the whole console is the run's up to that
// record's failing line, then the report. (The console goes to a pipe, as
// the harness has it under a file size limit.) On one core and on every
// core alike.
TEST(FileSizeLimit, TheWholeConsoleUpToTheRecordThatMetIt) {
  std::string table = "id;city\r\n";
  for (int i = 1; i <= 20000; ++i) {
    table += std::string(12 - std::to_string(i).size(), '0') + std::to_string(i) + ";Ulm\r\n";
  }
  // Each record puts 18 bytes and an empty line into the log, after its
  // first 32; a limit of 65,536 lets the first block in. The second is
  // full after record 6552 and goes to the file, and fails, when the next
  // record's first byte comes. The rejected file's block is too large at
  // the closing: a second report.
  const long long limit = 65536;
  const long first_failing_write = (131072 - 32) / 20 + 1;
  std::string out = kStart +
                    "Maximum of 2 columns.\r\nMinimum of 2 columns.\r\nA sum of 20001 lines.\r\n" +
                    "Sorting by column 2 \r\n";
  for (long i = 1; i <= first_failing_write; ++i) out += failing_line(i);
  out += kDiskFull + kDiskFull;
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{"TALQUIN_TEST_THREADS=1"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(env.empty() ? "every core" : "one core");
    Workdir dir;
    dir.write(kInput, table);
    ToolResult result = dir.run({"city==bonn"}, env, RunLimits{limit});
    EXPECT_EQ(result.status, 2);
    const std::string got = mask_places(result.out);
    EXPECT_TRUE(got == out) << "console of " << got.size() << " bytes, " << out.size()
                            << " expected; its end: " << last_part(got);
    EXPECT_EQ(dir.read(kLog).size(), static_cast<std::size_t>(limit));
  }
}

// A stop is followed by the closing of the channels; when the kept file's
// header line does not fit on the disk there, its failure is reported after
// the stop, and the run ends once, as that failure.
TEST(ClosingAfterAFailure, StopThenFullDisk) {
  Workdir dir;
  LinkGuard links(dir);
  dir.write(kInput, kTable);
  link_to_full(dir, kKept);

  ToolResult result = dir.run({"zip"});

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(mask_places(result.out), kBanner +
                                         "Checking column 'zip'.\r\n"
                                         "Column: zip\r\n"
                                         "Value: \r\n"
                                         "The file 'TALQUIN.INP' is in checking...\r\n" +
                                         kSurvey + "Column 'zip' not found.\r\n" + kStopReport +
                                         kDiskFull)
      << visible(result.out);
  EXPECT_EQ(dir.read(kHeader), kHeaderLine);
  EXPECT_EQ(dir.read(kLog), "");
  EXPECT_EQ(dir.read(kRejected), "");
}

// The table has fewer lines at the second pass than at the first: the
// record check reads past the end (62) at the first record that is missing,
// and every line written before is in its file. A last line without a line
// end is a line; the end-of-data mark ends the table early.
TEST(ShrinkingTable, EveryLineUpToTheMissingRecordIsKept) {
  struct Case {
    const char* label;
    std::string second_pass;
    bool log_full;  // the check log is a link to a full disk
    std::string out_tail;
    std::map<std::string, std::string> files;
    std::vector<std::string> names;
  } cases[] = {
      {"nothing at all",
       "",
       false,
       kPastEnd,
       {{kLog, ""}, {kKept, ""}, {kRejected, ""}},
       {kInput, kLog, kKept, kRejected}},
      {"the header line alone",
       kHeaderLine,
       false,
       kFound + kPastEnd,
       {{kLog, kSearch}, {kKept, kHeaderLine}, {kRejected, ""}, {kHeader, kHeaderLine}},
       {kInput, kLog, kKept, kRejected, kHeader}},
      {"the last two records",
       kHeaderLine + "1;Anna;Bonn\r\n2;Bob;Berlin\r\n",
       false,
       kFound + failing_line(2) + kPastEnd,
       {{kLog, kSearch + "2;Bob;Berlin\r\n\r\n"},
        {kKept, kHeaderLine + "1;Anna;Bonn\r\n"},
        {kRejected, "2;Bob;Berlin\r\n"},
        {kHeader, kHeaderLine}},
       {kInput, kLog, kKept, kRejected, kHeader}},
      {"a line cut short",
       kHeaderLine + "1;Anna;Bonn\r\n2;Bob;Ber",
       false,
       kFound + failing_line(2) + kPastEnd,
       {{kLog, kSearch + "2;Bob;Ber\r\n\r\n"},
        {kKept, kHeaderLine + "1;Anna;Bonn\r\n"},
        {kRejected, "2;Bob;Ber\r\n"},
        {kHeader, kHeaderLine}},
       {kInput, kLog, kKept, kRejected, kHeader}},
      {"an end mark",
       kHeaderLine + "1;Anna;Bonn\r\n2;Bob;Berlin\r\n3;Carl;Bonn\r\n\x1a"
                     "4;Dora;Ulm\r\n",
       false,
       kFound + failing_line(2) + kPastEnd,
       {{kLog, kSearch + "2;Bob;Berlin\r\n\r\n"},
        {kKept, kHeaderLine + "1;Anna;Bonn\r\n3;Carl;Bonn\r\n"},
        {kRejected, "2;Bob;Berlin\r\n"},
        {kHeader, kHeaderLine}},
       {kInput, kLog, kKept, kRejected, kHeader}},
      // The log cannot take its lines when the channels are closed after
      // the failure: a second report; the other files are complete.
      {"and the log on a full disk",
       kHeaderLine + "1;Anna;Bonn\r\n2;Bob;Berlin\r\n",
       true,
       kFound + failing_line(2) + kPastEnd + kDiskFull,
       {{kKept, kHeaderLine + "1;Anna;Bonn\r\n"},
        {kRejected, "2;Bob;Berlin\r\n"},
        {kHeader, kHeaderLine}},
       {kInput, kLog, kKept, kRejected, kHeader}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    LinkGuard links(dir);
    if (c.log_full) link_to_full(dir, kLog);
    TablePipe pipe(dir);
    Running run = dir.start({"city==bonn"});
    ASSERT_TRUE(pipe.pass(run, kTable));
    ASSERT_TRUE(pipe.open());
    ASSERT_TRUE(pipe.write(c.second_pass));
    pipe.close();

    ToolResult result = run.wait(20);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), kStart + kSurvey + c.out_tail) << visible(result.out);
    for (const auto& [name, contents] : c.files) EXPECT_EQ(dir.read(name), contents) << name;
    EXPECT_EQ(dir.names(), c.names);
  }
}

// A regular table that loses the end of its last record between the two
// passes (the run is held at the opening of the check log, a named pipe):
// the line that the new end cuts is no record, since it was longer when the
// survey counted it. The record check reads past the end there (62), and the
// cut line is in no file.
TEST(ShrinkingTable, ALineThatTheNewEndCutsIsNeverWritten) {
  Workdir dir;
  const std::string records = "1;Anna;Bonn\r\n2;Bob;Berlin\r\n";
  dir.write(kInput, kHeaderLine + records + "3;Carl;Bonn\r\n");
  ASSERT_EQ(mkfifo(dir.file(kLog).c_str(), 0644), 0);
  Running run = dir.start({"city==bonn"});
  ASSERT_TRUE(sleeps_in(run.pid(), {SYS_openat, SYS_open}));
  ASSERT_EQ(truncate(dir.file(kInput).c_str(),
                     static_cast<off_t>(kHeaderLine.size() + records.size() + 4)),
            0);  // "3;Ca"
  const int log = open(dir.file(kLog).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(log, 0);
  ToolResult result = run.wait(20);
  std::string logged(4096, '\0');
  const ssize_t got = read(log, logged.data(), logged.size());
  close(log);
  logged.resize(got > 0 ? static_cast<std::size_t>(got) : 0);

  EXPECT_EQ(result.status, 2);
  const std::string survey =
      "Maximum of 3 columns.\r\nMinimum of 3 columns.\r\nA sum of 4 lines.\r\n";
  EXPECT_EQ(mask_places(result.out), kStart + survey + kFound + failing_line(2) + kPastEnd)
      << visible(result.out);
  EXPECT_EQ(dir.read(kKept), kHeaderLine + "1;Anna;Bonn\r\n");
  EXPECT_EQ(dir.read(kRejected), "2;Bob;Berlin\r\n");
  EXPECT_EQ(logged, kSearch + "2;Bob;Berlin\r\n\r\n");
}

// Holds the run in pass 1 or 2 (the survey read whole before) with the
// header and two records, the second failing, and sends it the signal once
// it has handled them and waits for the rest, which never comes.
void signal_in_pass(TablePipe& pipe, const Running& run, int pass, int signal_number) {
  if (pass == 2) {
    ASSERT_TRUE(pipe.pass(run, kTable));
  }
  ASSERT_TRUE(pipe.open());
  ASSERT_TRUE(pipe.write(kHeaderLine + "1;Anna;Bonn\r\n2;Bob;Berlin\r\n"));
  ASSERT_TRUE(pipe.drained(run));
  ASSERT_EQ(kill(run.pid(), signal_number), 0);
}

// SIGINT, SIGTERM and SIGHUP interrupt the run in either pass: the
// interruption text is the last thing on standard output, the process ends
// by the signal, and every line written before is in its file.
TEST(Interruption, EachSignalInEachPass) {
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal_number, signal_name] : signals) {
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(std::string(signal_name) + " in pass " + std::to_string(pass));
      Workdir dir;
      TablePipe pipe(dir);
      Running run = dir.start({"city==bonn"});
      ASSERT_NO_FATAL_FAILURE(signal_in_pass(pipe, run, pass, signal_number));

      ToolResult result = run.wait(20);

      EXPECT_EQ(result.status, 128 + signal_number);
      if (pass == 1) {
        EXPECT_EQ(result.out, kStart + kInterrupted) << visible(result.out);
        EXPECT_EQ(dir.names(), std::vector<std::string>{kInput});
      } else {
        EXPECT_EQ(result.out, kStart + kSurvey + kFound + failing_line(2) + kInterrupted)
            << visible(result.out);
        EXPECT_EQ(dir.read(kKept), kHeaderLine + "1;Anna;Bonn\r\n");
        EXPECT_EQ(dir.read(kRejected), "2;Bob;Berlin\r\n");
        EXPECT_EQ(dir.read(kLog), kSearch + "2;Bob;Berlin\r\n\r\n");
        EXPECT_EQ(dir.read(kHeader), kHeaderLine);
      }
    }
  }
}

// An interruption whose closing of the channels fails: the interruption
// text, then the report, and the run ends as that failure.
TEST(Interruption, FullDiskWhileClosing) {
  Workdir dir;
  LinkGuard links(dir);
  link_to_full(dir, kRejected);
  TablePipe pipe(dir);
  Running run = dir.start({"city==bonn"});
  ASSERT_NO_FATAL_FAILURE(signal_in_pass(pipe, run, 2, SIGTERM));

  ToolResult result = run.wait(20);

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(mask_places(result.out),
            kStart + kSurvey + kFound + failing_line(2) + kInterrupted + kDiskFull)
      << visible(result.out);
  EXPECT_EQ(dir.read(kKept), kHeaderLine + "1;Anna;Bonn\r\n");
  EXPECT_EQ(dir.read(kLog), kSearch + "2;Bob;Berlin\r\n\r\n");
}

// A second run in the same directory while the first holds its result
// files fails with 70 at its first result file and leaves every byte of
// them as it was, whether the first has written nothing to the disk yet or
// blocks of lines already; the first then ends as if it had been alone.
TEST(SecondRun, LeavesTheFirstRunsFilesAlone) {
  const struct Case {
    int records, before_the_second;  // the first run's table, and how far it is
    bool blocks_on_disk;
  } cases[] = {{4, 2, false}, {20000, 16000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    std::string table = kHeaderLine, kept = kHeaderLine, rejected, log = kSearch;
    std::string early, late;  // the records of the second pass, before and after
    std::string out = kStart + "Maximum of 3 columns.\r\nMinimum of 3 columns.\r\nA sum of " +
                      std::to_string(c.records + 1) + " lines.\r\n" + kFound;
    for (int i = 1; i <= c.records; ++i) {
      const bool fails = i % 2 == 0;
      const std::string record = std::to_string(i) + (fails ? ";Kim;Ulm\r\n" : ";Anna;Bonn\r\n");
      table += record;
      (i <= c.before_the_second ? early : late) += record;
      (fails ? rejected : kept) += record;
      if (fails) {
        log += record + "\r\n";
        out += failing_line(i);
      }
    }
    out += "Read: " + std::to_string(c.records) +
           " lines.\r\nNot found: " + std::to_string(c.records / 2) + " lines.\r\n";
    Workdir dir;
    TablePipe pipe(dir);
    Running first = dir.start({"city==bonn"});
    ASSERT_TRUE(pipe.pass(first, table));
    ASSERT_TRUE(pipe.open());
    ASSERT_TRUE(pipe.write(kHeaderLine + early));
    ASSERT_TRUE(pipe.drained(first));
    if (c.blocks_on_disk) {
      for (const char* name : {kLog, kKept, kRejected}) {
        ASSERT_GT(std::filesystem::file_size(dir.file(name)), 0u)
            << name << " has no block on the disk";
      }
    }

    std::map<std::string, std::string> before;
    for (const char* name : {kLog, kKept, kRejected, kHeader}) before[name] = dir.read(name);
    // The first run keeps the pipe it has open; the second gets a table of
    // its own under the same name.
    ASSERT_EQ(std::rename(dir.file(kInput).c_str(), dir.file("first.pipe").c_str()), 0);
    dir.write(kInput, kTable);

    ToolResult second = dir.run({"city==bonn"});

    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(mask_places(second.out), kStart + kSurvey + kHeld) << visible(second.out);
    for (const auto& [name, contents] : before) EXPECT_EQ(dir.read(name), contents) << name;

    ASSERT_TRUE(pipe.write(late));
    pipe.close();
    ToolResult result = first.wait(20);

    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out == out) << last_part(result.out);
    EXPECT_EQ(dir.read(kKept), kept);
    EXPECT_EQ(dir.read(kRejected), rejected);
    EXPECT_EQ(mask_stamp(dir.read(kLog)), log + "\r\nMM-DD-YYYY HH:MM:SS\r\n");
    EXPECT_EQ(dir.read(kHeader), kHeaderLine);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{kInput, kLog, kKept, kRejected, kHeader, "first.pipe"}));
  }
}

}  // namespace
