#pragma once
// Where the log files go. A till runs as an ordinary user and its host program may be an
// interpreter in a system folder, so the folder beside the program is not always writable: the
// logs then go to the user's state folder, and when no folder can be written the library runs
// without log files rather than refusing to sell.
#include <string>
#include <vector>

namespace vrtf {

// The folders that can take the place of "LogFiles", in order: VRTF_LOG_DIR when set, else
// "LogFiles" beside the host executable; then $XDG_STATE_HOME/VRTF_GLOBALBLUE_20/LogFiles
// ($HOME/.local/state when XDG_STATE_HOME is not an absolute path).
std::vector<std::string> LogRootCandidates();

struct tVR_LogFolderChoice {
  std::string Folder;  // empty when no candidate can be written
  std::string Passed;  // why each candidate before Folder was passed over, "; "-separated
};

// The first candidate whose aSubfolder ("" for the root itself) can be created and written.
tVR_LogFolderChoice ChooseLogFolder(const std::string& aSubfolder);

}  // namespace vrtf
