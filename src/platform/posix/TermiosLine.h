#pragma once
// Line settings in and out of a termios block (shared by the serial line and the pseudo-terminal).
#include <termios.h>

#include <string>

#include "platform/SerialDevice.h"

namespace vrtf::platform {

void DecodeLine(const termios& aTermios, SerialLine& aLine);
// Raw binary mode with the line; the flow-control flags and characters are kept. False with the reason
// when this system cannot do it (1.5 stop bits, an unknown speed, data bits outside 5 to 8).
bool EncodeLine(const SerialLine& aLine, termios& aTermios, std::string& aReason);

}  // namespace vrtf::platform
