#include "platform/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace talquin {
namespace {

// ENOENT says nothing of which part is missing: look at the directory.
bool directory_missing(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) return true;
  return !S_ISDIR(st.st_mode) || st.st_nlink == 0;  // a removed current directory
}

FileReason open_failure(const std::string& name, int error_number) {
  if ((error_number == ENOENT && directory_missing(name)) || error_number == ENOTDIR) {
    return FileReason::MissingDirectory;
  }
  return reason_of(error_number);
}

}  // namespace

FileReason reason_of(int error_number) {
  switch (error_number) {
    case 0: return FileReason::None;
    case ENOENT: return FileReason::Missing;
    case ENOTDIR: return FileReason::MissingDirectory;
    case EACCES:
    case EPERM:
    case EISDIR: return FileReason::AccessRefused;
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK: return FileReason::Held;
    case EROFS: return FileReason::ReadOnlyMedium;
    case EMFILE:
    case ENFILE: return FileReason::NoHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileReason::DiskFull;
    case EIO: return FileReason::DeviceFault;
    case EINTR: return FileReason::Interrupted;
    default: return FileReason::Other;
  }
}

OpenAnswer open_for_reading(const std::string& name) {
  OpenAnswer answer;
  int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (handle < 0) {
    answer.reason = open_failure(name, errno);
    return answer;
  }
  struct stat st;
  if (::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(handle);
    answer.reason = FileReason::AccessRefused;
    return answer;
  }
  answer.handle = handle;
  answer.regular = S_ISREG(st.st_mode);
  return answer;
}

OpenAnswer open_for_writing(const std::string& name) {
  OpenAnswer answer;
  // No O_TRUNC: an existing file keeps its contents until the first flush.
  int handle = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (handle < 0 && errno == ENOENT && !directory_missing(name)) {
    handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (handle < 0) {
      int error_number = errno;
      if (error_number == ENOSPC || error_number == EDQUOT) {
        answer.reason = FileReason::NoRoom;
      } else {
        answer.reason = open_failure(name, error_number);
      }
      return answer;
    }
  }
  if (handle < 0) {
    answer.reason = open_failure(name, errno);
    return answer;
  }
  struct stat st;
  if (::fstat(handle, &st) == 0 && S_ISREG(st.st_mode)) {
    answer.regular = true;
    // A second run in the same directory must not mix its lines into ours.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(handle);
      answer.reason = FileReason::Held;
      return answer;
    }
  }
  answer.handle = handle;
  return answer;
}

FileReason wait_readable(int handle, bool (*requests_waiting)()) {
  sigset_t interrupting, before;
  sigemptyset(&interrupting);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCONT}) sigaddset(&interrupting, signal_number);
  pthread_sigmask(SIG_BLOCK, &interrupting, &before);
  FileReason reason = FileReason::None;
  if (requests_waiting()) {
    reason = FileReason::Interrupted;
  } else {
    struct pollfd watched = {handle, POLLIN, 0};
    if (::ppoll(&watched, 1, nullptr, &before) < 0) reason = reason_of(errno);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return reason;
}

IoAnswer read_some(int handle, char* buffer, std::size_t length) {
  IoAnswer answer;
  ssize_t got = ::read(handle, buffer, length);
  if (got < 0) answer.reason = reason_of(errno);
  else answer.done = static_cast<std::size_t>(got);
  return answer;
}

IoAnswer write_all(int handle, const char* bytes, std::size_t length) {
  IoAnswer answer;
  while (answer.done < length) {
    std::size_t piece = length - answer.done;
    if (piece > SSIZE_MAX) piece = SSIZE_MAX;
    ssize_t put = ::write(handle, bytes + answer.done, piece);
    if (put < 0) {
      if (errno == EINTR) continue;
      answer.reason = reason_of(errno);
      return answer;
    }
    if (put == 0) {
      answer.reason = FileReason::DiskFull;
      return answer;
    }
    answer.done += static_cast<std::size_t>(put);
  }
  return answer;
}

FileReason empty_file(int handle) {
  // An empty file is left as it is: cutting a file to length 0 makes ext4
  // (auto_da_alloc) write all of it to the disk at its closing, which costs
  // a new result file of a gigabyte a second or more for nothing.
  struct stat st;
  if (::fstat(handle, &st) == 0 && st.st_size == 0) return FileReason::None;
  while (::ftruncate(handle, 0) != 0) {
    if (errno != EINTR) return reason_of(errno);
  }
  return FileReason::None;
}

FileReason close_file(int handle) {
  // Never retried: after EINTR the descriptor is gone all the same.
  if (::close(handle) != 0 && errno != EINTR) return reason_of(errno);
  return FileReason::None;
}

bool file_offset(int handle, std::uint64_t& offset) {
  off_t at = ::lseek(handle, 0, SEEK_CUR);
  if (at < 0) return false;
  offset = static_cast<std::uint64_t>(at);
  return true;
}

void set_file_offset(int handle, std::uint64_t offset) {
  ::lseek(handle, static_cast<off_t>(offset), SEEK_SET);
}

bool file_size(int handle, std::uint64_t& size) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

IoAnswer read_at(int handle, char* buffer, std::size_t length, std::uint64_t offset) {
  IoAnswer answer;
  while (answer.done < length) {
    ssize_t got = ::pread(handle, buffer + answer.done, length - answer.done,
                          static_cast<off_t>(offset + answer.done));
    if (got < 0) {
      if (errno == EINTR) continue;
      answer.reason = reason_of(errno);
      return answer;
    }
    if (got == 0) break;
    answer.done += static_cast<std::size_t>(got);
  }
  return answer;
}

std::string current_directory() {
  std::string directory(PATH_MAX, '\0');
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  return directory;
}

}  // namespace talquin
