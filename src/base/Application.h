#pragma once
// The process-wide application object: version information, the application log and the
// command-line switches of the host.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/BaseDefs.h"
#include "base/DateTime.h"
#include "base/MessageTable.h"
#include "base/Setup.h"
#include "base/Wait.h"
#include "platform/InstanceLock.h"
#include "platform/TrayIcon.h"

namespace vrtf {

class tVR_LogWriter;

struct tVR_ApplicationHistory {
  std::string Version;
  TDateTime ReleaseDate = 0;
  std::string Author;
  std::vector<std::string> Text;
};

class tVR_ApplicationInfo {
 public:
  // Reads the compiled-in version string table (identifiers from 10000 up, "key=value").
  void Load();
  // Same algorithm on any table of (identifier, text) pairs: an identifier that is missing or
  // has an empty text is a miss; eleven misses in a row end the reading.
  void LoadFrom(const std::vector<std::pair<int, std::string>>& aTable);

  std::string Description, Copyright, Version;
  TDateTime ReleaseDate = 0;
  std::vector<tVR_ApplicationHistory> History;
  // "[" + version + " - " + short release date + "]"
  std::string VersionString() const;
};

struct tVR_CommandLineSwitches {
  bool IsBatch = false, IsDebug = false, IsTest = false;
};

// "/BATCH", "/DEBUG" and "/TEST" in any letter case, alone or followed by ":" or "=".
tVR_CommandLineSwitches ReadCommandLineSwitches(const std::vector<std::string>& aArguments);

class tVR_Application {
 public:
  // Reads the switches from the host's command line.
  tVR_Application();
  explicit tVR_Application(const std::vector<std::string>& aArguments);
  ~tVR_Application();
  tVR_Application(const tVR_Application&) = delete;
  tVR_Application& operator=(const tVR_Application&) = delete;

  void Log(tVR_MessageType aEntryType, const std::string& aMessage);
  std::string GetLogDirectory() const;
  std::string GetLogFileName() const;
  void ChangeLogDirectory(const std::string& aDirectory);
  void ChangeLogFilename(const std::string& aFileName);

  const tVR_ApplicationInfo& Info() const { return fInfo; }
  bool IsBatch() const { return fIsBatch; }
  bool IsDebug() const { return fIsDebug; }
  bool IsTest() const { return fIsTest; }
  const std::string& LastError() const { return fLastError; }
  bool TerminateOnExceptionIfBatch() const { return fTerminateOnExceptionIfBatch; }

  // General application services (ApplicationServices.cpp).
  tVR_Setup& Setup() { return fSetup; }
  tVR_Wait& Wait() { return *fWait; }
  const std::string& Language() const { return fLanguage; }
  void SetLanguage(const std::string& aLanguage) { fLanguage = aLanguage; }
  const std::string& DefaultLanguage() const { return fDefaultLanguage; }
  void SetDefaultLanguage(const std::string& aLanguage) { fDefaultLanguage = aLanguage; }
  tVR_MessageTable& Messages() { return fMessages; }
  // The message table's text of aKey in Language, else DefaultLanguage.
  std::string Message(const std::string& aKey, const std::vector<std::string>& aArguments = {}) const;
  // A stack of timers: StartTimer pushes one; StopTimer pops the newest and GetTimerValue reads it,
  // both in milliseconds since its start (0 without a timer).
  void StartTimer();
  int64_t StopTimer();
  int64_t GetTimerValue() const;
  size_t GetTimerCount() const { return fTimers.size(); }
  // Entering takes the lock of the host program's name; when another process holds it, reports
  // "Impossible to enter single instance mode." and returns false. Leaving releases it.
  bool SetSingleInstance(bool aValue);
  bool SingleInstance() const { return fSingleInstance.Held(); }
  // The notification-area icon: IconData is what it shows (the tip defaults to the description);
  // setting NotifyIcon shows or removes it.
  platform::TrayIconData& IconData() { return fIconData; }
  bool NotifyIcon() const { return fNotifyIcon; }
  void SetNotifyIcon(bool aValue);
  bool HideOnMinimize() const { return fHideOnMinimize; }
  void SetHideOnMinimize(bool aValue) { fHideOnMinimize = aValue; }
  // What the desktop shows as the icon's tip; empty when no icon is shown.
  std::string ShownTrayTip() const { return fTrayIcon ? fTrayIcon->ShownTip() : std::string(); }

  // The folder that takes the place of "LogFiles" beside the host executable: the first of
  // LogRootCandidates() (base/LogFolder.h) that can be written, empty when none can. The
  // application log goes there; device logs go to its "TaxFree" subfolder. A log folder never
  // stops the library from loading nor a device from opening.
  static std::string LogRoot();
  // Says why a device runs without a log file: in the application log, else on standard error.
  static void ReportNoLogFolder(const std::string& aWhy);

  // Takes down what the application shows (the wait window, the tray icon): before the UI thread
  // stops.
  void ReleaseWindows();

  // Ends every open window of the library as if it had been closed, so no host call waits for a
  // person any longer.
  void Terminate();

  // An error escaped a window's event handling (installed as the UI thread's error handler).
  void HandleWindowError(const std::string& aMessage);

 private:
  std::unique_ptr<tVR_LogWriter> fLogger;
  std::string fLastError;
  bool fIsBatch = false, fIsDebug = false, fIsTest = false;
  bool fTerminateOnExceptionIfBatch = true;
  tVR_ApplicationInfo fInfo;
  tVR_Setup fSetup;
  std::unique_ptr<tVR_Wait> fWait = std::make_unique<tVR_Wait>();
  platform::TrayIconData fIconData;
  bool fNotifyIcon = false;
  bool fHideOnMinimize = false;
  std::unique_ptr<platform::TrayIcon> fTrayIcon;  // made when first shown
  std::string fDefaultLanguage;
  std::string fLanguage;
  tVR_MessageTable fMessages;
  std::vector<std::chrono::steady_clock::time_point> fTimers;
  platform::InstanceLock fSingleInstance;
};

// Created when the library loads and destroyed last when it unloads; null outside that span.
extern tVR_Application* gApplication;

// Batch mode: the message goes to the application log. Otherwise a modal message box (OK button;
// information or error) on the UI thread, from any thread; the application log when there is no
// display to show it on.
void ReportMessage(tVR_MessageType aEntryType, const std::string& aMessage);

}  // namespace vrtf
