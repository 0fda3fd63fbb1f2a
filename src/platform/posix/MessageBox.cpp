#include "platform/MessageBox.h"

#include <gtk/gtk.h>

#include <mutex>

#include "platform/UiThread.h"
#include "platform/posix/BrowserWindowRegistry.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

std::mutex gResponderMutex;
MessageBoxResponder gResponder;

struct PendingAnswer {
  GtkDialog* dialog;  // held by the answering idle only
  MessageBoxKind kind;
  std::string text;
  MessageBoxResponder responder;
  bool scheduled = false;
};

gint ResponseOf(MessageBoxAnswer aAnswer) {
  switch (aAnswer) {
    case MessageBoxAnswer::Ok: return GTK_RESPONSE_OK;
    case MessageBoxAnswer::Yes: return GTK_RESPONSE_YES;
    case MessageBoxAnswer::No: return GTK_RESPONSE_NO;
    case MessageBoxAnswer::Unavailable: break;
  }
  return GTK_RESPONSE_DELETE_EVENT;
}

gboolean AnswerFromResponder(gpointer aData) {
  auto* pending = static_cast<PendingAnswer*>(aData);
  MessageBoxAnswer answer = MessageBoxAnswer::Unavailable;
  RunUiCallback([&] { answer = pending->responder(pending->kind, pending->text); });
  gtk_dialog_response(pending->dialog, ResponseOf(answer));
  return G_SOURCE_REMOVE;
}

void FreeAnswering(gpointer aData) {
  auto* pending = static_cast<PendingAnswer*>(aData);
  g_object_unref(pending->dialog);
  delete pending;
}

void FreeWaiting(gpointer aData, GClosure*) { delete static_cast<PendingAnswer*>(aData); }

// The responder answers once the box is really up, as a person would.
void AnswerWhenMapped(GtkWidget* aDialog, gpointer aData) {
  auto* waiting = static_cast<PendingAnswer*>(aData);
  if (waiting->scheduled) return;
  waiting->scheduled = true;
  auto* answering = new PendingAnswer(*waiting);
  answering->dialog = GTK_DIALOG(g_object_ref(aDialog));
  g_idle_add_full(G_PRIORITY_DEFAULT, AnswerFromResponder, answering, FreeAnswering);
}

MessageBoxAnswer ShowOnUiThread(MessageBoxKind aKind, const std::string& aText) {
  if (!EnsureWindowing()) return MessageBoxAnswer::Unavailable;
  GtkMessageType type = aKind == MessageBoxKind::Error      ? GTK_MESSAGE_ERROR
                        : aKind == MessageBoxKind::Question ? GTK_MESSAGE_QUESTION
                                                            : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = aKind == MessageBoxKind::Question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK;
  GtkWidget* dialog = gtk_message_dialog_new(TopBrowserWindow(), GTK_DIALOG_MODAL, type, buttons, "%s", aText.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  MessageBoxResponder responder;
  {
    std::lock_guard<std::mutex> guard(gResponderMutex);
    responder = gResponder;
  }
  if (responder) {
    auto* waiting = new PendingAnswer{nullptr, aKind, aText, responder};
    g_signal_connect_data(dialog, "map", G_CALLBACK(AnswerWhenMapped), waiting, FreeWaiting, GConnectFlags(0));
  }
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_YES: return MessageBoxAnswer::Yes;
    case GTK_RESPONSE_NO: return MessageBoxAnswer::No;
    case GTK_RESPONSE_OK: return MessageBoxAnswer::Ok;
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
