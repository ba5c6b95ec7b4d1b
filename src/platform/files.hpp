#pragma once
// Files on POSIX descriptors, with the system's answers sorted into the
// reasons the channels tell apart.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace talquin {

enum class FileReason {
  None,
  Missing,           // the file is not there
  MissingDirectory,  // a directory on the way is not there
  AccessRefused,     // permissions, a directory where a file should be
  Held,              // another program holds the file (busy, locked)
  ReadOnlyMedium,    // a read-only file system
  NoHandle,          // too many open files
  NoRoom,            // no room for a new directory entry
  DiskFull,          // no space, quota, file size limit
  DeviceFault,       // an I/O error of the device
  Interrupted,       // a signal came while the call waited
  GivenUp,           // the run is being interrupted and the file takes nothing now
  Other,
};

FileReason reason_of(int error_number);

// The system calls that open, write, cut and close files, called through
// this table so that a test linking the library can stand in for the
// system: a close that fails, a write cut short or interrupted, an open
// refused, an emptying refused (the look at a name before its opening is no
// call of these). Start-up sets the
// calls of the run's options, which only tests fill; the tool itself keeps
// the system's.
// ftruncate(2), the system's.
int system_truncate(int handle, off_t length);

struct FileCalls {
  int (*open)(const char* name, int flags, mode_t mode);
  ssize_t (*write)(int handle, const void* bytes, std::size_t length);
  int (*close)(int handle);
  // pwritev(2): the threads of the record pass write at offsets of their own.
  ssize_t (*write_at)(int handle, const struct iovec* pieces, int count, off_t offset);
  // The emptying of an old result file, and its cut to the new length.
  int (*truncate)(int handle, off_t length) = system_truncate;
};
// The system's own calls, for a stand-in that fails only some of them.
extern const FileCalls system_file_calls;
// From now on the files are opened, written and closed with `calls`, which
// must last for the run.
void set_file_calls(const FileCalls& calls);

// Descriptors 0, 1 and 2 that are not open are opened on /dev/null, so that
// no file opened later is taken for standard input, output or error.
void take_standard_handles();

// Which file a handle is: two handles with the same identity are one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenAnswer {
  int handle = -1;
  FileReason reason = FileReason::None;
  int error = 0;              // errno of the refusal (EACCES for a link of another user)
  bool foreign_link = false;  // refused: a symbolic link of another user on the way
  bool regular = false;       // a regular file, which can be emptied
  bool device = false;        // a character or block device (/dev/null), which
                              // may stand behind several names at once
  FileIdentity identity;
};

// Whether `identity` is the regular file that standard output or standard
// error writes into (redirected there, or through /dev/stdout): a result
// file opened on it anew would start at its beginning and write over the
// console text, and the console over the file.
bool is_standard_output_file(const FileIdentity& identity);

// Opens an existing file for reading; a directory is refused access.
OpenAnswer open_for_reading(const std::string& name);
// Opens the file for writing without touching its contents, creating it when
// it is missing. A symbolic link on the way is followed only when it belongs
// to the user running the tool or to root (AccessRefused otherwise); a loop
// of links is a missing file.
OpenAnswer open_for_writing(const std::string& name);
// Locks an open regular file against a second run: Held when another open
// of the file holds the lock.
FileReason lock_file(int handle);

struct IoAnswer {
  std::size_t done = 0;
  FileReason reason = FileReason::None;
  int error = 0;  // errno of the refusal
};

// Waits until a read of `handle` (a pipe, a device) would not block. The
// interrupting signals are let in only during the wait itself, so one that
// comes just before it is not lost: Interrupted when `requests_waiting` says
// so before the wait, or when a signal ended it.
FileReason wait_readable(int handle, bool (*requests_waiting)());
// One read of at most `length` bytes; done 0 is the end of the file.
IoAnswer read_some(int handle, char* buffer, std::size_t length);
// Writes all bytes (write_all: short writes continued); stops at the first
// refusal. A file that may wait (`may_wait`: a FIFO, a pipe, a terminal)
// gives way to an interruption: GivenUp, the rest not written.
IoAnswer write_file(int handle, const char* bytes, std::size_t length, bool may_wait);
// Cuts a file to `length` bytes.
IoAnswer cut_file(int handle, std::uint64_t length);
// Writes the pieces one after the other at `offset` (short writes continued,
// a signal's interruption retried); done is how many bytes went. The file's
// reading and writing place is not moved.
IoAnswer write_pieces_at(int handle, const struct iovec* pieces, std::size_t count,
                         std::uint64_t offset);
IoAnswer close_file(int handle);
// The offset of a file's reading place; moving it.
bool file_offset(int handle, std::uint64_t& offset);
void set_file_offset(int handle, std::uint64_t offset);
// The size of an open file; false when it cannot be told.
bool file_size(int handle, std::uint64_t& size);
// What tells that a file's contents may have changed: its size and the
// times of its last change (a write, a truncation). Two looks that tell the
// same saw the same bytes, as far as the system can tell.
struct FileState {
  std::uint64_t size = 0;
  std::int64_t modified_s = 0, modified_ns = 0;
  std::int64_t changed_s = 0, changed_ns = 0;
  bool operator==(const FileState&) const = default;
};
bool file_state(int handle, FileState& state);
// One read of at most `length` bytes at `offset`, retried after a signal.
IoAnswer read_at(int handle, char* buffer, std::size_t length, std::uint64_t offset);
// Reads back bytes that `handle` (open for writing only) has written, through
// a handle of its own on the same file; false, and nothing read, when the
// file may not be read.
bool read_back(int handle, char* buffer, std::size_t length, std::uint64_t offset,
               IoAnswer& answer);

// The current directory, or an empty text when it cannot be told.
std::string current_directory();

}  // namespace talquin
