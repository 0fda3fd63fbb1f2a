#include "platform/WaitWindow.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <cstdio>

#include "platform/UiThread.h"
#include "platform/posix/UiThreadInternal.h"

namespace vrtf::platform {
namespace {

// 0x00BBGGRR as a CSS colour.
std::string CssColour(uint32_t aColour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", aColour & 0xFF, (aColour >> 8) & 0xFF, (aColour >> 16) & 0xFF);
  return text;
}

PangoFontDescription* LabelFont(int aFontPoints, bool aBold) {
  PangoFontDescription* font = pango_font_description_new();
  // The desktop's own face, as the label shows it.
  GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr;
  gchar* fontName = nullptr;
  if (settings) g_object_get(settings, "gtk-font-name", &fontName, nullptr);
  if (fontName) {
    pango_font_description_free(font);
    font = pango_font_description_from_string(fontName);
    g_free(fontName);
  } else {
    pango_font_description_set_family(font, "Sans");
  }
  pango_font_description_set_size(font, aFontPoints * PANGO_SCALE);
  pango_font_description_set_weight(font, aBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return font;
}

int MeasureOnUiThread(const std::string& aText, int aFontPoints, bool aBold) {
  // Screen resolution when there is a screen, the usual 96 dpi otherwise.
  bool windowing = EnsureWindowing();
  PangoFontMap* fontMap = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(fontMap);
  double dpi = 96;
  if (windowing) {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && gdk_screen_get_resolution(screen) > 0) dpi = gdk_screen_get_resolution(screen);
  }
  pango_cairo_context_set_resolution(context, dpi);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = LabelFont(aFontPoints, aBold);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout, aText.c_str(), static_cast<int>(aText.size()));
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  return width;
}

class GtkWaitWindow final : public WaitWindow {
 public:
  ~GtkWaitWindow() override {
    if (fCreated) RunOnUiThreadOutsideHandlers([this] { Destroy(); });
  }

  int TextWidth(const std::string& aText, int aFontPoints, bool aBold) override {
    int width = 0;
    RunOnUiThread([&] { width = MeasureOnUiThread(aText, aFontPoints, aBold); });
    return width;
  }

  void Show(const WaitWindowLook& aLook) override {
    RunOnUiThread([&] {
      if (!EnsureWindowing()) return;
      if (!fWindow) Create();
      Apply(aLook);
      // The UI thread's loop draws it while the caller goes on with the work it announces.
      gtk_widget_show_all(fWindow);
    });
  }

  void Hide() override {
    if (!fCreated) return;
    RunOnUiThread([this] {
      if (fWindow) gtk_widget_hide(fWindow);
    });
  }

 private:
  void Create() {
    fWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(fWindow);
    gtk_window_set_decorated(GTK_WINDOW(fWindow), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(fWindow), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(fWindow), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(fWindow), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(fWindow), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(fWindow), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(fWindow), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(GTK_WINDOW(fWindow), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_widget_set_name(fWindow, "vrtf-wait");
    // Closing it by hand only hides it; Stop is what ends the wait.
    g_signal_connect(fWindow, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    fLabel = gtk_label_new("");
    gtk_label_set_justify(GTK_LABEL(fLabel), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(fLabel, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(fLabel, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(fWindow), fLabel);
    fStyle = gtk_css_provider_new();
    for (GtkWidget* widget : {fWindow, fLabel}) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(fStyle),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    fCreated = true;
  }

  void Apply(const WaitWindowLook& aLook) {
    std::string css = "#vrtf-wait { background-color: " + CssColour(aLook.BackgroundColour) +
                      "; } label { color: " + CssColour(aLook.TextColour) + "; font-size: " +
                      std::to_string(aLook.FontPoints) + "pt; font-weight: " + (aLook.Bold ? "bold" : "normal") + "; }";
    gtk_css_provider_load_from_data(fStyle, css.c_str(), -1, nullptr);
    gtk_label_set_text(GTK_LABEL(fLabel), aLook.Text.c_str());
    gtk_window_set_default_size(GTK_WINDOW(fWindow), aLook.ClientWidth, aLook.ClientHeight);
    gtk_window_resize(GTK_WINDOW(fWindow), aLook.ClientWidth, aLook.ClientHeight);
  }

  void Destroy() {
    if (fWindow) {
      gtk_widget_destroy(fWindow);
      g_object_unref(fWindow);
    }
    if (fStyle) g_object_unref(fStyle);
    fWindow = fLabel = nullptr;
    fStyle = nullptr;
    fCreated = false;
  }

  // Only touched on the UI thread, except fCreated.
  GtkWidget* fWindow = nullptr;
  GtkWidget* fLabel = nullptr;
  GtkCssProvider* fStyle = nullptr;
  std::atomic<bool> fCreated{false};
};

}  // namespace

std::unique_ptr<WaitWindow> CreateWaitWindow() { return std::make_unique<GtkWaitWindow>(); }

}  // namespace vrtf::platform
