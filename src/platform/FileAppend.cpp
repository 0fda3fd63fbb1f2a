/*
 * Appends a list of pieces to one file through the given Env. It first skips the bytes that
 * `written` says an earlier attempt already put there. It then sends the rest in gathered writes
 * of at most the Env's piece limit each, and resumes after short writes.
 */
#include "platform/FileAppend.h"

#include <algorithm>
#include <vector>

namespace vrtf::platform {

bool AppendPiecesToFile(const std::string& path, std::span<const std::string_view> pieces, uint64_t& written, Env& env) {
  IoError error = IoError::None;
  const int handle = env.OpenForAppend(path, error);
  if (handle < 0) return false;

  // Skip what an earlier attempt already wrote.
  size_t index = 0;
  // With pieces of 5 and 3 bytes and written 6, the first piece is skipped and the second starts
  // at offset 1. An empty piece is always stepped over.
  uint64_t skip = written;
  while (index < pieces.size() && skip >= pieces[index].size()) skip -= pieces[index++].size();

  const size_t most = std::max<size_t>(1, env.MaxGatheredPieces());
  std::vector<std::string_view> batch;
  batch.reserve(std::min(pieces.size() - index, most));
  bool ok = true;
  while (ok && index < pieces.size()) {
    batch.clear();
    for (size_t i = index; i < pieces.size() && batch.size() < most; ++i)
      batch.push_back(pieces[i].substr(i == index ? static_cast<size_t>(skip) : 0));
    const int64_t n = env.WriteGathered(handle, batch, error);
    // The same batch is rebuilt from index and skip and sent again.
    if (n < 0 && error == IoError::Interrupted) continue;
    // A write of zero bytes counts as failure, since repeating it could go on without end.
    if (n <= 0) {
      ok = false;
      break;
    }
    // A short write resumes where it stopped.
    written += static_cast<uint64_t>(n);
    // n counts from the offset inside the first piece, so it is added to skip before whole pieces
    // are dropped. With skip 1 in a 3-byte piece and n 2, that piece is done and the next one
    // starts at 0.
    uint64_t advance = skip + static_cast<uint64_t>(n);
    while (index < pieces.size() && advance >= pieces[index].size()) advance -= pieces[index++].size();
    skip = advance;
  }
  if (!env.Close(handle)) ok = false;
  return ok;
}

}  // namespace vrtf::platform
