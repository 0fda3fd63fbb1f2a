// printer-manager-render: prints the document of one PRINTNFR envelope file as the driver would,
// as one job (OPEN, PRINTNFR, CLOSE), and says where the picture went. Relative image paths in
// the file are taken from the file's own folder.
#include <cstdio>
#include <string>

#include "PrinterManager.h"
#include "base/XmlUtils.h"
#include "platform/FileSystem.h"

using namespace vrtf;

namespace {

// Sends one request, prints the reply XML to standard output and any error to standard error, and
// returns the reply's Handle text, or "-1" when there is none. aOk only goes from true to false,
// so one failed call fails the run.
std::string Run(printer::PrinterManager& aManager, const pugi::xml_document& aRequest, bool& aOk) {
  const printer::ManagerReply reply = aManager.Process(XmlToString(aRequest));
  aOk = aOk && reply.Result == 0;
  std::printf("%s\n", reply.Xml.c_str());
  if (reply.Result != 0) std::fprintf(stderr, "error: %s\n", reply.Error.c_str());
  pugi::xml_document document;
  document.load_string(reply.Xml.c_str());
  return document.document_element().child("Handle").text().as_string("-1");
}

// Sets the child's text, inserting the child before aBefore when the parent has none, or updating
// it in place when it exists.
void SetChild(pugi::xml_node aParent, const char* aName, const std::string& aValue, pugi::xml_node aBefore) {
  pugi::xml_node node = aParent.child(aName);
  if (!node) node = aParent.insert_child_before(aName, aBefore);
  node.text().set(aValue.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ENVELOPE.xml\n  Pictures go to $%s, else the temporary folder.\n", argv[0],
                 printer::kOutputFolderVariable);
    return 2;
  }
  std::string text;
  if (!platform::ReadWholeFile(argv[1], text)) {
    std::fprintf(stderr, "error: %s cannot be read\n", argv[1]);
    return 1;
  }
  pugi::xml_document envelope;
  if (!envelope.load_string(text.c_str())) {
    std::fprintf(stderr, "error: %s is not XML\n", argv[1]);
    return 1;
  }
  const std::string folder = platform::FolderOf(argv[1]);
  pugi::xml_node root = envelope.document_element();
  // Relative image paths are joined to the envelope's folder, so the PRINTNFR request works from
  // any current folder. Paths starting with '/' are left as they are.
  for (pugi::xpath_node image : envelope.select_nodes("//NFReceipt//Image/Value")) {
    pugi::xml_text value = image.node().text();
    const std::string path = value.as_string();
    if (!path.empty() && path[0] != '/' && !folder.empty()) value.set(platform::JoinPath(folder, path).c_str());
  }

  printer::PrinterManager& manager = printer::PrinterManager::Instance();
  bool ok = true;
  pugi::xml_document open;
  // OPEN is a copy of the envelope without the receipt and any old Handle, so the manager starts a
  // fresh job with the same connection settings.
  open.append_copy(root);
  open.document_element().remove_child("NFReceipt");
  open.document_element().remove_child("Handle");
  SetChild(open.document_element(), "Method", "OPEN", pugi::xml_node());
  const std::string handle = Run(manager, open, ok);
  // Without a job there is nothing to print or close, so a failed OPEN stops here with exit status
  // 1.
  if (!ok) return 1;

  // The handle from OPEN is inserted before Method, or replaces the text of a Handle the envelope
  // already had.
  SetChild(root, "Handle", handle, root.child("Method"));
  SetChild(root, "Method", "PRINTNFR", pugi::xml_node());
  // A PRINTNFR failure is only recorded in ok, and CLOSE still runs, so the job is ended either
  // way.
  Run(manager, envelope, ok);

  pugi::xml_document close;
  close.append_copy(root);
  close.document_element().remove_child("NFReceipt");
  SetChild(close.document_element(), "Method", "CLOSE", pugi::xml_node());
  Run(manager, close, ok);
  return ok ? 0 : 1;
}
