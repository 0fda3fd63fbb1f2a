/*
 * Shows a task-modal message box on the UI thread and turns the pressed button into a
 * MessageBoxAnswer. ShowMessageBox hands the work to RunOnUiThread. There, ShowOnUiThread picks
 * the style flags, shows the box over TopBrowserWindow and maps the result. A responder stored by
 * SetMessageBoxResponder is shared under a mutex. When one is set, a thread-local CBT hook answers
 * the box on its first activation by posting the chosen button's command. The hook and the pending
 * answer are cleared again once MessageBoxW returns.
 */
#include "platform/MessageBox.h"

#include <mutex>

#include "platform/UiThread.h"
#include "platform/win32/BrowserWindowRegistry.h"
#include "platform/win32/UiThreadInternal.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

// Guards gResponder. Set from any thread by SetMessageBoxResponder and copied by ShowOnUiThread.
std::mutex gResponderMutex;
// Empty unless a responder was set; while empty, boxes wait for a real button press.
MessageBoxResponder gResponder;

struct PendingAnswer {
  MessageBoxKind kind;
  std::string text;
  MessageBoxResponder responder;
  // Set on the first activation so that later activations of the same box do not ask the responder
  // again or post a second command.
  bool answered = false;
};

// Thread-local because a WH_CBT hook installed for one thread runs on that thread; the pointer
// refers to a PendingAnswer on ShowOnUiThread's stack.
thread_local PendingAnswer* tPending = nullptr;
thread_local HHOOK tHook = nullptr;

// Unavailable becomes IDCANCEL, which ShowOnUiThread's default case then reports as No for a
// question and Ok otherwise.
int CommandOf(MessageBoxAnswer aAnswer) {
  switch (aAnswer) {
    case MessageBoxAnswer::Ok: return IDOK;
    case MessageBoxAnswer::Yes: return IDYES;
    case MessageBoxAnswer::No: return IDNO;
    case MessageBoxAnswer::Unavailable: break;
  }
  return IDCANCEL;
}

// For tests: once the box is up (its first activation), the responder's answer presses its button.
LRESULT CALLBACK AnswerWhenShown(int aCode, WPARAM aWParam, LPARAM aLParam) {
  if (aCode == HCBT_ACTIVATE && tPending && !tPending->answered) {
    tPending->answered = true;
    MessageBoxAnswer answer = MessageBoxAnswer::Unavailable;
    RunUiCallback([&] { answer = tPending->responder(tPending->kind, tPending->text); });
    // The activated window arrives in wParam; posting the command lets the box's own message loop
    // handle it once the box is running.
    PostMessageW(reinterpret_cast<HWND>(aWParam), WM_COMMAND, CommandOf(answer), 0);
  }
  return CallNextHookEx(tHook, aCode, aWParam, aLParam);
}

MessageBoxAnswer ShowOnUiThread(MessageBoxKind aKind, const std::string& aText) {
  UINT style = MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST;
  style |= aKind == MessageBoxKind::Error      ? MB_OK | MB_ICONERROR
           : aKind == MessageBoxKind::Question ? MB_YESNO | MB_ICONQUESTION
                                               : MB_OK | MB_ICONINFORMATION;
  MessageBoxResponder responder;
  {
    std::lock_guard<std::mutex> guard(gResponderMutex);
    // A copy is taken so the lock is not held while the box is up.
    responder = gResponder;
  }
  PendingAnswer pending{aKind, aText, responder};
  if (responder) {
    tPending = &pending;
    // The hook is installed only for this thread and before MessageBoxW, so it sees the box's
    // activation.
    tHook = SetWindowsHookExW(WH_CBT, AnswerWhenShown, nullptr, GetCurrentThreadId());
  }
  const int result = MessageBoxW(TopBrowserWindow(), Widen(aText).c_str(), L"", style);
  // Cleared after every box so that a later box without a responder never reaches the stale
  // pointer to this stack frame.
  if (tHook) UnhookWindowsHookEx(tHook);
  tHook = nullptr;
  tPending = nullptr;
  switch (result) {
    case IDYES: return MessageBoxAnswer::Yes;
    case IDNO: return MessageBoxAnswer::No;
    case IDOK: return MessageBoxAnswer::Ok;
    case 0: return MessageBoxAnswer::Unavailable;  // no box could be created
    default:
      // Closed without a button: a question counts as No, so nothing is given up by accident.
      return aKind == MessageBoxKind::Question ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
  }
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
