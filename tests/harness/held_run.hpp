// The fixture of the end-to-end tests that hold a run where the fault must
// come: the table as a named pipe the test fills pass by pass, what the
// running tool has open and which system call it sleeps in, links to
// devices that are taken away before the scratch directory is cleaned up,
// and the lines every run of the rule city==bonn prints.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "harness/tool_run.hpp"

// The start of every run of city==bonn, up to the opening of the table.
inline const std::string kCityRuleLines = kBanner +
                                          "Checking column 'city==bonn'.\r\n"
                                          "Column: city\r\n"
                                          "Value: bonn\r\n";
inline const std::string kHeaderLine = "id;Name;city\r\n";
inline const std::string kSearch = "Searching for column \"city\".\r\n\r\n";
inline const std::string kInterrupted = "*Unterbrochen*";

inline std::string failing_line(long record) {
  return "Line " + std::to_string(record) + " doesn't contains the correct value \"city\"\r\n";
}

// ---------------------------------------------------------------------------
// Links.

inline void make_link(const Workdir& dir, const char* name, const char* target) {
  ASSERT_EQ(symlink(target, dir.file(name).c_str()), 0) << name;
}
inline void link_to_full(const Workdir& dir, const char* name) {
  make_link(dir, name, "/dev/full");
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
  LinkGuard(const LinkGuard&) = delete;
  LinkGuard& operator=(const LinkGuard&) = delete;

 private:
  const Workdir& dir_;
};

// ---------------------------------------------------------------------------
// The running tool, seen from /proc (standard output is buffered by the
// tool, so what it prints says little about how far it is).

// Whether the process has `path` open.
inline bool holds_open(int pid, const std::string& path) {
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (std::filesystem::read_symlink(entry.path(), link_ec).string() == path) return true;
  }
  return false;
}

// The system call the process sleeps in, or -1 when it runs (or is gone).
inline long sleeping_call(int pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat_file, line);
  std::size_t after_name = line.rfind(')');
  if (after_name == std::string::npos || line.compare(after_name, 4, ") S ") != 0) return -1;
  std::ifstream syscall_file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(syscall_file >> number)) return -1;
  return number;
}

// Sleeps in one of `calls`, twice a moment apart (a call just woken still
// shows for a moment).
inline bool sleeps_in(int pid, std::initializer_list<long> calls) {
  auto in_one = [&] {
    long now = sleeping_call(pid);
    for (long call : calls) {
      if (now == call) return true;
    }
    return false;
  };
  return wait_until([&] {
    if (!in_one()) return false;
    usleep(30000);
    return in_one();
  });
}

// ---------------------------------------------------------------------------
// TALQUIN.INP as a named pipe: the tool reads what the test has written and
// then waits, so the test knows exactly which lines the tool has seen.

class TablePipe {
 public:
  explicit TablePipe(const Workdir& dir) : path_(dir.file(kInput)) {
    std::signal(SIGPIPE, SIG_IGN);  // a run that has ended must not end the test
    if (mkfifo(path_.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo";
    std::error_code ec;
    real_path_ = std::filesystem::canonical(path_, ec).string();  // as /proc shows it
  }
  ~TablePipe() { close(); }
  TablePipe(const TablePipe&) = delete;
  TablePipe& operator=(const TablePipe&) = delete;

  // Opens the writing end as soon as the run has begun to open the table.
  bool open() {
    bool opened = wait_until([&] {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      return fd_ >= 0;
    });
    return opened && fcntl(fd_, F_SETFL, 0) == 0;
  }
  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // One whole pass: the run reads `bytes`, meets the end and lets the table
  // go, so that it opens it anew for its next pass.
  bool pass(const Running& run, const std::string& bytes) {
    if (!open() || !write(bytes)) return false;
    // The run's descriptor may appear a moment after the opening.
    bool seen = wait_until([&] { return holds_open(run.pid(), real_path_); });
    close();
    return seen && wait_until([&] { return !holds_open(run.pid(), real_path_); });
  }

  // True once the run has taken every byte written and waits for more: it
  // has then handled every complete line before.
  bool drained(const Running& run) {
    auto emptied = [&] {
      int waiting = -1;
      return ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0;
    };
    return wait_until(emptied) && sleeps_in(run.pid(), {SYS_read, SYS_ppoll}) && emptied();
  }

 private:
  std::string path_, real_path_;
  int fd_ = -1;
};

// ---------------------------------------------------------------------------

// The report place of the opening of the check log, the first result file:
// that of a run on `table` whose check log is a directory.
inline std::string place_of_the_log_opening(const std::string& table) {
  Workdir dir;
  dir.write(kInput, table);
  mkdir(dir.file(kLog).c_str(), 0755);
  const std::string out = dir.run({"city==bonn"}).out;
  const std::string mark = " an Adresse ";
  const std::size_t at = out.rfind(mark);
  return at == std::string::npos ? std::string() : out.substr(at + mark.size(), 9);
}
