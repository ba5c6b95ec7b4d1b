#pragma once
// The error numbers of the channels for the reasons the file layer tells
// apart: one table for reading, one for writing and closing, one for opening.
#include "platform/files.hpp"
#include "runend/message_numbers.hpp"
#include "textio/channel_types.hpp"

namespace talquin {

MessageNumber read_error(FileReason reason);
MessageNumber write_error(FileReason reason);
MessageNumber open_error(FileReason reason, ChannelMode mode);

}  // namespace talquin
