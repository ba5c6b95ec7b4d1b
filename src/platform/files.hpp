#pragma once
// Files on POSIX descriptors, with the system's answers sorted into the
// reasons the channels tell apart.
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
  Other,
};

FileReason reason_of(int error_number);

struct OpenAnswer {
  int handle = -1;
  FileReason reason = FileReason::None;
  bool regular = false;  // a regular file, which can be emptied
};

// Opens an existing file for reading; a directory is refused access.
OpenAnswer open_for_reading(const std::string& name);
// Opens the file for writing without touching its contents, creating it when
// it is missing, and locks a regular file against a second run.
OpenAnswer open_for_writing(const std::string& name);

struct IoAnswer {
  std::size_t done = 0;
  FileReason reason = FileReason::None;
};

// Waits until a read of `handle` (a pipe, a device) would not block. The
// interrupting signals are let in only during the wait itself, so one that
// comes just before it is not lost: Interrupted when `requests_waiting` says
// so before the wait, or when a signal ended it.
FileReason wait_readable(int handle, bool (*requests_waiting)());
// One read of at most `length` bytes; done 0 is the end of the file.
IoAnswer read_some(int handle, char* buffer, std::size_t length);
// Writes all bytes (retrying short writes); stops at the first refusal.
IoAnswer write_all(int handle, const char* bytes, std::size_t length);
// Cuts a file to length 0.
FileReason empty_file(int handle);
FileReason close_file(int handle);
// The offset of a file's reading place; moving it.
bool file_offset(int handle, std::uint64_t& offset);
void set_file_offset(int handle, std::uint64_t offset);
// The size of an open file; false when it cannot be told.
bool file_size(int handle, std::uint64_t& size);
// One read of at most `length` bytes at `offset`, retried after a signal.
IoAnswer read_at(int handle, char* buffer, std::size_t length, std::uint64_t offset);

// The current directory, or an empty text when it cannot be told.
std::string current_directory();

}  // namespace talquin
