#pragma once
// The printer manager's requests: OPEN starts a print job on the envelope's connection and
// answers its handle, PRINTNFR prints one document of a job (a PNG picture and the ESC/POS bytes),
// CLOSE ends the job. Calls from several threads are taken one after another.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "EscPosEncoder.h"
#include "ManagerLog.h"
#include "ManagerRequest.h"
#include "PrinterSink.h"

namespace vrtf::printer {

// Environment variable naming the folder of the pictures, below the request's OutputFolder
// parameter and above the temporary folder.
inline constexpr const char* kOutputFolderVariable = "VRTF_PRINTER_OUTPUT_DIR";

struct ManagerReply {
  std::string Xml;    // the reply document
  std::string Error;  // the error text, empty on success
  int16_t Result = 0;  // 0, or -1 with Error set
};

class PrinterManager {
 public:
  PrinterManager();
  ~PrinterManager();
  PrinterManager(const PrinterManager&) = delete;
  PrinterManager& operator=(const PrinterManager&) = delete;

  // Never raises except for memory exhaustion. Each request is logged with its outcome (see
  // ManagerLog) in the job's log folder: the OPEN request's LogFolder parameter, else
  // $VRTF_PRINTER_LOG_DIR, else nowhere.
  ManagerReply Process(std::string_view aRequest);
  // The reply to a request that could not even be read as text; logged like the others.
  ManagerReply ErrorReply(const std::string& aMessage);

  // The one manager of the process, behind the Process export.
  static PrinterManager& Instance();

 private:
  struct Job;
  struct Outcome;
  static ManagerReply Reply(const std::string& aMethod, const Outcome& aOutcome, const std::string& aError);
  void Open(const ManagerRequest& aRequest, Outcome& aOutcome);
  void Print(const ManagerRequest& aRequest, Outcome& aOutcome);
  void Close(const ManagerRequest& aRequest, Outcome& aOutcome);
  Job& FindJob(const ManagerRequest& aRequest);
  void Log(const std::string& aMethod, const Outcome& aOutcome, const std::string& aError, const std::string& aRequest,
           const ManagerReply& aReply);

  std::mutex fMutex;
  ManagerLog fLog;
  std::map<int32_t, std::unique_ptr<Job>> fJobs;
  int32_t fLastHandle = 0;
  std::string fProcessTag;  // tells this process's pictures from another's
};

// A file name made of [A-Za-z0-9_.-] only: every other byte becomes '_'; at most aMaxLength long.
std::string SafeFileNamePart(std::string_view aText, size_t aMaxLength);

}  // namespace vrtf::printer
