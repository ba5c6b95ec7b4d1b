#include "platform/files.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/break_signals.hpp"
#include "platform/retry.hpp"
#include "platform/write_all.hpp"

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

int system_open(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
int system_close(int handle) { return ::close(handle); }
ssize_t system_write_at(int handle, const struct iovec* pieces, int count, off_t offset) {
  return ::pwritev(handle, pieces, count, offset);
}

FileReason open_failure(const std::string& name, int error_number) {
  if ((error_number == ENOENT && directory_missing(name)) || error_number == ENOTDIR) {
    return FileReason::MissingDirectory;
  }
  return reason_of(error_number);
}

// The answer to a refused opening: the reason, and the system's own word.
void refuse(OpenAnswer& answer, FileReason reason, int error_number) {
  answer.reason = reason;
  answer.error = error_number;
}

}  // namespace

int system_truncate(int handle, off_t length) { return ::ftruncate(handle, length); }

const FileCalls system_file_calls = {system_open, system_write, system_close, system_write_at,
                                     system_truncate};
namespace {
// The calls every file goes through. Set at start-up, before any file is
// opened or any thread starts, and only read from then on (the record
// pass's writing threads read it too).
const FileCalls* g_file_calls = &system_file_calls;
}  // namespace

void set_file_calls(const FileCalls& calls) { g_file_calls = &calls; }

FileReason reason_of(int error_number) {
  switch (error_number) {
    case 0: return FileReason::None;
    case ENOENT:
    case ELOOP: return FileReason::Missing;  // a loop of links leads nowhere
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

namespace {

// What the system tells of an open file: its kind and which file it is.
void describe(OpenAnswer& answer, const struct stat& st) {
  answer.regular = S_ISREG(st.st_mode);
  answer.device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  answer.identity =
      FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Links followed by hand on one name at most, as the kernel allows on a path.
constexpr int most_links = 40;

// Only a link that the running user or root has made is followed. Another
// user's link in a directory that others may write to (/tmp) would aim the
// run at any file the running user may write; this is the kernel's
// protected_symlinks rule, kept also where the system has it off.
bool may_follow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// The text of the link that `handle` (opened with O_PATH) stands for.
bool link_text(int handle, std::string& text) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t got = ::readlinkat(handle, "", buffer.data(), buffer.size());
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      text = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Where a link leads: a relative text counts from the link's own directory.
std::string link_destination(const std::string& link_path, const std::string& text) {
  if (!text.empty() && text[0] == '/') return text;
  std::size_t slash = link_path.rfind('/');
  return slash == std::string::npos ? text : link_path.substr(0, slash + 1) + text;
}

// A link of /proc (/dev/stdout leads to /proc/self/fd/1) stands for an open
// file, a pipe say, that no text names: only the system can follow it.
bool is_process_link(int handle) {
  struct statfs fs;
  return ::fstatfs(handle, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

enum class NameKind { Link, ProcessLink, NotALink, Refused };

// Looks at `path` itself, without following it. A link that may be
// followed gives its destination in `path`, unless it is a link of /proc;
// any other answer leaves `path`.
NameKind look_at_name(std::string& path, OpenAnswer& answer) {
  int at = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (at < 0) {
    int error_number = errno;
    if (error_number == ENOENT) return NameKind::NotALink;  // the opening tells more
    refuse(answer, open_failure(path, error_number), error_number);
    return NameKind::Refused;
  }
  struct stat st;
  std::string text;
  int error_number = 0;
  NameKind kind = NameKind::NotALink;
  if (::fstat(at, &st) != 0) {
    error_number = errno;
    kind = NameKind::Refused;
  } else if (S_ISLNK(st.st_mode)) {
    if (!may_follow(st)) {
      // EACCES, as the kernel answers where it keeps this rule itself.
      refuse(answer, FileReason::AccessRefused, EACCES);
      answer.foreign_link = true;
      kind = NameKind::Refused;
    } else if (is_process_link(at)) {
      kind = NameKind::ProcessLink;
    } else if (!link_text(at, text)) {
      error_number = errno;
      kind = NameKind::Refused;
    } else {
      kind = NameKind::Link;
    }
  }
  ::close(at);
  if (error_number != 0) refuse(answer, reason_of(error_number), error_number);
  if (kind == NameKind::Link) path = link_destination(path, text);
  return kind;
}

}  // namespace

void take_standard_handles() {
  for (int wanted = 0; wanted <= 2; ++wanted) {
    if (::fcntl(wanted, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one wanted. Without /dev/null (a
    // bare chroot) the root directory holds the place: it takes no byte.
    int handle = ::open("/dev/null", O_RDWR);
    if (handle < 0) handle = ::open("/", O_RDONLY | O_DIRECTORY);
    if (handle >= 0 && handle != wanted) {
      ::dup2(handle, wanted);
      ::close(handle);
    }
  }
}

bool is_standard_output_file(const FileIdentity& identity) {
  for (int handle : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st;
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    OpenAnswer standard;
    describe(standard, st);
    if (standard.identity == identity) return true;
  }
  return false;
}

namespace {

// What fstat tells of a handle just opened; one it cannot look at is
// refused and closed.
bool look_at_handle(OpenAnswer& answer, int handle, struct stat& st) {
  if (::fstat(handle, &st) == 0) return true;
  const int error_number = errno;
  refuse(answer, reason_of(error_number), error_number);
  g_file_calls->close(handle);
  return false;
}

}  // namespace

OpenAnswer open_for_reading(const std::string& name) {
  OpenAnswer answer;
  int handle = g_file_calls->open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (handle < 0) {
    int error_number = errno;
    refuse(answer, open_failure(name, error_number), error_number);
    return answer;
  }
  struct stat st;
  if (!look_at_handle(answer, handle, st)) return answer;
  if (S_ISDIR(st.st_mode)) {
    g_file_calls->close(handle);
    refuse(answer, FileReason::AccessRefused, EISDIR);
    return answer;
  }
  answer.handle = handle;
  describe(answer, st);
  return answer;
}

OpenAnswer open_for_writing(const std::string& name) {
  OpenAnswer answer;
  std::string path = name;
  int links = 0;
  int handle = -1;
  for (;;) {
    // Links are followed here, one by one, each once its owner is known;
    // the file itself is then opened without following one, so that a link
    // put in its place meanwhile is looked at like the first.
    NameKind kind = look_at_name(path, answer);
    if (kind == NameKind::Refused) return answer;
    if (kind == NameKind::Link) {
      if (++links > most_links) break;
      continue;
    }
    // No O_TRUNC: an existing file keeps its contents until the first flush.
    const int follow = kind == NameKind::ProcessLink ? 0 : O_NOFOLLOW;
    handle = g_file_calls->open(path.c_str(), O_WRONLY | follow | O_CLOEXEC | O_NOCTTY, 0);
    int error_number = handle < 0 ? errno : 0;
    if (error_number == ENOENT && !directory_missing(path)) {
      handle = g_file_calls->open(path.c_str(),
                                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      error_number = handle < 0 ? errno : 0;
      if (error_number == ENOSPC || error_number == EDQUOT) {
        refuse(answer, FileReason::NoRoom, error_number);
        return answer;
      }
    }
    if (handle >= 0) break;
    if (error_number != ELOOP) {
      refuse(answer, open_failure(path, error_number), error_number);
      return answer;
    }
    // A link came in the file's place: look again.
    if (++links > most_links) break;
  }
  if (handle < 0) {
    refuse(answer, FileReason::Missing, ELOOP);  // a loop of links leads nowhere
    return answer;
  }
  struct stat st;
  if (!look_at_handle(answer, handle, st)) return answer;
  answer.handle = handle;
  describe(answer, st);
  return answer;
}

FileReason lock_file(int handle) {
  // Where the file system has no locks, the run goes on unlocked.
  if (::flock(handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return FileReason::Held;
  return FileReason::None;
}

FileReason wait_readable(int handle, bool (*requests_waiting)()) {
  BreakSignalsHeld held;
  if (requests_waiting()) return FileReason::Interrupted;
  struct pollfd watched = {handle, POLLIN, 0};
  if (::ppoll(&watched, 1, nullptr, held.waiting()) < 0) return reason_of(errno);
  return FileReason::None;
}

IoAnswer read_some(int handle, char* buffer, std::size_t length) {
  IoAnswer answer;
  ssize_t got = ::read(handle, buffer, length);
  if (got < 0) {
    answer.reason = reason_of(errno);
    answer.error = errno;
  } else {
    answer.done = static_cast<std::size_t>(got);
  }
  return answer;
}

IoAnswer write_file(int handle, const char* bytes, std::size_t length, bool may_wait) {
  WriteWay way;
  way.call = g_file_calls->write;
  way.may_wait = may_wait;
  WriteAnswer written = write_all(handle, bytes, length, way);
  IoAnswer answer;
  answer.done = written.done;
  if (written.end == WriteEnd::Failed) {
    answer.reason = reason_of(written.error);
    answer.error = written.error;
  }
  if (written.end == WriteEnd::GivenUp) answer.reason = FileReason::GivenUp;
  return answer;
}

IoAnswer cut_file(int handle, std::uint64_t length) {
  IoAnswer answer;
  if (retry_interrupted([handle, length] {
        return g_file_calls->truncate(handle, static_cast<off_t>(length));
      }) != 0) {
    answer.reason = reason_of(errno);
    answer.error = errno;
  }
  return answer;
}

IoAnswer write_pieces_at(int handle, const struct iovec* pieces, std::size_t count,
                         std::uint64_t offset) {
  const WriteAnswer written = write_all_at(handle, pieces, count, offset, g_file_calls->write_at);
  IoAnswer answer;
  answer.done = written.done;
  if (written.end == WriteEnd::Failed) {
    answer.reason = reason_of(written.error);
    answer.error = written.error;
  }
  return answer;
}

IoAnswer close_file(int handle) {
  // Never retried: after EINTR the descriptor is gone all the same.
  IoAnswer answer;
  if (g_file_calls->close(handle) != 0 && errno != EINTR) {
    answer.reason = reason_of(errno);
    answer.error = errno;
  }
  return answer;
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

bool file_state(int handle, FileState& state) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return false;
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.modified_s = st.st_mtim.tv_sec;
  state.modified_ns = st.st_mtim.tv_nsec;
  state.changed_s = st.st_ctim.tv_sec;
  state.changed_ns = st.st_ctim.tv_nsec;
  return true;
}

IoAnswer read_at(int handle, char* buffer, std::size_t length, std::uint64_t offset) {
  IoAnswer answer;
  while (answer.done < length) {
    const ssize_t got = retry_interrupted([&] {
      return ::pread(handle, buffer + answer.done, length - answer.done,
                     static_cast<off_t>(offset + answer.done));
    });
    if (got < 0) {
      answer.reason = reason_of(errno);
      answer.error = errno;
      return answer;
    }
    if (got == 0) break;
    answer.done += static_cast<std::size_t>(got);
  }
  return answer;
}

bool read_back(int handle, char* buffer, std::size_t length, std::uint64_t offset,
               IoAnswer& answer) {
  const std::string name = "/proc/self/fd/" + std::to_string(handle);
  int reading = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (reading < 0) return false;
  answer = read_at(reading, buffer, length, offset);
  ::close(reading);
  return true;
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
