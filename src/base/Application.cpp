#include "base/Application.h"

#include <cstdio>
#include <exception>

#include "base/LogFolder.h"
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

// Where no log file can be kept the reason goes to standard error: a till that cannot log must
// still sell, and the integrator must learn why the logs are missing.
void ReportUnlogged(const std::string& aWhy) {
  const std::string line = "VRTF_GLOBALBLUE_20: no log folder can be written (" + aWhy + "); running without log files\n";
  std::fputs(line.c_str(), stderr);
}

// The first log folder that can be written holds the application log, and the log says when the
// usual one was passed over; with none the application runs without a log.
std::unique_ptr<tVR_LogWriter> CreateApplicationLog() {
  std::string baseName = platform::StripExtension(platform::FileNameOf(platform::ExecutablePath()));
  tVR_LogFolderChoice choice = ChooseLogFolder("");
  if (choice.Folder.empty()) {
    ReportUnlogged(choice.Passed);
    return nullptr;
  }
  try {
    auto log = std::make_unique<tVR_LogWriter>(baseName, choice.Folder, 0, false);
    if (!choice.Passed.empty())
      log->Write(tVR_MessageType::let_info, "Log folder passed over (" + choice.Passed + "); logs go to " + choice.Folder);
    return log;
  } catch (const std::exception& error) {
    ReportUnlogged(error.what());
    return nullptr;
  }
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

std::string tVR_Application::LogRoot() { return ChooseLogFolder("").Folder; }

void tVR_Application::ReportNoLogFolder(const std::string& aWhy) {
  if (gApplication && !gApplication->GetLogFileName().empty())
    gApplication->Log(tVR_MessageType::let_error, "No log folder can be written (" + aWhy + "); running without log files");
  else ReportUnlogged(aWhy);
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
