/*
 * File and path helpers for Windows that take UTF-8 strings and widen them for the wide API. Path
 * functions accept both separators and join with a backslash. Writers go through WriteAll in
 * chunks. ReplaceFileWhole writes a temporary file in the target's folder and moves it over the
 * target only after every byte is written and the file is closed. PrivateFolder builds a folder
 * under the temporary folder and refuses one that is a reparse point.
 */
#include "platform/FileSystem.h"

#include <algorithm>

#include "platform/Process.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {

const char kPathSeparator = '\\';

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

// A handle for writing that never follows a reparse point planted in the file's place.
HANDLE OpenForWriting(const std::string& path, DWORD aDisposition, DWORD aAccess) {
  return CreateFileW(Widen(path).c_str(), aAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     aDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so the data is written in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    // Zero bytes written counts as failure, so the loop cannot spin forever.
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  // An empty folder gives the name alone. "C:\" with "a" gives "C:\a", and "C:\x" with "a" gives
  // "C:\x\a".
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  if (!IsSeparator(path.back())) path += kPathSeparator;
  path += name;
  return path;
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = LastSeparator(path);
  // "C:\x\a.txt" gives "a.txt"; a path without a separator is returned whole.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderOf(std::string_view path) {
  const size_t slash = LastSeparator(path);
  // A path without a separator has no folder: "a.txt" gives "".
  if (slash == std::string_view::npos) return "";
  // "C:\" keeps its separator: without it the folder is the drive's current folder.
  if (slash == 2 && path.size() > 1 && path[1] == ':') return std::string(path.substr(0, 3));
  // "C:\x\a" gives "C:\x", and "\a" keeps its root as "\".
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string StripExtension(std::string_view path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = LastSeparator(path);
  // A dot before the last separator belongs to a folder: "C:\x.d\a" is unchanged, while "a.tar.gz"
  // gives "a.tar".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
  return std::string(path.substr(0, dot));
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderWritable(const std::string& path, std::string* error) {
  // Windows' access rules are ACLs that attributes do not show: creating a file is the real test.
  wchar_t probe[MAX_PATH];
  // With unique number 0, GetTempFileNameW creates a real file, so the probe is deleted at once.
  if (FolderExists(path) && GetTempFileNameW(Widen(path).c_str(), L"vrw", 0, probe) != 0) {
    DeleteFileW(probe);
    return true;
  }
  const DWORD code = FolderExists(path) ? GetLastError() : ERROR_PATH_NOT_FOUND;
  if (error) *error = path + ": " + WindowsErrorText(code);
  return false;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const std::string& path, std::string* error) {
  // An empty path counts as success.
  if (path.empty() || FolderExists(path)) return true;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Builds every prefix that ends before a separator. "C:\a\b" gives "C:", which is skipped as a
    // drive, then "C:\a" and "C:\a\b".
    const size_t next = path.find_first_of("\\/", pos + 1);
    const std::string partial = path.substr(0, next);
    const bool isDrive = partial.size() == 2 && partial[1] == ':';
    if (!partial.empty() && !isDrive && !FolderExists(partial) && !CreateDirectoryW(Widen(partial).c_str(), nullptr)) {
      const DWORD code = GetLastError();
      // ERROR_ALREADY_EXISTS is let through, for example when another process creates the folder
      // between the check and the create; the final check below still catches a file of that name.
      if (code != ERROR_ALREADY_EXISTS) {
        if (error) *error = "Unable to create directory " + path + ". " + WindowsErrorText(code);
        return false;
      }
    }
    pos = next;
  }
  // Catches a path whose last part exists as a file rather than a folder.
  if (!FolderExists(path)) {
    if (error) *error = "Unable to create directory " + path;
    return false;
  }
  return true;
}

size_t MaxFileNameLength(const std::string& folder) {
  DWORD most = 0;
  // Only a drive-letter path gives a root: "C:\x" gives "C:\". Otherwise null is passed, which
  // asks about the current folder's volume.
  std::wstring root = Widen(folder.size() >= 3 && folder[1] == ':' ? folder.substr(0, 3) : std::string());
  if (GetVolumeInformationW(root.empty() ? nullptr : root.c_str(), nullptr, 0, nullptr, &most, nullptr, nullptr, 0) &&
      most > 0)
    return most;
  // 255 is used when the volume cannot be queried.
  return 255;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  // Joins the high and low 32-bit halves; a folder gives -1 above.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // An existing file at the target is replaced.
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }

bool AppendToFile(const std::string& path, std::string_view bytes) {
  // OPEN_ALWAYS creates the file if it is missing, and with only FILE_APPEND_DATA access every
  // write lands at the end.
  HANDLE file = OpenForWriting(path, OPEN_ALWAYS, FILE_APPEND_DATA);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, bytes);
  // A failed close also counts as a failed write.
  if (!CloseHandle(file)) ok = false;
  return ok;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  // CREATE_ALWAYS creates the file or empties an existing one.
  HANDLE file = OpenForWriting(path, CREATE_ALWAYS, GENERIC_WRITE);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(file, bytes);
  if (!CloseHandle(file)) ok = false;
  return ok;
}

bool ReplaceFileWhole(const std::string& path, std::string_view bytes) {
  // GetTempFileNameW creates the fresh file exclusively; MoveFileExW then replaces a link at path
  // itself, never its target.
  wchar_t temporary[MAX_PATH];
  std::string folder = FolderOf(path);
  // The temporary file goes in the target's folder, or in "." when the path has none, so the move
  // stays on one volume.
  if (GetTempFileNameW(Widen(folder.empty() ? "." : folder).c_str(), L"vrt", 0, temporary) == 0) return false;
  // GetTempFileNameW already created the file, so it is opened with TRUNCATE_EXISTING and no
  // sharing.
  HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = file != INVALID_HANDLE_VALUE && WriteAll(file, bytes);
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) ok = false;
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move is flushed to disk.
  if (ok && MoveFileExW(temporary, Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  // On any failure the temporary file is removed, and the target is left untouched.
  DeleteFileW(temporary);
  return false;
}

bool PrivateFolder(const std::string& aName, std::string& aFolder, std::string& aError) {
  // The temporary folder Windows gives is inside the user's own profile, which other users cannot
  // open; a reparse point in the name's place is refused rather than followed.
  const std::string folder = JoinPath(TemporaryFolder(), aName);
  // The folder is created first; its attributes are checked only afterwards.
  if (!CreateFolders(folder, &aError)) return false;
  const DWORD attributes = Attributes(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    aError = "The folder " + folder + " cannot be used";
    return false;
  }
  aFolder = folder;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The output is cleared only once the file is open, so a failed open leaves it unchanged; a
  // later read error leaves partial contents.
  out.clear();
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      CloseHandle(file);
      return false;
    }
    // A successful read of 0 bytes marks the end of the file.
    if (n == 0) break;
    out.append(buffer, n);
  }
  CloseHandle(file);
  return true;
}

}  // namespace vrtf::platform
