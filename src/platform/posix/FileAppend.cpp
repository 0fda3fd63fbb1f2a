/*
 * Appends a list of pieces to a file and can resume: written counts the bytes already stored,
 * grows with each write and is kept on failure, so a later call with the same pieces carries on
 * where the last one stopped.
 */
#include "platform/FileAppend.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vrtf::platform {

bool AppendPiecesToFile(const std::string& path, std::span<const std::string> pieces, uint64_t& written) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;

  // Skip what an earlier attempt already wrote.
  size_t index = 0;
  // Leaves skip as the offset inside the first piece not fully written; pieces of 3 and 5 bytes
  // with written 4 give index 1, skip 1.
  uint64_t skip = written;
  while (index < pieces.size() && skip >= pieces[index].size()) skip -= pieces[index++].size();

  std::vector<iovec> vectors;
  vectors.reserve(std::min<size_t>(pieces.size() - index, IOV_MAX));
  bool ok = true;
  while (ok && index < pieces.size()) {
    vectors.clear();
    for (size_t i = index; i < pieces.size() && vectors.size() < IOV_MAX; ++i) {
      size_t from = i == index ? static_cast<size_t>(skip) : 0;
      vectors.push_back({const_cast<char*>(pieces[i].data() + from), pieces[i].size() - from});
    }
    ssize_t n = writev(fd, vectors.data(), static_cast<int>(vectors.size()));
    // An interrupted write is retried; zero bytes written counts as failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<uint64_t>(n);
    // The bytes just written start skip bytes into the first piece, so both are walked over the
    // pieces together.
    uint64_t advance = skip + static_cast<uint64_t>(n);
    while (index < pieces.size() && advance >= pieces[index].size()) advance -= pieces[index++].size();
    skip = advance;
  }
  // A failed close fails the call, as written data may not have reached the file.
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace vrtf::platform
