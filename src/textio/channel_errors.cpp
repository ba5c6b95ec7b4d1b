/*
 * Turns the file layer's reason for a failed call into the error number that the channel code
 * hands to report_failure, with a separate mapping for reading, for writing and closing, and for
 * opening.
 */
#include "textio/channel_errors.hpp"

namespace talquin {

// Reading: a refusal is 70 for a lock conflict, else 75; device faults 57.
MessageNumber read_error(FileReason reason) {
  switch (reason) {
    case FileReason::Held:
    case FileReason::ReadOnlyMedium: return access_denied;
    case FileReason::DeviceFault: return device_fault;
    default: return path_access;
  }
}

// Callers rule out FileReason::None first, because the default would turn a success into
// path_access.
MessageNumber write_error(FileReason reason) {
  switch (reason) {
    case FileReason::DiskFull: return disk_full;
    case FileReason::Held:
    case FileReason::ReadOnlyMedium: return access_denied;
    case FileReason::DeviceFault: return device_fault;
    default: return path_access;
  }
}

MessageNumber open_error(FileReason reason, ChannelMode mode) {
  switch (reason) {
    case FileReason::MissingDirectory: return path_not_found;
    case FileReason::AccessRefused: return path_access;
    case FileReason::Held:
    case FileReason::ReadOnlyMedium: return access_denied;
    case FileReason::DeviceFault: return device_fault;
    // Has its own case so that a writing channel gets not_found too; the default would give it
    // too_many_files.
    case FileReason::Missing: return not_found;
    default: return mode == ChannelMode::Reading ? not_found : too_many_files;
  }
}

}  // namespace talquin
