// The whole tool, run in a child of the test, with the file layer's open,
// write and close calls replaced by stand-ins: a close that fails, writes
// cut short or interrupted, openings refused or interrupted, and a second
// run of the built binary started at every closing of a result file. The
// console output and every result file are compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "expected/two_record_run.hpp"
#include "harness/held_run.hpp"
#include "harness/tool_run.hpp"
#include "platform/files.hpp"
#include "startup/startup.hpp"

using talquin::FileCalls;
using talquin::system_file_calls;

namespace {

const std::string kStart = kCityRuleLines + kSurvey;
const std::map<std::string, std::string> kFullFiles = {
    {kLog, kFullLog}, {kKept, kFullKept}, {kRejected, kFullRejected}, {kHeader, kHeaderLine}};

const std::string kDeviceFault = masked_report("Ger\x84te-E/A-Fehler");
const std::string kDiskFull = masked_report("Diskette/Festplatte voll");
const std::string kTooMany = masked_report("Zu viele Dateien");
const std::string kNoAccess = masked_report("Pfad-/Datei-Zugriffsfehler");
const std::string kHeld = masked_report("Zugriff nicht gestattet");

// The name in the current directory that a descriptor stands for.
std::string name_of(int handle) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle), ec);
  return ec ? std::string() : target.filename().string();
}

// A run's end, with what it wrote to standard error (the hints).
struct CallsResult : ToolResult {
  std::string err;
};

// Runs the whole tool with `calls` as the file layer's calls, in a child
// of the test that works in `dir` as the binary would: no controlling
// terminal, standard input from /dev/null, standard output and standard
// error to files of their own.
CallsResult run_with_calls(const Workdir& dir, const FileCalls& calls,
                           const char* rule = "city==bonn",
                           const talquin::PassOptions& passes = talquin::PassOptions{}) {
  const std::string out_path = dir.file(".stdout-calls");
  const std::string err_path = dir.file(".stdout-calls-err");
  CallsResult result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    setsid();
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in);
    close(out);
    close(err);
    unsetenv("NO87");
    talquin::RunOptions options;
    options.file_calls = &calls;
    options.passes = passes;
    char* argv[] = {const_cast<char*>("talquin"), const_cast<char*>(rule), nullptr};
    talquin::start_up(2, argv, options);
  }
  int wstatus = 0;
  if (!wait_until([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; }, 30)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;  // status -1
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = dir.read(".stdout-calls");
  result.err = dir.read(".stdout-calls-err");
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

void expect_files(const Workdir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, contents] : files) {
    EXPECT_EQ(mask_stamp(dir.read(name)), contents) << name;
  }
}

bool is_result_name(const std::string& name) {
  return name == kLog || name == kKept || name == kRejected || name == kHeader;
}

// ---------------------------------------------------------------------------
// Closing

// The names whose closing fails with EIO; the descriptor is gone all the
// same, as the system leaves it.
std::vector<std::string> failing_closes;

int close_failing(int handle) {
  const std::string name = name_of(handle);
  int answer = system_file_calls.close(handle);
  for (const auto& failing : failing_closes) {
    if (name == failing) {
      errno = EIO;
      return -1;
    }
  }
  return answer;
}

// A result file whose closing fails (an NFS server, a disk that reports a
// write error late) is reported (57); the files closed after it get all
// their bytes. The header file is closed during the header scan, the
// others at the end (the last opened first); two failures give two
// reports, and a hint line for each that names its file.
TEST(FileCalls, CloseFailsWithAnInputOutputError) {
  auto eio = [](const std::string& name) { return "talquin: " + name + ": Input/output error\n"; };
  struct Case {
    std::vector<std::string> failing;
    std::string out;
    std::map<std::string, std::string> files;
    std::string err;
  } cases[] = {
      {{kHeader},
       kStart + kDeviceFault,
       {{kLog, ""}, {kKept, kHeaderLine}, {kRejected, ""}, {kHeader, kHeaderLine}},
       eio(kHeader)},
      {{kRejected}, kWholeRun + kDeviceFault, kFullFiles, eio(kRejected)},
      {{kKept}, kWholeRun + kDeviceFault, kFullFiles, eio(kKept)},
      {{kLog}, kWholeRun + kDeviceFault, kFullFiles, eio(kLog)},
      {{kLog, kRejected},
       kWholeRun + kDeviceFault + kDeviceFault,
       kFullFiles,
       eio(kRejected) + eio(kLog)},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& name : c.failing) label += name + " ";
    SCOPED_TRACE(label);
    Workdir dir;
    dir.write(kInput, kTable);
    failing_closes = c.failing;

    CallsResult result = run_with_calls(dir, {system_file_calls.open, system_file_calls.write,
                                              close_failing, system_file_calls.write_at});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), c.out) << visible(result.out);
    expect_files(dir, c.files);
    EXPECT_EQ(result.err, c.err);
  }
}

// EINTR from close(2) on Linux: the descriptor is closed, nothing to report.
int close_interrupted(int handle) {
  const bool result_file = is_result_name(name_of(handle));
  int answer = system_file_calls.close(handle);
  if (result_file) {
    errno = EINTR;
    return -1;
  }
  return answer;
}

TEST(FileCalls, CloseInterruptedIsAClose) {
  Workdir dir;
  dir.write(kInput, kTable);

  ToolResult result = run_with_calls(dir, {system_file_calls.open, system_file_calls.write,
                                           close_interrupted, system_file_calls.write_at});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kWholeRun) << visible(result.out);
  expect_files(dir, kFullFiles);
}

// ---------------------------------------------------------------------------
// Writing

// Every write of a result file takes at most three bytes, and every other
// call is interrupted before it writes any.
// The threads that write the result files call the stand-ins at once.
std::atomic<int> piecemeal_calls{0};

ssize_t write_piecemeal(int handle, const void* bytes, std::size_t length) {
  if (++piecemeal_calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return system_file_calls.write(handle, bytes, length < 3 ? length : 3);
}

// The same for the writes at an offset of the threads that write the files.
ssize_t write_piecemeal_at(int handle, const struct iovec* pieces, int count, off_t offset) {
  if (++piecemeal_calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  struct iovec first = count > 0 ? pieces[0] : iovec{nullptr, 0};
  if (first.iov_len > 3) first.iov_len = 3;
  return system_file_calls.write_at(handle, &first, 1, offset);
}

// Writes cut short and interrupted in the middle of a block: the rest is
// written, every file is whole.
TEST(FileCalls, ShortAndInterruptedWritesAreCompleted) {
  std::string table = kHeaderLine, kept = kHeaderLine, rejected;
  for (int i = 1; i <= 300; ++i) {
    const std::string record = std::to_string(i) + (i % 4 ? ";Anna;Bonn\r\n" : ";Bob;Ulm\r\n");
    table += record;
    (i % 4 ? kept : rejected) += record;
  }
  // One table in a stretch, and in many on threads that write at offsets.
  talquin::PassOptions many;
  many.threads = 4;
  many.survey_stretch = 301;
  many.record_stretch = 257;
  for (const talquin::PassOptions& passes : {talquin::PassOptions{}, many}) {
    SCOPED_TRACE(passes.threads);
    Workdir dir;
    dir.write(kInput, table);

    ToolResult result = run_with_calls(
        dir, {system_file_calls.open, write_piecemeal, system_file_calls.close, write_piecemeal_at},
        "city==bonn", passes);

    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.find("Read: 300 lines.\r\nNot found: 75 lines.\r\n") !=
                std::string::npos)
        << visible(result.out);
    EXPECT_EQ(dir.read(kKept), kept);
    EXPECT_EQ(dir.read(kRejected), rejected);
    EXPECT_EQ(dir.read(kHeader), kHeaderLine);
  }
}

// The rejected file's disk has room for `room` bytes of it, which go in
// short pieces; then the system answers `full_answer` (-1 with ENOSPC, or 0).
std::size_t room = 0;
ssize_t full_answer = -1;

// How much of a write of `length` bytes at `offset` the disk takes.
std::size_t fits(off_t offset, std::size_t length) {
  std::size_t left =
      static_cast<std::size_t>(offset) < room ? room - static_cast<std::size_t>(offset) : 0;
  std::size_t piece = length < 5 ? length : 5;
  return piece < left ? piece : left;
}

ssize_t write_until_full(int handle, const void* bytes, std::size_t length) {
  if (name_of(handle) != kRejected) return system_file_calls.write(handle, bytes, length);
  std::size_t piece = fits(lseek(handle, 0, SEEK_CUR), length);
  if (piece == 0) {
    errno = ENOSPC;
    return full_answer;
  }
  return system_file_calls.write(handle, bytes, piece);
}

ssize_t write_until_full_at(int handle, const struct iovec* pieces, int count, off_t offset) {
  if (name_of(handle) != kRejected)
    return system_file_calls.write_at(handle, pieces, count, offset);
  struct iovec first = count > 0 ? pieces[0] : iovec{nullptr, 0};
  first.iov_len = fits(offset, first.iov_len);
  if (first.iov_len == 0) {
    errno = ENOSPC;
    return full_answer;
  }
  return system_file_calls.write_at(handle, &first, 1, offset);
}

// A disk that fills in the middle of a write: 61, and the file holds
// exactly the bytes that fitted; the other files are whole.
TEST(FileCalls, WriteCutShortByAFullDisk) {
  for (ssize_t answer : {ssize_t{-1}, ssize_t{0}}) {
    SCOPED_TRACE(answer == 0 ? "write answers 0" : "write answers ENOSPC");
    Workdir dir;
    dir.write(kInput, kTable);
    room = 7;
    full_answer = answer;

    CallsResult result = run_with_calls(dir, {system_file_calls.open, write_until_full,
                                              system_file_calls.close, write_until_full_at});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), kWholeRun + kDiskFull) << visible(result.out);
    // A write of no byte at all is a full disk too.
    EXPECT_EQ(result.err, "talquin: TALQUIN.OUX: No space left on device\n");
    expect_files(dir, {{kLog, kFullLog},
                       {kKept, kFullKept},
                       {kRejected, kFullRejected.substr(0, 7)},
                       {kHeader, kHeaderLine}});
  }
}

// ---------------------------------------------------------------------------
// One disk for all result files

// The result files share a disk with room for `disk_room` bytes of them:
// a write that would make them larger takes what fits and then answers
// ENOSPC, and a file cut shorter gives its room back (the sizes are the
// files' own, looked at under a lock, so the threads' writes count in
// turn).
std::uint64_t disk_room = 0;
std::mutex disk_lock;

std::uint64_t result_bytes() {
  std::uint64_t bytes = 0;
  for (const char* name : {kLog, kKept, kRejected, kHeader}) {
    struct stat st;
    if (stat(name, &st) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return bytes;
}

// How many of `length` bytes at `offset` fit on the disk.
std::size_t fitting(int handle, std::uint64_t offset, std::size_t length) {
  struct stat st;
  if (fstat(handle, &st) != 0) return length;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t used = result_bytes();
  const std::uint64_t free = disk_room > used ? disk_room - used : 0;
  const std::uint64_t end = offset + length;
  if (end <= size + free) return length;
  return size + free > offset ? static_cast<std::size_t>(size + free - offset) : 0;
}

ssize_t write_on_shared_disk(int handle, const void* bytes, std::size_t length) {
  if (!is_result_name(name_of(handle))) return system_file_calls.write(handle, bytes, length);
  std::lock_guard<std::mutex> hold(disk_lock);
  const std::size_t piece =
      fitting(handle, static_cast<std::uint64_t>(lseek(handle, 0, SEEK_CUR)), length);
  if (piece == 0) {
    errno = ENOSPC;
    return -1;
  }
  return system_file_calls.write(handle, bytes, piece);
}

ssize_t write_on_shared_disk_at(int handle, const struct iovec* pieces, int count, off_t offset) {
  if (!is_result_name(name_of(handle)))
    return system_file_calls.write_at(handle, pieces, count, offset);
  std::lock_guard<std::mutex> hold(disk_lock);
  std::size_t length = 0;
  for (int i = 0; i < count; ++i) length += pieces[i].iov_len;
  std::size_t left = fitting(handle, static_cast<std::uint64_t>(offset), length);
  if (left == 0) {
    errno = ENOSPC;
    return -1;
  }
  std::vector<struct iovec> fitted;
  for (int i = 0; i < count && left > 0; ++i) {
    struct iovec piece = pieces[i];
    if (piece.iov_len > left) piece.iov_len = left;
    left -= piece.iov_len;
    fitted.push_back(piece);
  }
  return system_file_calls.write_at(handle, fitted.data(), static_cast<int>(fitted.size()), offset);
}

// The way each pass took, in the run's directory (the run is a child).
void tell_way(const char* pass, const char* way) {
  const std::string line = std::string(pass) + ": " + way + "\n";
  int file = open(".way", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (file < 0) return;
  if (write(file, line.data(), line.size()) < 0) {
  }
  close(file);
}

// A disk that the log, the kept and the rejected file share fills up in the
// record pass: the threads give what one writer gives at every level of
// fill, the same reports at the same places, the same bytes in every file,
// the same hints, also over old result files that are larger or smaller
// than the new ones. (The threads' writes beyond the last record whose
// console line was out took room that one writer never took: the files
// are cut back to what one writer holds before it goes on.)
TEST(SharedDisk, FillsAsForOneWriterAtEveryLevel) {
  std::mt19937_64 rng(2201);
  std::string table = kHeaderLine;
  for (int i = 1; i <= 12000; ++i) {
    table += std::to_string(i) + ";" + std::string(rng() % 40, 'n') +
             (rng() % 2 ? ";Bonn\r\n" : ";Ulm\r\n");
  }
  talquin::PassOptions one;
  one.threads = 1;
  talquin::PassOptions many;
  many.threads = 6;
  many.survey_stretch = 8191;
  many.record_stretch = 4093;
  many.tell = tell_way;
  const FileCalls calls = {system_file_calls.open, write_on_shared_disk, system_file_calls.close,
                           write_on_shared_disk_at};
  // Old files smaller and larger than the new ones (about 170 KB each).
  const std::string old_files[] = {"", "old run\r\n", std::string(90000, 'o'),
                                   std::string(300000, 'o')};
  int full = 0, lanes_failed = 0;
  for (const std::string& old : old_files) {
    for (std::uint64_t room = 100; room < 700000; room = room * 9 / 8 + 997) {
      SCOPED_TRACE("room " + std::to_string(room) + ", old files of " + std::to_string(old.size()) +
                   " bytes");
      CallsResult results[2];
      std::map<std::string, std::string> files[2];
      for (int way = 0; way < 2; ++way) {
        Workdir dir;
        dir.write(kInput, table);
        if (!old.empty()) {
          for (const char* name : {kLog, kKept, kRejected}) dir.write(name, old);
        }
        disk_room = room + (old.empty() ? 0 : 3 * old.size());
        results[way] = run_with_calls(dir, calls, "city==bonn", way == 0 ? one : many);
        if (way == 1 &&
            dir.read(".way").find("records: line reader from offset") != std::string::npos &&
            dir.read(".way").find("a write failed") != std::string::npos) {
          ++lanes_failed;
        }
        for (const char* name : {kLog, kKept, kRejected, kHeader}) {
          files[way][name] = mask_stamp(dir.read(name));
        }
      }
      if (results[0].status == 2) ++full;
      EXPECT_EQ(results[1].status, results[0].status);
      EXPECT_EQ(results[1].out, results[0].out) << visible(results[1].out.substr(0, 2000));
      EXPECT_EQ(results[1].err, results[0].err);
      for (const auto& [name, bytes] : files[0]) {
        EXPECT_TRUE(files[1][name] == bytes) << name << ": " << files[1][name].size() << " bytes, "
                                             << bytes.size() << " on one thread";
      }
    }
  }
  EXPECT_GT(full, 60);
  EXPECT_GT(lanes_failed, 40);
}

// The threads stop where the kept file holds exactly one whole block (64
// KiB): one writer still holds that block, unflushed, until the next byte
// comes, so its bytes take no room on the disk yet. Here no kept line comes
// again, and at the closing the log fits on the disk only because the kept
// block is still waiting; the kept file's flush is the one that fails.
TEST(SharedDisk, AKeptBlockThatIsJustFullStillWaits) {
  const std::string kept = std::string(172, 'k') + ";x;Bonn\r\n";  // 179 bytes and CR LF
  const std::string failing = std::string(173, 'f') + ";x;Ulm\r\n";
  ASSERT_EQ(kept.size(), 181u);
  ASSERT_EQ(failing.size(), 181u);
  // Failing records first, past the table's first block (the line reader
  // takes what the header scan's block holds), then kept ones up to 64 KiB
  // of the kept file with its header line, then failing ones again.
  std::string table = kHeaderLine;
  for (int i = 0; i < 400; ++i) table += failing;
  for (int i = 0; i < 362; ++i) table += kept;
  const std::size_t first_failing_after = table.size();
  for (int i = 0; i < 100; ++i) table += failing;
  talquin::PassOptions one;
  one.threads = 1;
  // One lane writes the three files (three threads: one lane), stretch
  // after stretch, in this order; each stretch holds one record, so the
  // first write that does not fit is the log's line of the first failing
  // record after the kept ones.
  talquin::PassOptions many;
  many.threads = 3;
  many.record_stretch = kept.size();
  many.tell = tell_way;
  const FileCalls calls = {system_file_calls.open, write_on_shared_disk, system_file_calls.close,
                           write_on_shared_disk_at};
  CallsResult results[2];
  std::map<std::string, std::string> files[2];
  for (int way = 0; way < 2; ++way) {
    Workdir dir;
    dir.write(kInput, table);
    // The header file, the log's and the rejected file's lines of the 400
    // failing records, the kept block, and a little more.
    disk_room = 14 + 33 + 400 * (183 + 181) + 65536 + 50;
    results[way] = run_with_calls(dir, calls, "city==bonn", way == 0 ? one : many);
    for (const char* name : {kLog, kKept, kRejected, kHeader}) {
      files[way][name] = mask_stamp(dir.read(name));
    }
    if (way == 1) {
      // The first failing record's line begins after the CR LF whose LF is
      // still to be dropped.
      const std::string failed = "records: line reader from offset " +
                                 std::to_string(first_failing_after - 1) + ": a write failed";
      EXPECT_NE(dir.read(".way").find(failed), std::string::npos) << dir.read(".way");
    }
  }
  EXPECT_EQ(results[0].status, 2);
  EXPECT_NE(results[0].err.find("talquin: TALQUIN.OUT: No space left on device\n"),
            std::string::npos)
      << results[0].err;
  EXPECT_EQ(results[1].status, results[0].status);
  EXPECT_EQ(results[1].out, results[0].out) << visible(results[1].out.substr(0, 2000));
  EXPECT_EQ(results[1].err, results[0].err);
  for (const auto& [name, bytes] : files[0]) {
    EXPECT_TRUE(files[1][name] == bytes)
        << name << ": " << files[1][name].size() << " bytes, " << bytes.size() << " on one thread";
  }
}

// ---------------------------------------------------------------------------
// A lane's write fails, and then the table changes

// The rejected file may hold `rejected_room` bytes (a file size limit); the
// write that goes beyond it cuts the table short at `cut_table_at` first and
// takes its time before it fails, so that the threads read on, and meet
// the change, before the failure is known.
std::uint64_t rejected_room = 0;
off_t cut_table_at = 0;
std::atomic<bool> table_cut{false};

ssize_t write_at_then_cut(int handle, const struct iovec* pieces, int count, off_t offset) {
  if (name_of(handle) != kRejected)
    return system_file_calls.write_at(handle, pieces, count, offset);
  std::size_t length = 0;
  for (int i = 0; i < count; ++i) length += pieces[i].iov_len;
  if (static_cast<std::uint64_t>(offset) + length <= rejected_room) {
    return system_file_calls.write_at(handle, pieces, count, offset);
  }
  if (!table_cut.exchange(true)) {
    truncate(kInput, cut_table_at);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  errno = EFBIG;
  return -1;
}

ssize_t write_then_cut(int handle, const void* bytes, std::size_t length) {
  if (name_of(handle) != kRejected) return system_file_calls.write(handle, bytes, length);
  const off_t offset = lseek(handle, 0, SEEK_CUR);
  if (static_cast<std::uint64_t>(offset) + length <= rejected_room) {
    return system_file_calls.write(handle, bytes, length);
  }
  if (!table_cut.exchange(true)) truncate(kInput, cut_table_at);
  errno = EFBIG;
  return -1;
}

// A lane's write fails, and the table is cut short at a later stretch
// before the failure is known: the threads read on after the change and
// leave the table to the line reader there, which then goes on from the
// stretch whose write failed, not from the one that met the change; the
// report is where one writer alone meets the limit.
TEST(LaneFailure, ThenTheTableChangesAtALaterStretch) {
  std::string table = kHeaderLine;
  for (int i = 1; i <= 30000; ++i) {
    table += std::to_string(i) + (i % 2 ? ";name;Ulm\r\n" : ";name;Bonn\r\n");
  }
  talquin::PassOptions one;
  one.threads = 1;
  talquin::PassOptions many;
  many.threads = 6;
  many.record_stretch = 1024;
  many.stretch_delay_us = 500;
  many.tell = tell_way;
  const FileCalls calls = {system_file_calls.open, write_then_cut, system_file_calls.close,
                           write_at_then_cut};
  CallsResult results[2];
  std::map<std::string, std::string> files[2];
  std::string way;
  for (int run = 0; run < 2; ++run) {
    Workdir dir;
    dir.write(kInput, table);
    // The rejected file's second block does not fit; one writer fails at
    // its flush, long before the table's new end.
    rejected_room = 100000;
    cut_table_at = static_cast<off_t>(table.size() * 3 / 4);
    table_cut = false;
    results[run] = run_with_calls(dir, calls, "city==bonn", run == 0 ? one : many);
    for (const char* name : {kLog, kKept, kRejected, kHeader}) {
      files[run][name] = mask_stamp(dir.read(name));
    }
    if (run == 1) way = dir.read(".way");
  }
  EXPECT_EQ(results[0].status, 2);
  EXPECT_NE(way.find("a write failed"), std::string::npos) << way;
  EXPECT_EQ(results[1].status, results[0].status);
  EXPECT_EQ(results[1].out, results[0].out) << visible(results[1].out.substr(0, 1000));
  EXPECT_EQ(results[1].err, results[0].err);
  for (const auto& [name, bytes] : files[0]) {
    EXPECT_TRUE(files[1][name] == bytes)
        << name << ": " << files[1][name].size() << " bytes, " << bytes.size() << " on one thread";
  }
}

// ---------------------------------------------------------------------------
// Opening

// The opening of `refused_name` for writing answers -1 with `refused_error`
// (only the creation, when `refused_creation`).
std::string refused_name;
int refused_error = 0;
bool refused_creation = false;

int open_refused(const char* name, int flags, mode_t mode) {
  if (refused_name == name && (flags & O_ACCMODE) == O_WRONLY &&
      (!refused_creation || (flags & O_CREAT))) {
    errno = refused_error;
    return -1;
  }
  return system_file_calls.open(name, flags, mode);
}

// The system's reasons for refusing an opening, each as its report: the
// files opened before it are emptied at the closing, as after any failure.
TEST(FileCalls, OpeningRefused) {
  struct Case {
    const char* label;
    int error_number;
    bool creation;
    std::string report;
  } cases[] = {
      {"too many open files", EMFILE, false, kTooMany},
      {"no room for a directory entry", ENOSPC, true, kTooMany},
      {"the quota", EDQUOT, true, kTooMany},
      {"permission", EACCES, false, kNoAccess},
      {"read-only file system", EROFS, false, kHeld},
      {"busy", ETXTBSY, false, kHeld},
      {"input or output error", EIO, false, kDeviceFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write(kInput, kTable);
    dir.write(kRejected, "old\r\n");
    if (c.creation) unlink(dir.file(kRejected).c_str());
    refused_name = kRejected;
    refused_error = c.error_number;
    refused_creation = c.creation;

    CallsResult result = run_with_calls(dir, {open_refused, system_file_calls.write,
                                              system_file_calls.close, system_file_calls.write_at});

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), kStart + c.report) << visible(result.out);
    EXPECT_EQ(result.err,
              std::string("talquin: TALQUIN.OUX: ") + std::strerror(c.error_number) + "\n");
    expect_files(dir, {{kLog, ""}, {kKept, ""}});
    if (!c.creation) {
      EXPECT_EQ(dir.read(kRejected), "old\r\n");
    }
    EXPECT_FALSE(dir.exists(kHeader));
  }
}

// Every opening is interrupted once before it succeeds.
int open_interrupted_once(const char* name, int flags, mode_t mode) {
  static std::vector<std::string> interrupted;
  if (std::find(interrupted.begin(), interrupted.end(), name) == interrupted.end()) {
    interrupted.push_back(name);
    errno = EINTR;
    return -1;
  }
  return system_file_calls.open(name, flags, mode);
}

TEST(FileCalls, InterruptedOpeningIsTriedAgain) {
  Workdir dir;
  dir.write(kInput, kTable);

  ToolResult result = run_with_calls(dir, {open_interrupted_once, system_file_calls.write,
                                           system_file_calls.close, system_file_calls.write_at});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kWholeRun) << visible(result.out);
  expect_files(dir, kFullFiles);
}

// ---------------------------------------------------------------------------
// The cut at the closing

// The cut of the kept file fails with EIO (a disk that fails its writes,
// say).
int truncate_refusing_kept(int handle, off_t length) {
  if (name_of(handle) == kKept) {
    errno = EIO;
    return -1;
  }
  return system_file_calls.truncate(handle, length);
}

// An old kept file, longer than the new one, is written over and cut to the
// new bytes when the channel lets it go; that cut is refused: the report of
// the device's fault, the hint names the file and the system's reason, and
// the file holds the new bytes and the old ones behind them. The same on one
// thread and on the threads.
TEST(FileCalls, CutAtTheClosingRefused) {
  const std::string old = "an old run's lines, more of them than the new run has\r\n";
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workdir dir;
    dir.write(kInput, kTable);
    dir.write(kKept, old);
    talquin::PassOptions passes;
    passes.threads = threads;
    passes.record_stretch = 7;
    FileCalls calls = system_file_calls;
    calls.truncate = truncate_refusing_kept;

    CallsResult result = run_with_calls(dir, calls, "city==bonn", passes);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(mask_places(result.out), kWholeRun + kDeviceFault) << visible(result.out);
    EXPECT_EQ(result.err, "talquin: TALQUIN.OUT: Input/output error\n");
    EXPECT_EQ(dir.read(kKept), kFullKept + old.substr(kFullKept.size()));
    EXPECT_EQ(dir.read(kRejected), kFullRejected);
  }
}

// The threads of the process (a sanitizer's own among them), counted at the
// run's first opening, before any pass, and where the log closes at the
// run's end (the test's child has no terminal, so no keyboard watcher).
std::size_t thread_count() {
  std::size_t tasks = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    ++tasks;
  }
  return tasks;
}
std::size_t threads_at_start = 0;
void note_threads(const char* when, std::size_t tasks) {
  const std::string line = std::string(when) + " " + std::to_string(tasks) + "\n";
  int file = open(".tasks", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (file >= 0 && write(file, line.data(), line.size()) < 0) {
  }
  if (file >= 0) close(file);
}
int open_counting_threads(const char* name, int flags, mode_t mode) {
  if (threads_at_start == 0) {
    // A thread started and joined first: a sanitizer's own threads, which
    // come with the process's first thread, are then counted in.
    std::thread([] {}).join();
    threads_at_start = thread_count();
  }
  return system_file_calls.open(name, flags, mode);
}
int close_counting_threads(int handle) {
  if (name_of(handle) == kLog) {
    note_threads("start", threads_at_start);
    note_threads("end", thread_count());
  }
  return system_file_calls.close(handle);
}

// The group of threads serves both passes and waits between them; the run's
// end joins it before the channels close, so no thread of a pass is left
// when a result file is let go (a group left parked to the process's end
// would still be there). Both passes took the threads.
TEST(FileCalls, NoPassThreadLeftWhenTheChannelsClose) {
  std::string table = kHeaderLine;
  for (int i = 1; i <= 3000; ++i) {
    table += std::to_string(i) + (i % 7 ? ";name;Bonn\r\n" : ";name;Ulm\r\n");
  }
  Workdir dir;
  dir.write(kInput, table);
  talquin::PassOptions passes;
  passes.threads = 4;
  passes.survey_stretch = 512;
  passes.record_stretch = 512;
  passes.tell = tell_way;
  FileCalls calls = system_file_calls;
  calls.open = open_counting_threads;
  calls.close = close_counting_threads;

  CallsResult result = run_with_calls(dir, calls, "city==bonn", passes);

  EXPECT_EQ(result.status, 0);
  const std::string way = dir.read(".way");
  EXPECT_NE(way.find("survey: threads: "), std::string::npos) << way;
  EXPECT_NE(way.find("records: threads: "), std::string::npos) << way;
  const std::string tasks = dir.read(".tasks");
  const std::size_t end = tasks.find("end ");
  ASSERT_NE(end, std::string::npos) << tasks;
  EXPECT_EQ(tasks.substr(end + 4), tasks.substr(6, end - 6)) << tasks;
}

// ---------------------------------------------------------------------------
// A second run at every closing

const std::string kSecondRunRefused = kBanner +
                                      "Checking column 'name==bob'.\r\n"
                                      "Column: name\r\n"
                                      "Value: bob\r\n" +
                                      kSurvey + kHeld;

// Before each result file of this run is closed, the built binary runs to
// its end in the same directory with another rule; its status and output
// are kept in a file for the test.
int close_after_a_second_run(int handle) {
  if (is_result_name(name_of(handle))) {
    const std::string out_path = ".stdout-second";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) _exit(121);
      dup2(in, 0);
      dup2(out, 1);
      const char* argv[] = {TALQUIN_BINARY, "name==bob", nullptr};
      const char* envp[] = {"PATH=/usr/bin:/bin", "LANG=C", "TZ=UTC", nullptr};
      execve(TALQUIN_BINARY, const_cast<char**>(argv), const_cast<char**>(envp));
      _exit(122);
    }
    int wstatus = 0;
    std::string record = "no second run";
    if (pid > 0 && wait_until([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; }, 20)) {
      std::FILE* out = std::fopen(out_path.c_str(), "rb");
      std::string bytes;
      char buffer[4096];
      for (std::size_t got; out && (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) {
        bytes.append(buffer, got);
      }
      if (out) std::fclose(out);
      record =
          "status " + std::to_string(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1) + "\n" + bytes;
    } else if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    unlink(out_path.c_str());
    record = "before closing " + name_of(handle) + ": " + record + "\x1e";
    int log = open(".stdout-second-runs", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      if (write(log, record.data(), record.size()) < 0) {
      }
      close(log);
    }
  }
  return system_file_calls.close(handle);
}

// A second run that starts at any moment of this run's closing (before the
// header file's closing in the header scan, and before each closing at the
// end) is refused at its first result file (70) and changes nothing: this
// run's files are whole.
TEST(SecondRun, RefusedAtEveryClosingOfTheFirst) {
  const std::string log_place = place_of_the_log_opening(kTable);
  ASSERT_EQ(log_place.size(), 9u);
  std::string refused = kSecondRunRefused;
  refused.replace(refused.find("ssss:oooo"), 9, log_place);
  Workdir dir;
  dir.write(kInput, kTable);
  for (const char* name : {kLog, kKept, kRejected, kHeader}) dir.write(name, "previous run\r\n");

  ToolResult result = run_with_calls(dir, {system_file_calls.open, system_file_calls.write,
                                           close_after_a_second_run, system_file_calls.write_at});

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kWholeRun) << visible(result.out);
  expect_files(dir, kFullFiles);
  const std::string records = dir.read(".stdout-second-runs");
  std::vector<std::string> runs;
  for (std::size_t from = 0, end; (end = records.find('\x1e', from)) != std::string::npos;
       from = end + 1) {
    runs.push_back(records.substr(from, end - from));
  }
  EXPECT_EQ(runs.size(), 4u) << visible(records);
  for (const auto& run : runs) {
    const std::size_t colon = run.find(": ");
    ASSERT_NE(colon, std::string::npos) << run;
    EXPECT_EQ(run.substr(colon + 2), "status 2\n" + refused) << visible(run);
  }
}

}  // namespace
