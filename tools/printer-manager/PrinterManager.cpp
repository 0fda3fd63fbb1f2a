/*
 * Serves the printer manager's requests, one at a time under fMutex: OPEN makes a Job with its own
 * handle, code page, picture folder and printer sink; PRINTNONFISCAL reads the receipt XML, lays
 * it out, encodes it as ESC/POS, saves PNG pictures of the paper and then sends the bytes to the
 * job's sink; CLOSE drops the job. fJobs maps each handle to its job, and fLastHandle numbers
 * them. Every request, whether it succeeds or fails, fills an Outcome, which Reply turns into the
 * XML answer and Log writes as one line.
 */
#include "PrinterManager.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "PaperLayout.h"
#include "PaperPicture.h"
#include "ManagerLog.h"
#include "base/Text.h"
#include "base/VrError.h"
#include "base/XmlUtils.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Process.h"
#include "receipt/NFReceipt.h"
#include "receipt/krptUtil.h"

namespace vrtf::printer {

// State of one open handle, kept from OPEN to CLOSE; the job owns its printer sink.
struct PrinterManager::Job {
  int32_t Handle = 0;
  std::string LogId;
  std::string OutputFolder;
  std::string LogFolder;
  EscPosOptions Options;
  std::unique_ptr<PrinterSink> Sink;
  // Counts the documents printed on this handle, so each document's picture files get their own
  // number.
  int Documents = 0;
};

// What one request has done so far; Reply and Log read it even when the request failed partway.
struct PrinterManager::Outcome {
  int32_t Handle = -1;
  std::vector<std::string> Pictures;
  // Set only after the sink has taken the bytes, so a failed print shows no PrinterBytes in the
  // reply.
  std::optional<size_t> PrinterBytes;
  std::string Printer;
  std::vector<std::string> Warnings;
  // Where the request is logged: the job's log folder, else the environment's.
  std::string LogFolder = platform::GetEnvironment(kLogFolderVariable).value_or("");
  std::string LogId;
};

namespace {

using namespace tVR_XMLUtils;

void CheckProtocol(const std::string& aProtocol) {
  // An empty protocol means ESC/POS.
  if (aProtocol.empty() || SameText(aProtocol, "ESCPOS") || SameText(aProtocol, "ESC/POS")) return;
  throw VrError("Protocol " + aProtocol + " is not supported (ESCPOS)");
}

int CodePageOf(const ManagerRequest& aRequest) {
  const std::string text = aRequest.Parameter("CodePage");
  // No parameter means EscPosOptions' default; text that is not a number, or a code page the
  // printer lacks, raises VrError.
  if (text.empty()) return EscPosOptions{}.CodePage;
  int32_t codePage = 0;
  if (!TryStrToInt(text, codePage) || !IsPrinterCodePage(codePage))
    throw VrError("CodePage " + text + " is not supported (437, 737, 850, 858, 860, 866, 1250, 1251, 1252, 1253, 28597)");
  return codePage;
}

std::string OutputFolderOf(const ManagerRequest& aRequest) {
  // The request's folder first, then the environment variable, then the temporary folder.
  std::string folder = aRequest.Parameter("OutputFolder");
  if (folder.empty()) folder = platform::GetEnvironment(kOutputFolderVariable).value_or("");
  if (folder.empty()) folder = platform::TemporaryFolder();
  return folder;
}

// The pictures only show what was printed: a folder that cannot take them is a warning, never a
// reason to keep the printer from printing.
bool PictureFolderReady(const std::string& aFolder, std::vector<std::string>& aWarnings) {
  std::string error;
  if (platform::CreateFolders(aFolder, &error)) return true;
  aWarnings.push_back("Picture folder " + aFolder + " cannot be created: " + error);
  return false;
}

// Written whole under a temporary name and then renamed, so that a full or read-only folder
// never leaves a cut-off or empty picture behind.
bool WritePicture(const std::string& aPath, const std::string& aPng, std::vector<std::string>& aWarnings) {
  const std::string partial = aPath + ".part";
  // A partial file is removed on any failure, whether the write or the rename failed.
  if (platform::WriteWholeFile(partial, aPng) && platform::RenameFile(partial, aPath)) return true;
  platform::RemoveFile(partial);
  aWarnings.push_back("Picture " + aPath + " cannot be written");
  return false;
}

// The reader of the print document leaves out a barcode's alignment; the envelope carries it.
void ReadBarcodeAlignments(const pugi::xml_node& aLinesNode, kReceiptMessageLines& aLines) {
  // Walks the Barcode, Text and Image elements in step with aLines, on the assumption that the
  // reader made one line for each, in the same order; other nodes are skipped, and only a
  // non-empty Alignment replaces the line's own.
  size_t index = 0;
  for (pugi::xml_node node = aLinesNode.first_child(); node && index < aLines.size(); node = node.next_sibling()) {
    const std::string_view name = node.name();
    if (node.type() != pugi::node_element || (name != "Barcode" && name != "Text" && name != "Image")) continue;
    kReceiptMessageLine& line = *aLines[index++];
    if (name == "Barcode" && !GetNodeValueAsString(node, "Alignment").empty())
      line.Alignment = krptUtil::DecodeAlignment(GetNodeValueAsString(node, "Alignment"));
  }
}

std::string TimeStamp() {
  const platform::LocalTime now = platform::CurrentLocalTime();
  char text[32];
  // Digits from the year down to milliseconds, so names in one folder sort by time.
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d", now.year, now.month, now.day, now.hour, now.minute,
                now.second, now.millisecond);
  return text;
}

}  // namespace

std::string SafeFileNamePart(std::string_view aText, size_t aMaxLength) {
  std::string name;
  // Cuts to aMaxLength first, then replaces every byte outside A-Z, a-z, 0-9, '_', '-' and '.', so
  // "a b/c" becomes "a_b_c" and each byte of a UTF-8 character becomes '_'.
  for (char c : aText.substr(0, aMaxLength)) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    name += safe ? c : '_';
  }
  return name;
}

PrinterManager::PrinterManager() {
  // "{XXXXXXXX-..." -> the first eight hexadecimal digits.
  fProcessTag = SafeFileNamePart(platform::NewGuidText().substr(1, 8), 8);
}

PrinterManager::~PrinterManager() = default;

PrinterManager& PrinterManager::Instance() {
  // Built on first use; the one instance serves every request.
  static PrinterManager manager;
  return manager;
}

PrinterManager::Job& PrinterManager::FindJob(const ManagerRequest& aRequest) {
  // A request without a handle fails before any job is looked up.
  if (!aRequest.Handle) throw VrError("Handle is missing: " + aRequest.MethodName + " needs the handle of an OPEN");
  auto found = fJobs.find(*aRequest.Handle);
  if (found == fJobs.end()) throw VrError("Handle " + std::to_string(*aRequest.Handle) + " is not open");
  return *found->second;
}

void PrinterManager::Open(const ManagerRequest& aRequest, Outcome& aOutcome) {
  // Taken before anything can fail, so a failed OPEN is still logged in the requested folder.
  if (!aRequest.Parameter("LogFolder").empty()) aOutcome.LogFolder = aRequest.Parameter("LogFolder");
  CheckProtocol(aRequest.Parameter("Protocol"));
  auto job = std::make_unique<Job>();
  job->LogId = aRequest.LogId;
  job->LogFolder = aOutcome.LogFolder;
  job->Options.CodePage = CodePageOf(aRequest);
  job->OutputFolder = OutputFolderOf(aRequest);
  // A picture folder that cannot be made only adds a warning; the job still opens.
  PictureFolderReady(job->OutputFolder, aOutcome.Warnings);
  job->Sink = OpenPrinterSink(aRequest.Connection);
  // The number is used only once the sink has opened, so a failed OPEN takes no handle.
  job->Handle = ++fLastHandle;
  aOutcome.Handle = job->Handle;
  aOutcome.Printer = job->Sink->Describe();
  fJobs.emplace(job->Handle, std::move(job));
}

void PrinterManager::Print(const ManagerRequest& aRequest, Outcome& aOutcome) {
  Job& job = FindJob(aRequest);
  aOutcome.Handle = job.Handle;
  aOutcome.Printer = job.Sink->Describe();
  aOutcome.LogFolder = job.LogFolder;

  kNFReceipt document;
  // The printer manager prints text as it comes; the code page decides what the printer shows.
  document.SetSupportSpecialChars(true);
  // The reader drops barcode alignment, so the three calls below put it back from the same XML.
  document.Deserialize(aRequest.Document);
  pugi::xml_node receipt = FindChild(aRequest.Document.document_element(), "NFReceipt");
  ReadBarcodeAlignments(FindChild(FindChild(receipt, "Header"), "Lines"), document.HeaderLines);
  ReadBarcodeAlignments(FindChild(receipt, "Lines"), document.Lines);
  ReadBarcodeAlignments(FindChild(FindChild(receipt, "Footer"), "Lines"), document.FooterLines);

  // Everything is laid out and encoded before anything is written, so a document that cannot be
  // printed leaves neither a picture nor half a printout.
  PaperDocument paper = LayOutDocument(document);
  // Moved before encoding, so a later failure still reports the layout's warnings.
  aOutcome.Warnings = std::move(paper.Warnings);
  const std::string bytes = EncodeEscPos(paper, job.Options);

  // Counted before the pictures, so a document whose pictures fail still takes its number.
  const int number = ++job.Documents;
  std::vector<std::string> pictures;
  try {
    pictures = DrawPaperPictures(paper);
  } catch (const VrError& e) {
    // A picture that cannot be drawn, for instance one over cairo's height limit, is only a
    // warning; the printout goes ahead.
    aOutcome.Warnings.push_back(e.what());
  }
  if (!pictures.empty() && PictureFolderReady(job.OutputFolder, aOutcome.Warnings)) {
    std::string name = "receipt_";
    if (!job.LogId.empty()) name += SafeFileNamePart(job.LogId, 40) + "_";
    // For example receipt_<log id>_<time>_<tag>_3-2 is handle 3's second document, with _1, _2
    // added when it spans several pictures.
    name += TimeStamp() + "_" + fProcessTag + "_" + std::to_string(job.Handle) + "-" + std::to_string(number);
    for (size_t i = 0; i < pictures.size(); ++i) {
      // A document longer than one picture: _1, _2, ... in paper order.
      std::string file = name;
      if (pictures.size() > 1) file += '_' + std::to_string(i + 1);
      const std::string path = platform::JoinPath(job.OutputFolder, file + ".png");
      if (WritePicture(path, pictures[i], aOutcome.Warnings)) aOutcome.Pictures.push_back(path);
    }
  }

  // Written last: if the sink fails, the pictures stay saved but PrinterBytes stays unset.
  job.Sink->Write(bytes);
  aOutcome.PrinterBytes = bytes.size();
}

void PrinterManager::Close(const ManagerRequest& aRequest, Outcome& aOutcome) {
  Job& job = FindJob(aRequest);
  aOutcome.Handle = job.Handle;
  aOutcome.Printer = job.Sink->Describe();
  aOutcome.LogFolder = job.LogFolder;
  // Erasing destroys the Job and with it its sink.
  fJobs.erase(job.Handle);
}

ManagerReply PrinterManager::Process(std::string_view aRequest) {
  Outcome outcome;
  std::string method, error;
  // Held for the whole request, so jobs and handles never change under two requests at once.
  std::lock_guard<std::mutex> lock(fMutex);
  ManagerRequest request;
  try {
    ParseManagerRequest(aRequest, request);
    method = request.MethodName;
    outcome.LogId = request.LogId;
    switch (request.Method) {
      case ManagerMethod::Open: Open(request, outcome); break;
      case ManagerMethod::PrintNonFiscal: Print(request, outcome); break;
      case ManagerMethod::Close: Close(request, outcome); break;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory leaves without a reply or a log line.
    throw;
  } catch (const std::exception& raised) {
    error = raised.what();
    // An exception with no message still counts as an error, because an empty error means success.
    if (error.empty()) error = "Unknown error";
  }
  // Built after the catch, so a failure in any step still gets a full reply.
  ManagerReply reply = Reply(method, outcome, error);
  // The raw text of a request that is no XML may hold a password; it is not logged.
  Log(method, outcome, error, request.Document.document_element() ? LoggableRequest(request.Document) : "(not XML)",
      reply);
  return reply;
}

ManagerReply PrinterManager::ErrorReply(const std::string& aMessage) {
  Outcome outcome;
  ManagerReply reply = Reply("", outcome, aMessage);
  // The lock covers only the log, since building the reply touches no shared state.
  std::lock_guard<std::mutex> lock(fMutex);
  Log("", outcome, aMessage, "(not text)", reply);
  return reply;
}

void PrinterManager::Log(const std::string& aMethod, const Outcome& aOutcome, const std::string& aError,
                         const std::string& aRequest, const ManagerReply& aReply) {
  std::string replyText = aReply.Xml;
  // Drops the XML declaration so that the reply sits in the log line as bare elements.
  if (replyText.rfind("<?xml", 0) == 0) replyText.erase(0, replyText.find("?>") + 2);
  std::string line = aMethod.empty() ? std::string("Request") : aMethod;
  line += aError.empty() ? " done" : " failed";
  if (!aOutcome.Warnings.empty()) line += " with " + std::to_string(aOutcome.Warnings.size()) + " warning(s)";
  fLog.Write(aOutcome.LogFolder, aOutcome.LogId, !aError.empty(), line + " - Request:" + aRequest + " - Reply:" + replyText);
}

ManagerReply PrinterManager::Reply(const std::string& aMethod, const Outcome& aOutcome, const std::string& aError) {
  ManagerReply reply;
  reply.Error = aError;
  // 0 on success, -1 on any error.
  reply.Result = aError.empty() ? 0 : -1;
  pugi::xml_document document;
  pugi::xml_node root = krptUtil::AddDocumentElement(document, "ReceiptPrinterManager");
  root.append_attribute("Version") = "1.0";
  if (!aMethod.empty()) AddNode(root, "Method", aMethod);
  AddNode(root, "Error", aError.empty() ? "False" : "True");
  AddNode(root, "ErrorMessage", aError);
  // On error the handle is always -1, even when the request named an open job.
  AddNode(root, "Handle", std::to_string(aError.empty() ? aOutcome.Handle : -1));
  if (!aOutcome.Printer.empty()) AddNode(root, "Printer", aOutcome.Printer);
  for (const std::string& picture : aOutcome.Pictures) AddNode(root, "Picture", picture);
  if (aOutcome.PrinterBytes) AddNode(root, "PrinterBytes", std::to_string(*aOutcome.PrinterBytes));
  for (const std::string& warning : aOutcome.Warnings) AddNode(root, "Warning", warning);
  reply.Xml = XmlToString(document);
  return reply;
}

}  // namespace vrtf::printer
