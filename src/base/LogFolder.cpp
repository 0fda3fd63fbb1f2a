/*
 * Lists the candidate log folders from the environment and picks the first one that can be created
 * and written, recording why each earlier candidate was passed over.
 */
#include "base/LogFolder.h"

#include <optional>

#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace vrtf {

std::vector<std::string> LogRootCandidates() {
  std::vector<std::string> candidates;
  std::optional<std::string> configured = platform::GetEnvironment("VRTF_LOG_DIR");
  // A set VRTF_LOG_DIR replaces the folder beside the executable rather than coming before it.
  if (configured && !configured->empty()) candidates.push_back(*configured);
  else candidates.push_back(platform::JoinPath(platform::FolderOf(platform::ExecutablePath()), "LogFiles"));

  std::optional<std::string> state = platform::GetEnvironment("XDG_STATE_HOME");
  if (!state || state->empty() || state->front() != '/') {
    std::optional<std::string> home = platform::GetEnvironment("HOME");
    state.reset();
    // Without an absolute XDG_STATE_HOME and without HOME, there is no second candidate.
    if (home && !home->empty()) state = platform::JoinPath(*home, ".local/state");
  }
  if (state) candidates.push_back(platform::JoinPath(platform::JoinPath(*state, "VRTF_GLOBALBLUE_20"), "LogFiles"));
  return candidates;
}

tVR_LogFolderChoice ChooseLogFolder(const std::string& aSubfolder) {
  tVR_LogFolderChoice choice;
  for (const std::string& root : LogRootCandidates()) {
    const std::string folder = aSubfolder.empty() ? root : platform::JoinPath(root, aSubfolder);
    std::string error;
    if (platform::Env::Current().CreateFolders(folder, error) && platform::FolderWritable(folder, &error)) {
      // Returns the root even when it was aSubfolder that was tested.
      choice.Folder = root;
      return choice;
    }
    if (!choice.Passed.empty()) choice.Passed += "; ";
    // The folder is named once: it is put in front only when the error text lacks it.
    choice.Passed += error.find(folder) == std::string::npos ? folder + ": " + error : error;
  }
  return choice;
}

}  // namespace vrtf
