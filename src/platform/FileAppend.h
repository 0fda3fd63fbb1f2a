#pragma once
// Appending many pieces to a file in one open: the log writers hand over a batch of lines at once.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Env.h"

namespace vrtf::platform {

// Opens the file for appending (creating it when missing), writes the pieces in order with
// gathered writes and closes it again. `written` counts the bytes of the pieces already in the
// file: an attempt resumes there and advances it, so a retry after a partial write repeats
// nothing. False on any failure; an interrupted write is repeated, a short one resumed.
bool AppendPiecesToFile(const std::string& path, std::span<const std::string_view> pieces, uint64_t& written,
                        Env& env = Env::Default());

}  // namespace vrtf::platform
