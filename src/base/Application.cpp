#include "base/Application.h"

#include <exception>

#include "base/LogWriter.h"
#include "platform/BrowserWindow.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/UiThread.h"
#include "platform/WaitWindow.h"

namespace vrtf {

tVR_Application* gApplication = nullptr;

namespace {

bool IsSwitch(const std::string& aArgument, std::string_view aSwitch) {
  if (aArgument.size() < aSwitch.size()) return false;
  for (size_t i = 0; i < aSwitch.size(); ++i) {
    char c = aArgument[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != aSwitch[i]) return false;
  }
  return aArgument.size() == aSwitch.size() || aArgument[aSwitch.size()] == ':' ||
         aArgument[aSwitch.size()] == '=';
}

// The log folder is tried first, then the temporary folder; when neither can be created the
// application runs without a log rather than failing the library's load.
std::unique_ptr<tVR_LogWriter> CreateApplicationLog() {
  std::string baseName = platform::StripExtension(platform::FileNameOf(platform::ExecutablePath()));
  for (const std::string& folder : {tVR_Application::LogRoot(), platform::TemporaryFolder()}) {
    try {
      return std::make_unique<tVR_LogWriter>(baseName, folder, 0, false);
    } catch (const std::exception&) {
    }
  }
  return nullptr;
}

}  // namespace

tVR_CommandLineSwitches ReadCommandLineSwitches(const std::vector<std::string>& aArguments) {
  tVR_CommandLineSwitches switches;
  for (const std::string& argument : aArguments) {
    switches.IsBatch = switches.IsBatch || IsSwitch(argument, "/BATCH");
    switches.IsDebug = switches.IsDebug || IsSwitch(argument, "/DEBUG");
    switches.IsTest = switches.IsTest || IsSwitch(argument, "/TEST");
  }
  return switches;
}

tVR_Application::tVR_Application() : tVR_Application(platform::CommandLineArguments()) {}

tVR_Application::tVR_Application(const std::vector<std::string>& aArguments) {
  fLogger = CreateApplicationLog();
  tVR_CommandLineSwitches switches = ReadCommandLineSwitches(aArguments);
  fIsBatch = switches.IsBatch;
  fIsDebug = switches.IsDebug;
  fIsTest = switches.IsTest;
  // Through gApplication: whichever application object is the library's handles the error.
  platform::SetUiErrorHandler([](const std::string& aMessage) {
    if (gApplication) gApplication->HandleWindowError(aMessage);
  });
  fInfo.Load();
  fWait->SetWindow(platform::CreateWaitWindow());
}

void tVR_Application::ReleaseWindows() {
  SetNotifyIcon(false);
  fTrayIcon.reset();
  fWait->Stop();
  fWait->SetWindow(nullptr);
}

// The tray icon goes first; the log writer drains its queue before the object is gone.
tVR_Application::~tVR_Application() {
  try {
    SetNotifyIcon(false);
  } catch (...) {
  }
}

void tVR_Application::HandleWindowError(const std::string& aMessage) {
  if (!aMessage.empty()) ReportMessage(tVR_MessageType::let_error, aMessage);
  // In batch mode nobody is there to go on by hand: the open window ends as if closed.
  if (fIsBatch && fTerminateOnExceptionIfBatch) Terminate();
}

void tVR_Application::Terminate() { platform::TerminateBrowserWindows(); }

void tVR_Application::Log(tVR_MessageType aEntryType, const std::string& aMessage) {
  if (aEntryType == tVR_MessageType::let_error) fLastError = aMessage;
  if (fLogger) fLogger->Write(aEntryType, aMessage);
}

std::string tVR_Application::GetLogDirectory() const { return fLogger ? fLogger->Directory() : std::string(); }

std::string tVR_Application::GetLogFileName() const { return fLogger ? fLogger->FileName() : std::string(); }

void tVR_Application::ChangeLogDirectory(const std::string& aDirectory) {
  if (fLogger) fLogger->SetDirectory(aDirectory);
}

void tVR_Application::ChangeLogFilename(const std::string& aFileName) {
  if (fLogger) fLogger->SetFileName(aFileName);
}

std::string tVR_Application::LogRoot() {
  std::optional<std::string> configured = platform::GetEnvironment("VRTF_LOG_DIR");
  if (configured && !configured->empty()) return *configured;
  return platform::JoinPath(platform::FolderOf(platform::ExecutablePath()), "LogFiles");
}

void ReportMessage(tVR_MessageType aEntryType, const std::string& aMessage) {
  tVR_WaitAside aside(gApplication ? &gApplication->Wait() : nullptr);
  if (gApplication && gApplication->IsBatch()) {
    gApplication->Log(aEntryType, aMessage);
    return;
  }
  platform::MessageBoxKind kind = aEntryType == tVR_MessageType::let_error ? platform::MessageBoxKind::Error
                                                                            : platform::MessageBoxKind::Information;
  if (platform::ShowMessageBox(kind, aMessage) != platform::MessageBoxAnswer::Unavailable) return;
  // No display to show it on: the application log keeps it.
  if (gApplication) gApplication->Log(aEntryType, aMessage);
}

}  // namespace vrtf
