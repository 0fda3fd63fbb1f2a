#pragma once
// The printer manager's own log: one line for each request, with its outcome, in a daily file
// VrReceiptPrinterManager_<LogId>_<yyyymmdd>.log of the job's log folder.
#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>

namespace vrtf {
class tVR_LogWriter;
}

namespace vrtf::printer {

// Environment variable naming the log folder when the OPEN request's LogFolder parameter does not.
inline constexpr const char* kLogFolderVariable = "VRTF_PRINTER_LOG_DIR";

// The request as it may be written to a log: every Password element's value as ***.
std::string LoggableRequest(const pugi::xml_document& aRequest);

class ManagerLog {
 public:
  ManagerLog();
  ~ManagerLog();
  ManagerLog(const ManagerLog&) = delete;
  ManagerLog& operator=(const ManagerLog&) = delete;

  // Writes aLine (line breaks become blanks) as one entry, an error entry when aFailed, and waits
  // until it is in the file. An empty folder logs nothing. Returns false with the reason in
  // aError when the folder cannot be created; a line that cannot be appended is dropped.
  bool Write(const std::string& aFolder, const std::string& aLogId, bool aFailed, const std::string& aLine,
             std::string* aError = nullptr);

 private:
  // One writer for each folder and log id.
  std::map<std::string, std::unique_ptr<tVR_LogWriter>> fWriters;
};

}  // namespace vrtf::printer
