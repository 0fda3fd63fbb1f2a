/*
 * Reading everything at once and polling for input are not offered on this channel; both throw
 * VrError.
 */
#include "io/IOHandlerCom.h"

#include "base/VrError.h"

namespace vrtf {

std::string kIOHandler_Com::ReadAll() { throw VrError("ReadAll Unsupported"); }

bool kIOHandler_Com::InputBufferContainsData() { throw VrError("InputBufferContainsData Unsupported"); }

}  // namespace vrtf
