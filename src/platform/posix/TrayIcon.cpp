#include "platform/TrayIcon.h"

#include <gtk/gtk.h>

#include <atomic>

#include "platform/UiThread.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

// GTK 3's status icon is the notification-area icon that X11 desktops still embed; it is
// deprecated only in favour of desktop-specific services.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class GtkTrayIcon final : public TrayIcon {
 public:
  ~GtkTrayIcon() override {
    if (fCreated) RunOnUiThreadOutsideHandlers([this] { Destroy(); });
  }

  void Show(const TrayIconData& aData) override {
    RunOnUiThread([&] {
      if (!EnsureWindowing()) return;
      if (!fIcon) {
        fIcon = gtk_status_icon_new();
        fCreated = true;
      }
      gtk_status_icon_set_from_icon_name(fIcon, aData.IconName.c_str());
      gtk_status_icon_set_tooltip_text(fIcon, aData.Tip.c_str());
      gtk_status_icon_set_visible(fIcon, TRUE);
    });
  }

  void Remove() override {
    if (fCreated) RunOnUiThread([this] { Destroy(); });
  }

  std::string ShownTip() override {
    if (!fCreated) return "";
    std::string tip;
    RunOnUiThread([&] {
      if (!fIcon || !gtk_status_icon_get_visible(fIcon)) return;
      gchar* text = gtk_status_icon_get_tooltip_text(fIcon);
      tip = text ? text : "";
      g_free(text);
    });
    return tip;
  }

 private:
  void Destroy() {
    if (fIcon) {
      gtk_status_icon_set_visible(fIcon, FALSE);
      g_object_unref(fIcon);
    }
    fIcon = nullptr;
    fCreated = false;
  }

  GtkStatusIcon* fIcon = nullptr;  // UI thread only
  std::atomic<bool> fCreated{false};
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon() { return std::make_unique<GtkTrayIcon>(); }

}  // namespace vrtf::platform
