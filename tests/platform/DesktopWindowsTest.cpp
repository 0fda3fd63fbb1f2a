// What the application shows on the desktop besides its forms: the wait window, as the window
// program reports it (its own GTK windows, read back pixel by pixel), and the tray icon.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/Application.h"
#include "base/Wait.h"
#include "platform/WaitWindow.h"
#include "platform/WindowProgram.h"

namespace vrtf {
namespace {

// found means any wait window was listed; the geometry fields stay 0 unless the window was
// visible.
struct ShownWaitWindow {
  bool found = false, visible = false, decorated = true;
  std::string text;
  int width = 0, height = 0, x = 0, y = 0, screenWidth = 0, screenHeight = 0;
  uint32_t background = 0;  // 0xRRGGBB at a corner
  bool hasTextPixels = false;
};

ShownWaitWindow LookUpWaitWindow() {
  ShownWaitWindow shown;
  // With no callback and exceptions off, bad JSON yields a discarded value, which is not an
  // object, so a garbled description counts as no window.
  nlohmann::json desktop = nlohmann::json::parse(platform::DescribeDesktop(), nullptr, false);
  if (!desktop.is_object()) return shown;
  // Each listed window overwrites the fields, so with several listed, the last one wins.
  for (const nlohmann::json& window : desktop.value("waitWindows", nlohmann::json::array())) {
    shown.found = true;
    shown.visible = window.value("visible", false);
    shown.decorated = window.value("decorated", true);
    shown.text = window.value("text", "");
    if (!shown.visible) continue;
    shown.width = window.value("width", 0);
    shown.height = window.value("height", 0);
    shown.x = window.value("x", 0);
    shown.y = window.value("y", 0);
    shown.screenWidth = window.value("screenWidth", 0);
    shown.screenHeight = window.value("screenHeight", 0);
    shown.background = window.value("background", 0u);
    shown.hasTextPixels = window.value("hasTextPixels", false);
  }
  return shown;
}

// Polls until aReady holds or five seconds are up; the window is drawn by the UI thread's loop.
ShownWaitWindow WaitFor(const std::function<bool(const ShownWaitWindow&)>& aReady) {
  ShownWaitWindow shown;
  // 250 polls 20 ms apart make the five seconds. The last state is returned even if aReady never
  // held, and the checks that follow then fail.
  for (int attempt = 0; attempt < 250; ++attempt) {
    shown = LookUpWaitWindow();
    if (aReady(shown)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shown;
}

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  // An unset or empty DISPLAY both count as no display.
  return display && *display;
}

TEST(GtkWaitWindowTest, ShowsADarkBlueBorderlessWindowCentredAndSizedToItsLabel) {
  if (!HasDisplay()) GTEST_SKIP() << "needs a display (the test command runs it under xvfb-run)";
  tVR_Wait wait(platform::CreateWaitWindow());
  // Look measures the window for this language and caption without showing it.
  platform::WaitWindowLook look = wait.Look("en", "Printing");
  // 10-point bold text measures wider than the bare 100 pixels the window starts from.
  EXPECT_GT(look.ClientWidth, 100);

  wait.Start("en", "Printing");
  // The wait also requires the window's colour, so the pixel checks run once it is painted.
  ShownWaitWindow shown = WaitFor([](const ShownWaitWindow& s) { return s.visible && s.background == 0x0C1975; });
  ASSERT_TRUE(shown.found);
  EXPECT_TRUE(shown.visible);
  EXPECT_FALSE(shown.decorated);
  // The English prompt comes first, then the caption on its own line.
  EXPECT_EQ(shown.text, "Wait please ...\nPrinting");
  EXPECT_EQ(shown.width, look.ClientWidth);
  EXPECT_EQ(shown.height, 50);
  EXPECT_EQ(shown.background, 0x0C1975u);  // 7674124 as 0x00BBGGRR
  EXPECT_TRUE(shown.hasTextPixels);
  // The window's centre lies within 2 pixels of the screen's centre on both axes.
  EXPECT_NEAR(shown.x + shown.width / 2, shown.screenWidth / 2, 2);
  EXPECT_NEAR(shown.y + shown.height / 2, shown.screenHeight / 2, 2);

  wait.Stop();
  shown = WaitFor([](const ShownWaitWindow& s) { return !s.visible; });
  EXPECT_TRUE(shown.found);
  EXPECT_FALSE(shown.visible);

  // A second start reuses the window with the new language's text.
  wait.Start("pt");
  const int ptWidth = wait.Look("pt").ClientWidth;
  shown = WaitFor([&](const ShownWaitWindow& s) { return s.visible && s.width == ptWidth; });
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.text, "Aguarde, por favor ...");
  EXPECT_EQ(shown.width, ptWidth);
}

TEST(GtkWaitWindowTest, GoesAwayWithItsOwner) {
  if (!HasDisplay()) GTEST_SKIP() << "needs a display (the test command runs it under xvfb-run)";
  {
    tVR_Wait wait(platform::CreateWaitWindow());
    wait.Start("es");
    EXPECT_TRUE(WaitFor([](const ShownWaitWindow& s) { return s.visible; }).visible);
  }
  // Once tVR_Wait is destroyed, the window is no longer listed at all, not merely hidden.
  EXPECT_FALSE(LookUpWaitWindow().found);
}

TEST(GtkWaitWindowTest, MeasuresTextWithoutADisplayToo) {
  std::unique_ptr<platform::WaitWindow> window = platform::CreateWaitWindow();
  // TextWidth takes the text, a point size and a bold flag. It needs no display, so this test is
  // never skipped.
  int one = window->TextWidth("Wait please ...", 10, true);
  int two = window->TextWidth("Wait please ...\nWait please ... Wait please ...", 10, true);
  EXPECT_GT(one, 50);
  EXPECT_GT(two, one);  // the widest line decides
  EXPECT_GT(window->TextWidth("Wait please ...", 20, true), one);
  window->Hide();  // never shown: nothing to do
}

TEST(TrayIconTest, ShowsTheDescriptionOrTheGivenTipAndGoesAwayWithTheWindows) {
  if (!HasDisplay()) GTEST_SKIP() << "needs a display (the test command runs it under xvfb-run)";
  tVR_Application application({"/BATCH"});
  // Before any icon is shown, the tip reads empty.
  EXPECT_EQ(application.ShownTrayTip(), "");
  application.SetNotifyIcon(true);
  EXPECT_TRUE(application.NotifyIcon());
  ASSERT_FALSE(application.Info().Description.empty());
  // With no Tip set, the shown tip is the application's description.
  EXPECT_EQ(application.ShownTrayTip(), application.Info().Description);

  application.IconData().Tip = "Tax free: printing";
  // The new Tip is checked after SetNotifyIcon(true) runs again.
  application.SetNotifyIcon(true);
  EXPECT_EQ(application.ShownTrayTip(), "Tax free: printing");

  application.SetNotifyIcon(false);
  EXPECT_FALSE(application.NotifyIcon());
  EXPECT_EQ(application.ShownTrayTip(), "");

  application.SetNotifyIcon(true);
  // ReleaseWindows also removes the icon, as the checks below show.
  application.ReleaseWindows();
  EXPECT_FALSE(application.NotifyIcon());
  EXPECT_EQ(application.ShownTrayTip(), "");
}

}  // namespace
}  // namespace vrtf
