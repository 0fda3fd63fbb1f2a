#pragma once
// Creates the channel class that a connection type names.
#include <memory>
#include <string>

#include "io/IOHandler.h"

namespace vrtf {

// Raises a clear error naming the type when this build has no channel for it yet.
std::unique_ptr<kIOHandler> CreateChannel(const kConnection& aConnection, const std::string& aDirectory,
                                          const std::string& aFileName);

}  // namespace vrtf
