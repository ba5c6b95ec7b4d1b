// The threads' way through the two passes against the line reader's, end to
// end, on the tool with tiny pieces of work: the same console, the same
// files and the same status, byte for byte, on CR LF tables and others,
// with piece borders at every place; after a full disk the same reports at
// the same places. And with the threads running, an interruption or a
// table that shrinks leaves every file holding the records up to one
// record k and none after it, and the console the failing lines up to k.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "expected/line_rule_cases.hpp"
#include "harness/held_run.hpp"
#include "harness/limit_group.hpp"
#include "harness/tool_run.hpp"

namespace {

const std::vector<std::string> kReader = {"TALQUIN_TEST_THREADS=1"};

std::vector<std::string> threads(std::size_t chunk, std::size_t piece, int count = 4) {
  return {"TALQUIN_TEST_CHUNK=" + std::to_string(chunk),
          "TALQUIN_TEST_PIECE=" + std::to_string(piece),
          "TALQUIN_TEST_THREADS=" + std::to_string(count)};
}

struct Outcome {
  ToolResult result;
  std::vector<std::string> names;
  std::string kept, rejected, log, header;
};

Outcome run_table(const std::string& table, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, long long file_size = -1) {
  Workdir dir;
  dir.write(kInput, table);
  Outcome o;
  o.result = file_size < 0 ? dir.run(args, env) : dir.run(args, env, RunLimits{file_size});
  o.names = dir.names();
  o.kept = dir.read(kKept);
  o.rejected = dir.read(kRejected);
  o.log = mask_stamp(dir.read(kLog));
  o.header = dir.read(kHeader);
  return o;
}

// Everything the two ways must share; empty when they agree.
std::string differences(const Outcome& reader, const Outcome& threads) {
  std::string wrong;
  if (reader.result.status != threads.result.status) wrong += "status\n";
  if (reader.result.out != threads.result.out) {
    wrong +=
        "console:\n" + visible(threads.result.out) + "\nexpected\n" + visible(reader.result.out);
  }
  if (reader.names != threads.names) wrong += "names\n";
  if (reader.kept != threads.kept) wrong += "kept file\n";
  if (reader.rejected != threads.rejected) wrong += "rejected file\n";
  if (reader.log != threads.log)
    wrong += "log:\n" + visible(threads.log) + "\nexpected\n" + visible(reader.log);
  if (reader.header != threads.header) wrong += "header file\n";
  return wrong;
}

// A CR LF table of `records` records, every `every`-th failing city==bonn,
// with lines of varied length.
std::string cr_lf_table(int records, int every, std::mt19937_64& rng) {
  std::string t = "id;Name;city\r\n";
  for (int i = 1; i <= records; ++i) {
    std::string name(rng() % 12, 'n');
    t += std::to_string(i) + ";" + name + ";" + (i % every == 0 ? "Ulm" : " Bonn ") + "\r\n";
  }
  return t;
}

TEST(ThreadsAgainstReader, EveryPieceBorderOnCrLfTables) {
  std::mt19937_64 rng(1224);
  const std::string table = cr_lf_table(12, 3, rng);
  const std::string unended = table.substr(0, table.size() - 2);  // the last line without CR LF
  for (const std::string& t : {table, unended}) {
    const Outcome reader = run_table(t, {"city==bonn"}, kReader);
    for (std::size_t piece = 1; piece <= 40; ++piece) {
      const Outcome fast = run_table(t, {"city==bonn"}, threads(piece + 3, piece));
      const std::string wrong = differences(reader, fast);
      EXPECT_TRUE(wrong.empty()) << "piece " << piece << "\n" << wrong;
    }
  }
}

TEST(ThreadsAgainstReader, OtherRulesAndOtherLineEnds) {
  std::mt19937_64 rng(77);
  const std::string cr_lf = cr_lf_table(30, 4, rng);
  const std::string others[] = {
      cr_lf + "31;x;Bonn\n32;y;Ulm\r\n",           // a lone LF
      cr_lf + "31;x;Bonn\r32;y;Ulm\r\n",           // a lone CR
      cr_lf + std::string("31;x;Bo\0nn\r\n", 13),  // a NUL
      cr_lf +
          "31;x;Ulm\r\n\x1a"
          "32;y;Ulm\r\n",  // the end-of-data mark
      "id;Name;city\r\n",  // the header alone
      "",                  // nothing
  };
  const std::vector<std::vector<std::string>> arguments = {
      {"city==bonn"}, {"city=bonn"}, {"city===o"}, {"city"}, {"name"}, {"zip", "/q"}, {"zip"}};
  for (const auto& args : arguments) {
    for (const std::string& t :
         {cr_lf, others[0], others[1], others[2], others[3], others[4], others[5]}) {
      const Outcome reader = run_table(t, args, kReader);
      for (std::size_t piece : {1u, 7u, 64u, 100000u}) {
        const Outcome fast = run_table(t, args, threads(piece * 2 + 1, piece));
        const std::string wrong = differences(reader, fast);
        EXPECT_TRUE(wrong.empty()) << args[0] << ", piece " << piece << ", table\n"
                                   << visible(t.substr(0, 300)) << "\n"
                                   << wrong;
      }
    }
  }
}

// Every case of what a line is, as the records of a table, with a record
// before and after it, on every stretch border in either pass.
TEST(ThreadsAgainstReader, EveryLineRuleOnEveryBorder) {
  for (const LineRuleCase& c : line_rule_cases()) {
    const std::string table = "id;Name;city\r\n1;a;Bonn\r\n" + c.bytes + "\r\n9;z;Ulm\r\n";
    for (const auto& args : {std::vector<std::string>{"city==bonn"}, {"name"}}) {
      const Outcome reader = run_table(table, args, kReader);
      for (std::size_t size = 1; size <= table.size() + 1; size += size < 24 ? 1 : 7) {
        const Outcome fast = run_table(table, args, threads(size, size));
        const std::string wrong = differences(reader, fast);
        EXPECT_TRUE(wrong.empty()) << args[0] << ", stretch " << size << ", table\n"
                                   << visible(table) << "\n"
                                   << wrong;
      }
    }
  }
}

// Which way each pass takes, as the tool with small pieces tells it.
std::string way_of(const std::string& table, const std::vector<std::string>& env) {
  Workdir dir, told;
  dir.write(kInput, table);
  std::vector<std::string> settings = env;
  settings.push_back("TALQUIN_TEST_WAY=" + told.file("way"));
  dir.run({"city==bonn"}, settings);
  return told.read("way");
}

// Every regular table goes through the threads in both passes, whatever
// its line ends and bytes; one core and a named pipe take the line reader.
TEST(WayTaken, EveryRegularTableOnTheThreads) {
  std::mt19937_64 rng(31);
  const std::string cr_lf = cr_lf_table(400, 5, rng);
  const std::string tables[] = {
      cr_lf,
      cr_lf + "\x1a",  // the end-of-data mark at the end
      cr_lf.substr(0, 900) + std::string(1, '\0') + cr_lf.substr(900),  // one NUL
      [&] {                                                             // lone CR line ends
        std::string t = cr_lf;
        for (std::size_t at = t.find("\r\n"); at != std::string::npos; at = t.find("\r\n", at))
          t.erase(at + 1, 1);
        return t;
      }(),
      [&] {  // LF runs in the lines
        std::string t = cr_lf;
        for (std::size_t at = t.find(";n"); at != std::string::npos; at = t.find(";n", at + 3))
          t.insert(at + 1, "\n\n");
        return t;
      }(),
  };
  for (const std::string& table : tables) {
    const std::string way = way_of(table, threads(97, 89));
    EXPECT_NE(way.find("survey: threads:"), std::string::npos) << way;
    EXPECT_NE(way.find("records: threads:"), std::string::npos) << way;
    EXPECT_EQ(way.find("line reader"), std::string::npos) << way;
    // The survey takes its stretches from the table's mapping (the record
    // pass reads what the header scan's block holds); the tool's own way
    // reads them.
    const std::string survey = way.substr(0, way.find('\n'));
    EXPECT_EQ(survey.find(" (0 mapped)"), std::string::npos) << way;
    std::vector<std::string> read = threads(97, 89);
    read.push_back("TALQUIN_TEST_MAP=0");
    const std::string read_way = way_of(table, read);
    std::size_t passes_read = 0;
    for (std::size_t at = read_way.find(" (0 mapped)"); at != std::string::npos;
         at = read_way.find(" (0 mapped)", at + 1)) {
      ++passes_read;
    }
    EXPECT_EQ(passes_read, 2u) << read_way;
  }
  EXPECT_EQ(way_of(cr_lf, kReader),
            "survey: line reader: one core\nrecords: line reader: one core\n");
}

// A pass maps the table only where it runs on as many threads as
// TALQUIN_TEST_MAP allows (the tool: two), and reads it on more; the bytes
// are the line reader's either way.
TEST(WayTaken, MappedOnlyOnFewThreads) {
  std::mt19937_64 rng(47);
  const std::string table = cr_lf_table(20000, 3, rng);
  const Outcome reader = run_table(table, {"city==bonn"}, kReader);
  struct Case {
    int threads;
    const char* most;
    bool mapped;
  } cases[] = {{2, "2", true}, {3, "2", false}, {3, "3", true}, {2, "0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, mapped on " + c.most);
    std::vector<std::string> env = threads(4096, 4096, c.threads);
    env.push_back(std::string("TALQUIN_TEST_MAP=") + c.most);
    const std::string way = way_of(table, env);
    // The survey's line, and the record pass's past the header scan's block.
    for (const char* pass : {"survey: threads: ", "records: threads: "}) {
      const std::size_t at = way.find(pass);
      ASSERT_NE(at, std::string::npos) << way;
      const std::string line = way.substr(at, way.find('\n', at) - at);
      EXPECT_EQ(line.find(" (0 mapped)") == std::string::npos, c.mapped) << line;
    }
    EXPECT_EQ(differences(reader, run_table(table, {"city==bonn"}, env)), "");
  }
}

// A table of four stretches or fewer is left to the line reader (the
// threads cost more than they save there); one byte more takes the threads.
TEST(WayTaken, AFewStretchesTakeTheLineReader) {
  std::mt19937_64 rng(43);
  std::string table = cr_lf_table(60, 3, rng);
  while (table.size() % 4 != 0) table = cr_lf_table(60, 3, rng);
  // Four stretches hold the table exactly, or all but one byte of it.
  const std::size_t most = table.size() / 4, fewer = (table.size() - 1) / 4;
  const Outcome reader = run_table(table, {"city==bonn"}, kReader);
  for (const std::size_t stretch : {most, fewer}) {
    std::vector<std::string> env = threads(stretch, stretch);
    env.push_back("TALQUIN_TEST_FEWEST=4");
    const Outcome fast = run_table(table, {"city==bonn"}, env);
    EXPECT_EQ(differences(reader, fast), "") << "stretches of " << stretch;
    const std::string way = way_of(table, env);
    if (stretch == most) {
      EXPECT_EQ(way,
                "survey: line reader: a few stretches\nrecords: line reader: a few stretches\n");
    } else {
      EXPECT_NE(way.find("survey: threads:"), std::string::npos) << way;
      EXPECT_NE(way.find("records: threads:"), std::string::npos) << way;
    }
  }
}

// Under a memory limit (TALQUIN_TEST_MEMORY in place of the memory
// cgroups') the passes hold what the room allows: no room for two
// stretches leaves the table to the line reader, a little room takes the
// threads with smaller stretches; the bytes are the line reader's.
TEST(WayTaken, WithinTheMemoryRoom) {
  std::mt19937_64 rng(55);
  const std::string table = cr_lf_table(20000, 3, rng);
  const Outcome reader = run_table(table, {"city==bonn"}, kReader);
  struct Case {
    const char* room;
    const char* survey;
    const char* records;
    bool smaller;  // the record pass's stretches are smaller than without a limit
  } cases[] = {
      {"1", "survey: line reader: too little memory", "records: line reader: too little memory",
       false},
      {"16000", "survey: line reader: too little memory", "records: threads: ", true},
      {"131072", "survey: threads: ", "records: threads: ", false},
  };
  std::vector<std::string> settings = threads(4096, 4096, 6);
  const std::string unlimited = way_of(table, settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("room ") + c.room);
    settings.push_back(std::string("TALQUIN_TEST_MEMORY=") + c.room);
    const std::string way = way_of(table, settings);
    EXPECT_EQ(way.rfind(c.survey, 0), 0u) << way;
    const std::size_t records = way.find(c.records);
    EXPECT_NE(records, std::string::npos) << way;
    // Smaller stretches than without a limit.
    if (records != std::string::npos && c.smaller) {
      EXPECT_GT(std::stoul(way.substr(records + std::strlen(c.records))),
                std::stoul(unlimited.substr(unlimited.find(c.records) + std::strlen(c.records))))
          << way << unlimited;
    }
    const Outcome limited = run_table(table, {"city==bonn"}, settings);
    const std::string wrong = differences(reader, limited);
    EXPECT_TRUE(wrong.empty()) << wrong.substr(0, 2000);
    settings.pop_back();
  }
}

// The shortest failing lines take the most copies: under a memory room of
// 3 MiB (a megabyte of copies) the sorting threads of 128 KiB stretches
// fill it, and all but the one the main flow waits for wait for room. Each
// is woken as the main flow moves on and gives room back; a wait that no
// move ends holds the run until its deadline.
TEST(WayTaken, CopiesWaitForTheirRoom) {
  std::string table = "id;city\r\n";
  for (int i = 0; i < 400000; ++i) table += std::to_string(i) + ";x\r\n";
  const Outcome reader = run_table(table, {"city==bonn"}, kReader);
  std::vector<std::string> settings = threads(131072, 131072, 6);
  settings.push_back("TALQUIN_TEST_MEMORY=3145728");
  const Outcome limited = run_table(table, {"city==bonn"}, settings);
  const std::string wrong = differences(reader, limited);
  EXPECT_TRUE(wrong.empty()) << wrong.substr(0, 2000);
}

// A container's CPU quota of two cores (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us) on a machine of more: the passes took a thread for each
// core of the affinity, which the quota then let run only in turns. They
// take the cores the quota grants, and the bytes are the line reader's.
TEST(WayTaken, WithinTheCpuQuota) {
  LimitGroup group("cpu", {{"cpu.max", "200000 100000"}},
                   {{"cpu.cfs_period_us", "100000"}, {"cpu.cfs_quota_us", "200000"}});
  if (group.directory().empty()) GTEST_SKIP() << "no cpu cgroup can be made here";
  std::mt19937_64 rng(57);
  const std::string table = cr_lf_table(20000, 3, rng);
  const Outcome reader = run_table(table, {"city==bonn"}, kReader);
  Workdir dir, told;
  dir.write(kInput, table);
  std::vector<std::string> env = threads(4096, 4096, 0);
  env.push_back("TALQUIN_TEST_WAY=" + told.file("way"));
  RunLimits limits;
  limits.group = group.directory();
  const ToolResult result = dir.run({"city==bonn"}, env, limits);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, reader.result.out);
  EXPECT_EQ(dir.read(kKept), reader.kept);
  EXPECT_EQ(dir.read(kRejected), reader.rejected);
  const std::string way = told.read("way");
  EXPECT_NE(way.find("survey: threads: "), std::string::npos) << way;
  EXPECT_NE(way.find(" mapped) on 2 threads\n"), std::string::npos) << way;
  EXPECT_EQ(way.find(" on 1 thread"), std::string::npos) << way;
  for (unsigned more = 3; more <= 64; ++more) {
    EXPECT_EQ(way.find(" on " + std::to_string(more) + " threads"), std::string::npos) << way;
  }
}

TEST(WayTaken, ANamedPipeIsReadByTheLineReader) {
  Workdir dir, told;
  TablePipe pipe(dir);
  Running run =
      dir.start({"city==bonn"}, {"TALQUIN_TEST_THREADS=4", "TALQUIN_TEST_WAY=" + told.file("way")});
  ASSERT_TRUE(pipe.pass(run, kHeaderLine + "1;Anna;Bonn\r\n"));
  ASSERT_TRUE(pipe.open());
  ASSERT_TRUE(pipe.write(kHeaderLine + "1;Anna;Bonn\r\n"));
  pipe.close();
  EXPECT_EQ(run.wait(20).status, 0);
  EXPECT_EQ(told.read("way"),
            "survey: line reader: not a regular file\nrecords: line reader: not a regular file\n");
}

// One thread for each core the process may use.
TEST(WayTaken, AThreadForEachUsableCore) {
  cpu_set_t before, three;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 3) GTEST_SKIP() << "fewer than 3 cores";
  CPU_ZERO(&three);
  int taken = 0;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < 3; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &three);
      ++taken;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof three, &three), 0);
  std::mt19937_64 rng(3);
  const std::string way =
      way_of(cr_lf_table(200, 3, rng),
             {"TALQUIN_TEST_CHUNK=500", "TALQUIN_TEST_PIECE=500", "TALQUIN_TEST_THREADS=0"});
  sched_setaffinity(0, sizeof before, &before);
  const std::size_t records = way.find("records: threads: ");
  ASSERT_NE(records, std::string::npos) << way;
  EXPECT_EQ(way.rfind("survey: threads: ", 0), 0u) << way;
  EXPECT_NE(way.find(" mapped) on 3 threads\nrecords"), std::string::npos) << way;
  EXPECT_NE(way.find(" mapped) on 3 threads\n", records), std::string::npos) << way;
}

// A file that tells a size of 0 but holds bytes (those of /proc) is read to
// its end, as the line reader reads it.
TEST(ThreadsAgainstReader, AFileThatTellsNoSize) {
  std::vector<Outcome> outcomes;
  for (const auto& env : {kReader, threads(64, 37)}) {
    Workdir dir;
    ASSERT_EQ(symlink("/proc/version", dir.file(kInput).c_str()), 0);
    Outcome o;
    o.result = dir.run({"linux"}, env);
    o.kept = dir.read(kKept);
    o.log = mask_stamp(dir.read(kLog));
    unlink(dir.file(kInput).c_str());
    outcomes.push_back(o);
  }
  EXPECT_NE(outcomes[0].result.out.find("A sum of 1 lines."), std::string::npos)
      << visible(outcomes[0].result.out);
  EXPECT_EQ(outcomes[1].result.out, outcomes[0].result.out);
  EXPECT_EQ(outcomes[1].kept, outcomes[0].kept);
  EXPECT_EQ(outcomes[1].log, outcomes[0].log);
}

// A file size limit met in the record pass, in each result file: the same
// reports, at the same places, and the same bytes in every file.
TEST(ThreadsAgainstReader, FullDiskInTheRecordPass) {
  std::mt19937_64 rng(5);
  const std::string table = cr_lf_table(30000, 7, rng);
  for (long long limit : {9LL, 70000LL, 65536LL, 131073LL, 200000LL, 1000000LL}) {
    const Outcome reader = run_table(table, {"city==bonn"}, kReader, limit);
    for (std::size_t piece : {97u, 4096u, 65536u}) {
      const Outcome fast = run_table(table, {"city==bonn"}, threads(8192, piece), limit);
      const std::string wrong = differences(reader, fast);
      EXPECT_TRUE(wrong.empty()) << "limit " << limit << ", piece " << piece << "\n"
                                 << wrong.substr(0, 3000);
    }
  }
}

// The log, the kept and the rejected file on one small tmpfs that fills up:
// the threads' run writes what the line reader's writes, at each size of
// the disk (the threads' bytes beyond the last record whose console lines
// were out took room that one writer never took). Needs root for the mount.
TEST(ThreadsAgainstReader, ResultFilesOnOneSmallTmpfs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  std::mt19937_64 rng(22);
  const std::string table = cr_lf_table(120000, 2, rng);
  for (const char* size : {"200k", "700k", "2m"}) {
    Outcome outcomes[2];
    for (int way = 0; way < 2; ++way) {
      Workdir dir;
      dir.write(kInput, table);
      const std::string disk = dir.file("disk");
      ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
      if (mount("tmpfs", disk.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
      }
      for (const char* name : {kLog, kKept, kRejected}) {
        ASSERT_EQ(symlink((disk + "/" + name).c_str(), dir.file(name).c_str()), 0);
      }
      Outcome& o = outcomes[way];
      o.result = dir.run({"city==bonn"}, way == 0 ? kReader : threads(65536, 65536, 6));
      o.kept = dir.read(kKept);
      o.rejected = dir.read(kRejected);
      o.log = mask_stamp(dir.read(kLog));
      o.header = dir.read(kHeader);
      umount2(disk.c_str(), MNT_DETACH);
    }
    EXPECT_EQ(outcomes[0].result.status, 2) << size;
    const std::string wrong = differences(outcomes[0], outcomes[1]);
    EXPECT_TRUE(wrong.empty()) << "tmpfs of " << size << "\n" << wrong.substr(0, 3000);
  }
}

// A file size limit just above the largest result file's size, or at it,
// on a table whose lines hold LF runs, so that many stretches begin inside
// one (the main flow then cuts such a stretch itself): the threads write no
// byte beyond what one writer writes, and meet the limit where it does.
TEST(ThreadsAgainstReader, FileSizeLimitJustAboveTheResult) {
  std::mt19937_64 rng(17);
  std::string table = kHeaderLine;
  for (int i = 1; i <= 3000; ++i) {
    std::string name(rng() % 6, 'n');
    if (rng() % 2) name += std::string(1 + rng() % 5, '\n') + (rng() % 2 ? "\r" : "") + "m";
    table += std::to_string(i) + ";" + name + (rng() % 2 ? ";Ulm\r\n" : ";Bonn\r\n");
  }
  const Outcome whole = run_table(table, {"city==bonn"}, kReader);
  ASSERT_EQ(whole.result.status, 0);
  const long long largest = static_cast<long long>(
      std::max({whole.kept.size(), whole.rejected.size(), whole.log.size()}));
  for (long long limit : {largest - 1, largest, largest + 1, largest + 2, largest + 64}) {
    const Outcome reader = run_table(table, {"city==bonn"}, kReader, limit);
    for (std::size_t piece : {5u, 13u, 97u}) {
      const Outcome fast = run_table(table, {"city==bonn"}, threads(piece * 2 + 1, piece), limit);
      const std::string wrong = differences(reader, fast);
      EXPECT_TRUE(wrong.empty()) << "limit " << limit << ", piece " << piece << "\n"
                                 << wrong.substr(0, 2000);
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile timing: the files and the console agree on one record k.

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count_of(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The records of the full table in order, each kept or failing, and what
// the whole run writes.
struct FullRun {
  std::vector<bool> failing;
  Outcome outcome;
};

// Checks that the files and the console stand at one record k; `tail` is
// what the console ends with (the interruption text or a report).
std::string one_record_k(const FullRun& full, const Outcome& cut, const std::string& tail) {
  const std::string& out = cut.result.out;
  if (!ends_with(out, tail)) {
    return "the console does not end with " + visible(tail) + ": " +
           visible(out.substr(out.size() < 300 ? 0 : out.size() - 300));
  }
  const std::string before = out.substr(0, out.size() - tail.size());
  if (full.outcome.result.out.compare(0, before.size(), before) != 0) {
    return "the console is not a prefix of the whole run's";
  }
  auto is_prefix = [](const std::string& part, const std::string& whole) {
    return whole.compare(0, part.size(), part) == 0 && (part.empty() || ends_with(part, "\r\n"));
  };
  if (mask_stamp(cut.log) == full.outcome.log) {  // it came after the last record
    bool whole = cut.kept == full.outcome.kept && cut.rejected == full.outcome.rejected;
    return whole ? "" : "the log is whole, the other files are not";
  }
  if (!is_prefix(cut.kept, full.outcome.kept)) return "kept file: not whole lines of the whole run";
  if (!is_prefix(cut.rejected, full.outcome.rejected)) return "rejected file: not whole lines";
  if (!is_prefix(cut.log, full.outcome.log)) return "log: not whole lines";
  const std::size_t console_failing = count_of(before, "doesn't contains");
  const std::size_t rejected = count_of(cut.rejected, "\r\n");
  const std::size_t logged = cut.log.empty() ? 0 : (count_of(cut.log, "\r\n") - 2) / 2;
  const std::size_t kept = cut.kept.empty() ? 0 : count_of(cut.kept, "\r\n") - 1;
  if (console_failing != rejected || rejected != logged) {
    return "console " + std::to_string(console_failing) + ", rejected " + std::to_string(rejected) +
           ", log " + std::to_string(logged) + " failing records";
  }
  // k: at least the records written, and less than the next one of either kind.
  std::size_t seen_kept = 0, seen_failing = 0;
  std::size_t k = 0;
  for (; k < full.failing.size(); ++k) {
    if (seen_kept == kept && seen_failing == rejected) break;
    (full.failing[k] ? seen_failing : seen_kept) += 1;
  }
  if (seen_kept != kept || seen_failing != rejected) return "no record k fits the files";
  return "";
}

// How long a whole run on the threads takes here, in microseconds: the
// moments of the faults are spread over it.
long long run_time(const std::string& table) {
  Workdir dir;
  dir.write(kInput, table);
  auto begin = std::chrono::steady_clock::now();
  dir.run({"city==bonn"}, threads(8192, 4096));
  auto took = std::chrono::steady_clock::now() - begin;
  long long micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  return micros > 1000 ? micros : 1000;
}

FullRun full_run(const std::string& table, int every, int records) {
  FullRun full;
  for (int i = 1; i <= records; ++i) full.failing.push_back(i % every == 0);
  full.outcome = run_table(table, {"city==bonn"}, kReader);
  return full;
}

TEST(ThreadsRunning, InterruptedAtAnyMoment) {
  std::mt19937_64 rng(99);
  const int records = 150000, every = 3;
  const std::string table = cr_lf_table(records, every, rng);
  const FullRun full = full_run(table, every, records);
  ASSERT_EQ(full.outcome.result.status, 0);
  const long long span = run_time(table);
  int interrupted = 0;
  for (int round = 0; round < 40; ++round) {
    Workdir dir;
    dir.write(kInput, table);
    Running run =
        dir.start({"city==bonn"}, threads(8192, 4096 + 13 * static_cast<std::size_t>(round)));
    std::this_thread::sleep_for(
        std::chrono::microseconds(rng() % static_cast<unsigned long long>(span)));
    const int signal_number = round % 3 == 0 ? SIGINT : round % 3 == 1 ? SIGTERM : SIGHUP;
    kill(run.pid(), signal_number);
    Outcome cut;
    cut.result = run.wait(20);
    cut.kept = dir.read(kKept);
    cut.rejected = dir.read(kRejected);
    cut.log = dir.read(kLog);
    if (cut.result.status == 0) continue;  // the run was over before the signal
    if (cut.result.out.empty()) continue;  // or it came before the tool took signals
    ASSERT_EQ(cut.result.status, 128 + signal_number) << visible(cut.result.out.substr(0, 2000));
    // Or it came after the run's last output, once the files were closed and
    // the signals given back: the run is whole, and the signal ended it.
    if (cut.result.out == full.outcome.result.out && cut.kept == full.outcome.kept &&
        cut.rejected == full.outcome.rejected) {
      continue;
    }
    ++interrupted;
    const std::string wrong = one_record_k(full, cut, "*Unterbrochen*");
    EXPECT_TRUE(wrong.empty()) << "round " << round << ": " << wrong;
  }
  EXPECT_GT(interrupted, 5);
}

TEST(ThreadsRunning, TableShrinksAtAnyMoment) {
  std::mt19937_64 rng(7);
  const int records = 150000, every = 4;
  const std::string table = cr_lf_table(records, every, rng);
  const FullRun full = full_run(table, every, records);
  const std::string past_end = masked_report("Eingabe nach Dateiende");
  const long long span = run_time(table);
  int failed = 0;
  for (int round = 0; round < 30; ++round) {
    Workdir dir;
    dir.write(kInput, table);
    // A thread that touches the mapping past the new end meets a page of
    // zeros, not SIGBUS (which would end the run with 135).
    std::vector<std::string> env = threads(8192, 4096 + 7 * static_cast<std::size_t>(round));
    // Every other round the threads read the table, as the tool does.
    if (round % 2 == 1) env.push_back("TALQUIN_TEST_MAP=0");
    Running run = dir.start({"city==bonn"}, env);
    std::this_thread::sleep_for(
        std::chrono::microseconds(rng() % static_cast<unsigned long long>(span)));
    // Cut at a line end, half way.
    std::size_t cut_at = table.find("\r\n", table.size() / 2) + 2;
    ASSERT_EQ(truncate(dir.file(kInput).c_str(), static_cast<off_t>(cut_at)), 0);
    Outcome cut;
    cut.result = run.wait(20);
    cut.kept = dir.read(kKept);
    cut.rejected = dir.read(kRejected);
    cut.log = dir.read(kLog);
    if (cut.result.status == 0) continue;  // the survey saw the shorter table, or all was done
    ASSERT_EQ(cut.result.status, 2) << visible(cut.result.out.substr(0, 2000));
    ++failed;
    cut.result.out = mask_places(cut.result.out);
    EXPECT_EQ(count_of(cut.result.out, "Eingabe nach Dateiende"), 1u);
    // The log and kept file are whole only when the failure was no write.
    const std::string wrong = one_record_k(full, cut, past_end);
    EXPECT_TRUE(wrong.empty()) << "round " << round << ": " << wrong;
  }
  EXPECT_GT(failed, 0);
}

// 16 MiB of the shortest failing lines, lone CRs: every piece takes some
// ten bytes of copies for each of its bytes, beyond the room the copies may
// hold. The threads still take every piece (the one the main flow waits
// for goes on beyond the room), and the run ends in its time with the line
// reader's files. (The console, some 750 MB, goes to /dev/null.)
TEST(WayTaken, SixteenMebibytesOfLoneCrsAllFailing) {
  const std::string table = "id;city\r\n" + std::string(std::size_t{16} << 20, '\r');
  std::string files[2][3];
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "line reader" : "threads");
    Workdir dir, told;
    dir.write(kInput, table);
    std::vector<std::string> env =
        way == 0 ? kReader : threads(std::size_t{1} << 19, std::size_t{1} << 19, 6);
    env.push_back("TALQUIN_TEST_WAY=" + told.file("way"));
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    const int pid = dir.start_into({"city"}, null, RunLimits{}, -1, TALQUIN_BINARY, env);
    close(null);
    EXPECT_EQ(status_of_run(pid, 120), 0);
    if (way == 1) {
      EXPECT_EQ(told.read("way").find("line reader"), std::string::npos) << told.read("way");
      EXPECT_NE(told.read("way").find("records: threads: "), std::string::npos) << told.read("way");
    }
    files[way][0] = dir.read(kKept);
    files[way][1] = dir.read(kRejected);
    files[way][2] = mask_stamp(dir.read(kLog));
  }
  EXPECT_EQ(files[1][1].size(), std::size_t{32} << 20);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(files[0][i] == files[1][i]) << "file " << i;
}

// ---------------------------------------------------------------------------
// The table changed under the run: what a reader alone could have read.

// A run held in its header scan: TALQUIN.TIT is a named pipe that the run
// opens after it has read the header line; `between` runs then, before the
// record pass begins.
// With `file_size`, the run's files may not grow beyond it (RLIMIT_FSIZE).
Outcome run_held_between_passes(const std::string& table, const std::vector<std::string>& env,
                                const std::function<void(const Workdir&)>& between,
                                long long file_size = -1) {
  Workdir dir;
  dir.write(kInput, table);
  EXPECT_EQ(mkfifo(dir.file(kHeader).c_str(), 0644), 0);
  // The run takes the limit with it from the test, which sets it back at
  // once (and writes nothing meanwhile).
  struct rlimit before;
  getrlimit(RLIMIT_FSIZE, &before);
  if (file_size >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(file_size), before.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  Running run = dir.start({"city==bonn"}, env);
  setrlimit(RLIMIT_FSIZE, &before);
  // The run waits in its opening of the named pipe for a reader.
  EXPECT_TRUE(sleeps_in(run.pid(), {SYS_openat, SYS_open}));
  between(dir);
  const int header = open(dir.file(kHeader).c_str(), O_RDONLY);
  Outcome o;
  char sink[4096];
  while (header >= 0 && read(header, sink, sizeof sink) > 0) {
  }
  o.result = run.wait(30);
  if (header >= 0) close(header);
  unlink(dir.file(kHeader).c_str());
  o.kept = dir.read(kKept);
  o.rejected = dir.read(kRejected);
  o.log = mask_stamp(dir.read(kLog));
  return o;
}

// An edit of the same size between the two passes that joins two records:
// the header scan's block holds the first records already, and a reader
// alone reads those as they were, the rest as they are. The threads read the
// whole table anew and gave 62 where the line reader ended normally (the
// join inside the block), or the other way round.
TEST(TableChanged, SameSizeEditBetweenThePasses) {
  std::mt19937_64 rng(73);
  const std::string table = cr_lf_table(12000, 3, rng);
  for (std::size_t at : {std::size_t{2000}, std::size_t{60000}, table.size() - 5000}) {
    SCOPED_TRACE("the joined records at " + std::to_string(at));
    auto join_two = [at](const Workdir& dir) {
      std::string edited = dir.read(kInput);
      const std::size_t line_end = edited.find("\r\n", at);
      edited.replace(line_end, 2, "xx");
      std::FILE* file = std::fopen(dir.file(kInput).c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(edited.data(), 1, edited.size(), file), edited.size());
      std::fclose(file);
    };
    const Outcome reader = run_held_between_passes(table, kReader, join_two);
    for (std::size_t piece : {97u, 4096u}) {
      const Outcome fast = run_held_between_passes(table, threads(8192, piece), join_two);
      const std::string wrong = differences(reader, fast);
      EXPECT_TRUE(wrong.empty()) << "piece " << piece << "\n" << wrong.substr(0, 2000);
    }
  }
}

// A table that grows while the survey's threads read it, appended to or
// emptied and written back larger (as cp does): a reader alone reads on to
// the end of the table as it stands when it gets there, so the lines there
// before the survey ends are counted. The threads read up to the size the
// table had when they began, and only looked at the size again when the
// last line had no line end.
TEST(TableChanged, GrownWhileTheSurveyReads) {
  std::mt19937_64 rng(12);
  const std::string table = cr_lf_table(300, 3, rng);
  const std::string more = "301;x;Ulm\r\n302;y;Bonn\r\n";
  for (bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "emptied and written back larger" : "appended to");
    Workdir dir;
    dir.write(kInput, table);
    // Each stretch takes 50 ms at least: the last one is read long after
    // the table has grown.
    std::vector<std::string> env = threads(500, 500, 2);
    env.push_back("TALQUIN_TEST_DELAY=50000");
    Running run = dir.start({"city==bonn"}, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::FILE* file = std::fopen(dir.file(kInput).c_str(), rewritten ? "wb" : "ab");
    ASSERT_NE(file, nullptr);
    const std::string bytes = rewritten ? table + more : more;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    const ToolResult result = run.wait(60);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("A sum of 303 lines."), std::string::npos) << visible(result.out);
    EXPECT_NE(result.out.find("Read: 302 lines."), std::string::npos);
    const std::string rejected = dir.read(kRejected);
    ASSERT_GE(rejected.size(), 11u);
    EXPECT_EQ(rejected.substr(rejected.size() - 11), "301;x;Ulm\r\n");
  }
}

// Bytes appended to a table whose last line has no line end, after the
// threads have read the last stretch: a reader alone reads the last line to
// the end of the table as it stands when it gets there, so the line is
// longer (the record pass's own reading of it comes after the bytes came).
TEST(TableChanged, AppendedToAnUnendedLastLine) {
  std::mt19937_64 rng(14);
  const std::string table = cr_lf_table(300, 3, rng) + "301;x;Bo";
  // The run waits between its passes; the bytes come then.
  std::vector<std::string> env = threads(500, 500, 2);
  const Outcome o = run_held_between_passes(table, env, [](const Workdir& held) {
    std::FILE* file = std::fopen(held.file(kInput).c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fputs("nn\r\n", file);
    std::fclose(file);
  });
  EXPECT_EQ(o.result.status, 0);
  EXPECT_NE(o.result.out.find("A sum of 302 lines."), std::string::npos) << visible(o.result.out);
  ASSERT_GE(o.kept.size(), 12u);
  EXPECT_EQ(o.kept.substr(o.kept.size() - 12), "301;x;Bonn\r\n");
}

// A table rewritten in place while the record pass's threads read it
// (emptied and written back, as cp does), every passing city now a failing
// one of the same length: a reader alone reads the old records up to some
// record k and the new ones after it, or meets the emptied table (62). The
// threads read stretches out of their order, so a stretch read after the
// rewrite could stand before one read before it: a failing record before a
// passing one. They look at the table after each read now and leave it to
// the line reader from the first stretch read after a change.
TEST(TableChanged, RewrittenInPlaceWhileTheThreadsRead) {
  std::string table = kHeaderLine, rewritten = kHeaderLine;
  for (int i = 1; i <= 40000; ++i) {
    table += std::to_string(i) + ";name;Bonn\r\n";
    rewritten += std::to_string(i) + ";name;Bomb\r\n";
  }
  rewritten += "40001;more;Bonn\r\n";  // and a little larger
  std::mt19937_64 rng(5);
  int rewritten_seen = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> env = threads(65536, 1024, 12);
    env.push_back("TALQUIN_TEST_DELAY=200");
    // Every other round the threads read the table, as the tool does.
    if (round % 2 == 1) env.push_back("TALQUIN_TEST_MAP=0");
    std::thread rewrite;
    const Outcome o = run_held_between_passes(table, env, [&](const Workdir& dir) {
      // An hour old: the rewrite changes its times, whatever the clock's grain.
      struct timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimes(dir.file(kInput).c_str(), old), 0);
      // A moment into the record pass, which begins when the test lets the
      // run go on.
      const auto after = std::chrono::microseconds(rng() % 40000);
      // The run's directory may be gone when the thread wakes (the run was
      // over first): the thread has its own copy of the name.
      rewrite = std::thread([table_name = dir.file(kInput), &rewritten, after] {
        std::this_thread::sleep_for(after);
        const int handle = open(table_name.c_str(), O_WRONLY | O_TRUNC);
        if (handle < 0) return;
        for (std::size_t at = 0; at < rewritten.size(); at += 65536) {
          const std::size_t n = std::min<std::size_t>(65536, rewritten.size() - at);
          if (write(handle, rewritten.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        close(handle);
      });
    });
    rewrite.join();
    ASSERT_TRUE(o.result.status == 0 || o.result.status == 2)
        << visible(o.result.out.substr(0, 500));
    // The passing records must all come first.
    ASSERT_EQ(o.kept.compare(0, kHeaderLine.size(), kHeaderLine), 0);
    const std::size_t passing = count_of(o.kept, "\r\n") - 1;
    const std::size_t failing = count_of(o.rejected, "\r\n");
    EXPECT_TRUE(table.compare(0, o.kept.size(), o.kept) == 0)
        << "the kept records are not the first";
    if (failing == 0) continue;
    ++rewritten_seen;
    EXPECT_EQ(std::stoul(o.rejected), passing + 1) << "a failing record before a passing one";
  }
  EXPECT_GT(rewritten_seen, 0);
}

}  // namespace
