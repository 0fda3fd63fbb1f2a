// Message boxes as a client of the window program: the box is shown there, and the UI thread
// handles the program's other events while it waits for the answer.
#include "platform/MessageBox.h"

#include <mutex>
#include <optional>

#include "platform/UiThread.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

std::mutex gResponderMutex;
MessageBoxResponder gResponder;

const char* KindName(MessageBoxKind aKind) {
  switch (aKind) {
    case MessageBoxKind::Error: return "error";
    case MessageBoxKind::Question: return "question";
    case MessageBoxKind::Information: break;
  }
  return "information";
}

const char* AnswerName(MessageBoxAnswer aAnswer) {
  switch (aAnswer) {
    case MessageBoxAnswer::Ok: return "ok";
    case MessageBoxAnswer::Yes: return "yes";
    case MessageBoxAnswer::No: return "no";
    case MessageBoxAnswer::Unavailable: break;
  }
  return "none";
}

MessageBoxAnswer ShowOnUiThread(MessageBoxKind aKind, const std::string& aText) {
  if (!EnsureWindowing()) return MessageBoxAnswer::Unavailable;
  MessageBoxResponder responder;
  {
    std::lock_guard<std::mutex> guard(gResponderMutex);
    responder = gResponder;
  }
  std::optional<MessageBoxAnswer> answer;
  uint64_t id = 0;
  id = AddWindowObject([&](const nlohmann::json& aEvent) {
    const std::string type = aEvent.value("t", "");
    if (type == "box.shown" && responder) {
      // The responder answers once the box is really up, as a person would; the answer travels
      // back to the program as a click would.
      // Unavailable leaves the box up, to be answered by a person or to go with its window.
      MessageBoxAnswer given = responder(aKind, aText);
      if (given != MessageBoxAnswer::Unavailable) {
        SendToWindowProgram({{"t", "box.respond"}, {"id", id}, {"answer", AnswerName(given)}});
      }
    } else if (type == "box.answer") {
      const std::string name = aEvent.value("answer", "");
      if (name == "yes") answer = MessageBoxAnswer::Yes;
      else if (name == "no") answer = MessageBoxAnswer::No;
      else if (name == "ok") answer = MessageBoxAnswer::Ok;
      // Closed without a button, or with its window: a question counts as No, so nothing is given
      // up by accident.
      else answer = aKind == MessageBoxKind::Question ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
    } else if (type == "gone") {
      answer = MessageBoxAnswer::Unavailable;
    }
  });
  bool sent = SendToWindowProgram({{"t", "box.show"},
                                   {"id", id},
                                   {"kind", KindName(aKind)},
                                   {"text", aText},
                                   {"window", TopBrowserWindowId()},
                                   {"reportShown", static_cast<bool>(responder)}});
  if (sent) RunUiLoopUntil([&] { return answer.has_value(); });
  RemoveWindowObject(id);
  return answer.value_or(MessageBoxAnswer::Unavailable);
}

}  // namespace

MessageBoxAnswer ShowMessageBox(MessageBoxKind aKind, const std::string& aText) {
  MessageBoxAnswer answer = MessageBoxAnswer::Unavailable;
  RunOnUiThread([&] { answer = ShowOnUiThread(aKind, aText); });
  return answer;
}

void SetMessageBoxResponder(MessageBoxResponder aResponder) {
  std::lock_guard<std::mutex> guard(gResponderMutex);
  gResponder = std::move(aResponder);
}

}  // namespace vrtf::platform
