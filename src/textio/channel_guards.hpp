#pragma once
// The guards of a result file: a file opened for writing becomes the
// channel's only when it is no file that an open channel has already, no
// regular file that standard output or error writes into, and when no
// other run holds it, all settled before it is emptied or written.
#include "platform/files.hpp"
#include "runend/call_site.hpp"
#include "textio/channel_types.hpp"

namespace talquin {

// Ends the run with error 55 (the same file, or standard output's) or 70
// (another run holds it); the handle is closed then. `number` is the
// channel it is opened for.
void take_for_writing(const OpenAnswer& answer, ChannelNumber number, CallSite site);

}  // namespace talquin
