/*
 * Gives path and file helpers for POSIX: text-only path operations on '/', stat-based checks,
 * folder creation, whole-file reads and writes, and a per-user private folder. AppendToFile and
 * WriteWholeFile write straight into the target; ReplaceFileWhole writes a temporary beside it and
 * renames it over the target, so readers see the old or the new content. Error texts go to
 * optional out-strings; the return values only say success or failure.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Process.h"

namespace vrtf::platform {

const char kPathSeparator = '/';

std::string JoinPath(std::string_view folder, std::string_view name) {
  // An empty folder gives the bare name; a folder ending in '/' gets no second one, so "/" and "a"
  // make "/a".
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string FileNameOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return "";
  // The root keeps its slash: FolderOf("/a") is "/", while FolderOf("a") has no folder and is "".
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string StripExtension(std::string_view path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "d.x/file" stays whole, "d/file.txt" becomes
  // "d/file".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
  return std::string(path.substr(0, dot));
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderWritable(const std::string& path, std::string* error) {
  if (access(path.c_str(), W_OK | X_OK) == 0) return true;
  if (error) *error = path + ": " + std::strerror(errno);
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CreateFolders(const std::string& path, std::string* error) {
  if (path.empty() || FolderExists(path)) return true;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over the slash at pos, so "/a/b" yields "/a" and then "/a/b",
    // and "a/b" yields "a" and then "a/b".
    size_t next = path.find('/', pos + 1);
    partial = path.substr(0, next);
    if (!partial.empty() && partial != "/" && !FolderExists(partial)) {
      // EEXIST is accepted, so a folder made by another process in the meantime does not fail the
      // call.
      if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
        if (error) *error = "Unable to create directory " + path + ". " + std::strerror(errno);
        return false;
      }
    }
    pos = next;
  }
  // Catches a last part that exists as a file: mkdir answers EEXIST for it and the loop went on.
  if (!FolderExists(path)) {
    if (error) *error = "Unable to create directory " + path;
    return false;
  }
  return true;
}

size_t MaxFileNameLength(const std::string& folder) {
  std::string path = folder.empty() ? std::string(".") : folder;
  for (;;) {
    errno = 0;
    // pathconf fails on a path not made yet, so the loop asks each parent in turn; "/x/new/deeper"
    // asks "/x/new" and then "/x".
    const long max = pathconf(path.c_str(), _PC_NAME_MAX);
    if (max > 0) return static_cast<size_t>(max);
    // Any other error, or running out of parents (a relative "a" has parent ""), gives 255.
    if (errno != ENOENT && errno != ENOTDIR) return 255;
    const std::string parent = FolderOf(path);
    if (parent.empty() || parent == path) return 255;
    path = parent;
  }
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  // -1 both for a missing path and for one that is no regular file.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool RenameFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

namespace {
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than offered; the loop sends the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool WriteWithFlags(const std::string& path, std::string_view bytes, int flags) {
  int fd = open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (close(fd) != 0) ok = false;
  return ok;
}
}  // namespace

bool AppendToFile(const std::string& path, std::string_view bytes) { return WriteWithFlags(path, bytes, O_APPEND); }

bool WriteWholeFile(const std::string& path, std::string_view bytes) { return WriteWithFlags(path, bytes, O_TRUNC); }

bool ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  std::string name = FileNameOf(path);
  name.insert(0, 1, '.');
  // A hidden name in the same folder keeps the later rename on one file system; mkostemp replaces
  // the six X's.
  name.append("-XXXXXX");
  std::string temporary = JoinPath(FolderOf(path), name);
  // O_EXCL inside mkostemp: the fresh name is never a link planted in advance.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  if (close(fd) != 0) ok = false;
  // rename replaces a link at path itself and fails on a folder there.
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  // On any failure the temporary is removed and the target is left as it was.
  unlink(temporary.c_str());
  return false;
}

namespace {

// Used only when it is a folder (not a link) that this user owns; its mode is then made 0700.
// The checks are made on the opened folder, so a swap between them and the use cannot slip by.
bool UsePrivateFolder(const std::string& aPath, std::string& aError) {
  if (mkdir(aPath.c_str(), 0700) != 0 && errno != EEXIST) {
    aError = "Unable to create directory " + aPath + ". " + std::strerror(errno);
    return false;
  }
  // O_NOFOLLOW refuses a link as the last part, so a link in place of the folder fails here.
  const int fd = open(aPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    aError = "The folder " + aPath + " cannot be used. " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid();
  if (!ok) aError = "The folder " + aPath + " belongs to another user";
  // All mode bits, setuid and sticky included, are compared; fchmod runs only when they differ
  // from 0700.
  if (ok && (st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    aError = "The folder " + aPath + " cannot be made private. " + std::strerror(errno);
    ok = false;
  }
  close(fd);
  return ok;
}

bool IsOwnFolder(const char* aPath) {
  struct stat st {};
  // lstat does not follow links, so only an absolute path that is itself a folder owned by the
  // effective user passes.
  return aPath && aPath[0] == '/' && lstat(aPath, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

bool PrivateFolder(const std::string& aName, std::string& aFolder, std::string& aError) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsOwnFolder(runtime)) {
    aFolder = JoinPath(runtime, aName);
    return UsePrivateFolder(aFolder, aError);
  }
  // The shared fallback carries the user id, e.g. "name-1000" inside the temporary folder.
  const std::string shared = JoinPath(TemporaryFolder(), aName + "-" + std::to_string(geteuid()));
  if (UsePrivateFolder(shared, aError)) {
    aFolder = shared;
    return true;
  }
  // Someone else holds the name in the shared folder: this process makes a folder of its own and
  // keeps it while the temporary folder stays the same.
  static std::mutex lock;
  static std::string ownFolder;
  std::lock_guard<std::mutex> guard(lock);
  // ownFolder outlives the call and is reused only while it still starts with the current shared
  // name and passes the same checks.
  if (ownFolder.starts_with(shared + "-") && UsePrivateFolder(ownFolder, aError)) {
    aFolder = ownFolder;
    return true;
  }
  std::string fresh = shared + "-XXXXXX";
  if (!mkdtemp(fresh.data())) return false;  // aError says why the shared name failed
  ownFolder = fresh;
  aFolder = fresh;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      // Zero marks the end; on a read error out keeps what was read so far.
      return n == 0;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace vrtf::platform
