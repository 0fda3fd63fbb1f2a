#pragma once
// Files and folders. Paths are UTF-8; the folder separator is the platform's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vrtf::platform {

extern const char kPathSeparator;

std::string JoinPath(std::string_view folder, std::string_view name);
std::string FileNameOf(std::string_view path);      // last component
std::string FolderOf(std::string_view path);        // everything before the last component
std::string StripExtension(std::string_view path);  // "a/b.log" -> "a/b"

// Creates the folder and every missing parent. On failure returns false and sets *error to the
// system's message.
bool CreateFolders(const std::string& path, std::string* error = nullptr);
bool FolderExists(const std::string& path);
// The folder exists and this process may create files in it. On failure *error gets the reason.
bool FolderWritable(const std::string& path, std::string* error = nullptr);
bool FileExists(const std::string& path);
// Size in bytes, or -1 when the file cannot be examined.
int64_t FileSize(const std::string& path);
// The longest file name (in bytes) the file system of the folder, or of its nearest existing
// parent, accepts; 255 when that cannot be learnt.
size_t MaxFileNameLength(const std::string& folder);
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Appends the bytes and closes the file again, creating it when missing. False on any failure.
bool AppendToFile(const std::string& path, std::string_view bytes);
bool ReadWholeFile(const std::string& path, std::string& out);
bool WriteWholeFile(const std::string& path, std::string_view bytes);
// Writes the bytes to a fresh file beside path (mode 0600), then renames it over path: a reader
// never sees part of the bytes, a failed write (a full disk) leaves path as it was and no file
// behind, and a link at path is replaced, never followed. False on any failure.
bool ReplaceFileWhole(const std::string& path, std::string_view bytes);

// A folder of this user's alone (mode 0700) for files that other users must neither read nor
// replace: aName in $XDG_RUNTIME_DIR when that is a folder of this user, else aName + "-" + the
// user id in the temporary folder. Created when missing. One that is a link, not a folder, or
// another user's is never used: a fresh folder of this process (that name + "-XXXXXX") takes
// its place. False with the system's message in aError when no folder can be had.
bool PrivateFolder(const std::string& aName, std::string& aFolder, std::string& aError);

}  // namespace vrtf::platform
