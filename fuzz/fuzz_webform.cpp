// The issuing page's messages, as the browser hands them to the window: one message per input
// line, through the window's message handler (ReceiveEvent and the issued form it stores), with a
// stand-in for the browser window. A message may only end the window (OK with the form, or Abort
// with the page's error) or be logged and dropped; any exception or crash is a finding. A voucher
// PDF the form writes must land in the voucher folder and is removed again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzFolders.h"
#include "globalblue/Countries.h"
#include "globalblue/GlobalBlueState.h"
#include "globalblue/VoucherContent.h"
#include "globalblue/WebForm.h"
#include "platform/BrowserWindow.h"

namespace vrtf {

namespace {

// Records nothing; the handlers only ask it to run scripts, show the page and hide.
class SilentBrowserWindow final : public platform::BrowserWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void SetLabelText(const std::string&) override {}
  void SetWaitCursor(bool) override {}
  void ShowBrowser() override {}
  void CreateBrowser() override {}
  void Navigate(const std::string&) override {}
  void ExecuteScript(const std::string&) override {}
  void ProcessPendingEvents() override {}
};

std::filesystem::path gVoucherFolder;

}  // namespace

class WebFormMessageDriver {
 public:
  static void Run(std::string_view aMessages) {
    TTF_GLOBALBLUE_WebForm form;
    form.URL = "http://127.0.0.1:9";
    form.PostData = "a=1";
    size_t logged = 0;
    form.OnWriteLog = [&logged](tVR_MessageType, const std::string& aTitle, const std::string& aMessage) {
      logged += aTitle.size() + aMessage.size();
    };
    form.EdgeBrowser1 = std::make_unique<SilentBrowserWindow>();
    while (!aMessages.empty() && !form.fClosed) {
      const size_t end = aMessages.find('\n');
      const std::string message(aMessages.substr(0, end));
      aMessages = end == std::string_view::npos ? std::string_view() : aMessages.substr(end + 1);
      // A message the browser could not read as text arrives as a read error instead.
      if (message.rfind("!", 0) == 0)
        form.EdgeBrowser1WebMessageReceived("", message.substr(1));
      else
        form.EdgeBrowser1WebMessageReceived(message, "");
    }
    // Released here, so the destructor has no window to hand to the UI thread.
    form.EdgeBrowser1.reset();
    Check(form);
  }

 private:
  static void Check(const TTF_GLOBALBLUE_WebForm& aForm) {
    if (aForm.fClosed != (aForm.fModalResult != TModalResult::mrNone)) std::abort();
    if (aForm.fModalResult == TModalResult::mrCancel) std::abort();  // only the assistant cancels
    const std::string& pdf = aForm.PdfFileName();
    if (pdf.empty()) return;
    if (aForm.fModalResult != TModalResult::mrOk) std::abort();  // a form is stored only with OK
    if (std::filesystem::path(pdf).parent_path() != gVoucherFolder) std::abort();
    std::error_code ignored;
    std::filesystem::remove(pdf, ignored);
  }
};

}  // namespace vrtf

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Voucher PDFs go to a folder of this run's own.
  vrtf::fuzz::UseRunTemporaryFolder("webform");
  const std::string probe = vrtf::VoucherPdfPath("probe");
  vrtf::gVoucherFolder = std::filesystem::path(probe).parent_path();
  // The country list a session holds, so a traveller's country of residence can be found.
  auto italy = std::make_unique<vrtf::kTaxFree_GLOBALBLUE_Country>();
  italy->AlpCode3 = "ITA";
  italy->AlpCode2 = "IT";
  italy->CountryCode = 380;
  vrtf::gCountries.push_back(std::move(italy));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrtf::WebFormMessageDriver::Run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
