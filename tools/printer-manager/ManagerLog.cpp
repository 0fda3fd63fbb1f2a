/*
 * Writes the printer manager's log entries and masks passwords in requests before they are logged.
 * Write keeps one log writer for each folder and log id, created on first use and reused after
 * that.
 */
#include "ManagerLog.h"

#include "PrinterManager.h"
#include "base/LogWriter.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"

namespace vrtf::printer {

std::string LoggableRequest(const pugi::xml_document& aRequest) {
  pugi::xml_document copy;
  copy.reset(aRequest);
  // Password elements at any depth are masked on a copy; an empty one stays empty.
  for (pugi::xpath_node password : copy.select_nodes("//Password"))
    if (!password.node().text().empty()) password.node().text().set("***");
  return XmlToString(copy.document_element());
}

ManagerLog::ManagerLog() = default;
ManagerLog::~ManagerLog() = default;

bool ManagerLog::Write(const std::string& aFolder, const std::string& aLogId, bool aFailed, const std::string& aLine,
                       std::string* aError) {
  if (aFolder.empty()) return true;
  // A newline separates folder and log id in the key.
  std::unique_ptr<tVR_LogWriter>& writer = fWriters[aFolder + '\n' + aLogId];
  if (!writer) {
    std::string name = "VrReceiptPrinterManager";
    if (!aLogId.empty()) {
      name += '_';
      name += SafeFileNamePart(aLogId, 40);
    }
    try {
      writer = std::make_unique<tVR_LogWriter>(name, aFolder, 0, true);
    } catch (const VrError& e) {
      // The empty entry that operator[] made is dropped, so a later call tries again.
      fWriters.erase(aFolder + '\n' + aLogId);
      if (aError) *aError = e.what();
      return false;
    }
  }
  writer->Write(aFailed ? tVR_MessageType::let_error : tVR_MessageType::let_info,
                ReplaceAll(ReplaceAll(aLine, "\r", " "), "\n", " "));
  writer->Flush();
  return true;
}

}  // namespace vrtf::printer
