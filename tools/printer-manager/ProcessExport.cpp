// The plug-in's one export. Nothing is raised across it: every failure becomes an error reply,
// and only memory exhaustion leaves the reply empty.
#include <new>
#include <string>

#include "PrinterManager.h"
#include "VRTF_GLOBALBLUE_20.h"
#include "base/Text.h"

namespace {

BSTR ToBstr(const std::string& aUtf8) {
  if (aUtf8.empty()) return nullptr;
  const std::u16string text = vrtf::Utf8ToUtf16(aUtf8);
  BSTR result = vrtf_bstr_alloc_len(text.data(), static_cast<uint32_t>(text.size()));
  if (!result) throw std::bad_alloc();
  return result;
}

}  // namespace

// request stays the caller's; *reply and *error are allocated with the vrtf_bstr_* layout and
// become the caller's (null for an empty text). Returns 0, or -1 with the message in *error.
extern "C" __attribute__((visibility("default"))) int16_t Process(BSTR request, BSTR* reply, BSTR* error) {
  using vrtf::printer::PrinterManager;
  if (reply) *reply = nullptr;
  if (error) *error = nullptr;
  BSTR replyText = nullptr, errorText = nullptr;
  try {
    std::string requestText;
    const bool readable =
        vrtf::TryUtf16ToUtf8(std::u16string_view(request ? request : u"", vrtf_bstr_len(request)), requestText);
    const vrtf::printer::ManagerReply answer =
        readable ? PrinterManager::Instance().Process(requestText)
                 : PrinterManager::Instance().ErrorReply("Request is not valid UTF-16 text (unpaired surrogate)");
    replyText = ToBstr(answer.Xml);
    errorText = ToBstr(answer.Error);
    if (reply) *reply = replyText;
    else vrtf_bstr_free(replyText);
    if (error) *error = errorText;
    else vrtf_bstr_free(errorText);
    return answer.Result;
  } catch (...) {
    vrtf_bstr_free(replyText);
    vrtf_bstr_free(errorText);
    return -1;
  }
}
