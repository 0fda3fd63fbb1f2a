#pragma once
// Modal message boxes, shown on the UI thread (see UiThread.h) from any thread.
#include <functional>
#include <string>

namespace vrtf::platform {

enum class MessageBoxKind { Information, Error, Question };
// Unavailable: no box could be shown (no display); nobody answered.
enum class MessageBoxAnswer { Unavailable, Ok, Yes, No };

// Information and Error boxes have an OK button, Question boxes Yes and No. Waits for the answer.
// The box is placed over the browser window that is open, if any.
MessageBoxAnswer ShowMessageBox(MessageBoxKind aKind, const std::string& aText);

// For tests: while set, every box that is shown is answered by the responder's result (called on
// the UI thread once the box is up) instead of by a person; Unavailable leaves the box up.
using MessageBoxResponder = std::function<MessageBoxAnswer(MessageBoxKind aKind, const std::string& aText)>;
void SetMessageBoxResponder(MessageBoxResponder aResponder);

}  // namespace vrtf::platform
