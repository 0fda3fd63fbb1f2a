/*
 * Tests the application's helper services: the wait window's text, look and show/hide order, the
 * case-insensitive setup store, the language-keyed message table, the stack of timers and the
 * single-instance lock. The wait window tests plug in FakeWaitWindow, which logs each call into a
 * vector owned by the test so that the whole order can be compared at the end. Tests that need the
 * global application get one from ScopedBatchApplication for their own scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/Application.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "support/ScopedBatchApplication.h"
#include "support/TempFolder.h"

namespace vrtf {
namespace {

// Records what the wait window was asked to do; every character is 8 pixels wide.
struct FakeWaitWindow : platform::WaitWindow {
  std::vector<std::string>* calls;
  explicit FakeWaitWindow(std::vector<std::string>* aCalls) : calls(aCalls) {}
  // Font size and boldness are ignored, so width depends only on the character count: the 24
  // characters of the label give 192 pixels.
  int TextWidth(const std::string& aText, int aFontPoints, bool aBold) override {
    return static_cast<int>(aText.size()) * 8;
  }
  void Show(const platform::WaitWindowLook& aLook) override { calls->push_back("show " + aLook.Text); }
  void Hide() override { calls->push_back("hide"); }
};

using BatchApplication = test::ScopedBatchApplication;

TEST(WaitWindowTest, TextFollowsTheLanguageInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en", "Wait please ..."},        {"EN", "Wait please ..."},         {"es", "Espere, por favor ..."},
      {"Pt", "Aguarde, por favor ..."}, {"fr", "Veuillez patienter ..."}, {"it", "Attendere prego ..."},
      {"el", "Attendere prego ..."},    {"", "Attendere prego ..."},
  };
  // Language matching ignores case ("EN", "Pt"), and any language not listed, the empty one
  // included, gets the Italian text.
  for (const auto& [language, text] : cases) EXPECT_EQ(tVR_Wait::WaitText(language), text) << language;
}

TEST(WaitWindowTest, LookIsASmallDarkBlueWindowSizedToItsLabel) {
  std::vector<std::string> calls;
  tVR_Wait wait(std::make_unique<FakeWaitWindow>(&calls));
  platform::WaitWindowLook look = wait.Look("en", "Printing");
  EXPECT_EQ(look.Text, "Wait please ...\nPrinting");
  EXPECT_EQ(look.BackgroundColour, 7674124u);
  EXPECT_EQ(look.TextColour, 0xFFFFFFu);
  EXPECT_EQ(look.ClientHeight, 50);
  EXPECT_EQ(look.FontPoints, 10);
  EXPECT_TRUE(look.Bold);
  EXPECT_EQ(look.ClientWidth, 250);  // 1.3 x 24 characters x 8 pixels, rounded

  tVR_Wait windowless;
  EXPECT_EQ(windowless.Look("en").ClientWidth, 100);
}

TEST(WaitWindowTest, StartShowsStopHidesAndAMessageSetsItAsideMeanwhile) {
  BatchApplication application;
  std::vector<std::string> calls;
  application->Wait().SetWindow(std::make_unique<FakeWaitWindow>(&calls));

  ReportMessage(tVR_MessageType::let_info, "not shown: nothing to hide");
  application->Wait().Start("fr");
  // An error during a wait hides the window and then shows it again, which produces the middle
  // "hide" and the second "show".
  ReportMessage(tVR_MessageType::let_error, "Paper out");
  application->Wait().Stop();
  // The second Stop adds nothing, since the expected list holds only two hides.
  application->Wait().Stop();
  EXPECT_EQ(calls, (std::vector<std::string>{"show Veuillez patienter ...", "hide", "show Veuillez patienter ...",
                                             "hide"}));
  EXPECT_FALSE(application->Wait().Shown());
  EXPECT_EQ(application->LastError(), "Paper out");
}

TEST(SetupTest, NamesMatchInAnyCaseAndDefineKeepsAValue) {
  tVR_Setup setup;
  setup.Define("Printer");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(setup.GetValue("PRINTER")));
  setup.SetValue("printer", std::string("TM-T88"));
  setup.Define("PRINTER");
  // SetValue also creates an entry for an undefined name, which is why Entries ends with two.
  setup.SetValue("Copies", int64_t{2});
  EXPECT_EQ(std::get<std::string>(setup.GetValue("Printer")), "TM-T88");
  EXPECT_EQ(std::get<int64_t>(setup.GetValue("copies")), 2);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(setup.GetValue("Missing")));
  EXPECT_EQ(setup.Entries().size(), 2u);
}

TEST(MessageTableTest, LooksUpByLanguageThenDefaultLanguageThenKey) {
  tVR_MessageTable table;
  // Lines split at LF with or without CR; a key's first definition wins over the later IT.PAPER, a
  // key with no language prefix serves every language, and the line without a colon is ignored.
  table.Load("it.PAPER:Carta esaurita su %s\r\nen.paper:Paper out on %s (100%%)\nIT.PAPER:second\nplain:Plain\nno colon\n");
  EXPECT_EQ(table.Message("Paper", "it", "en", {"T1"}), "Carta esaurita su T1");
  EXPECT_EQ(table.Message("Paper", "fr", "en", {"T1"}), "Paper out on T1 (100%)");
  EXPECT_EQ(table.Message("PLAIN", "fr", "en"), "Plain");
  EXPECT_EQ(table.Message("Unknown %s", "fr", "en", {"x"}), "Unknown x");
  // With no arguments, %s stays as written, but %% still becomes %.
  EXPECT_EQ(table.Message("Paper", "fr", "en"), "Paper out on %s (100%)");

  BatchApplication application;
  EXPECT_TRUE(application->Messages().Empty());  // the library carries no table
  application->Messages().Load("el.HELLO:Γεια\nen.HELLO:Hello");
  application->SetDefaultLanguage("en");
  application->SetLanguage("el");
  EXPECT_EQ(application->Message("hello"), "Γεια");
}

TEST(ApplicationTimersTest, TimersStackAndCountMilliseconds) {
  BatchApplication application;
  EXPECT_EQ(application->GetTimerValue(), 0);
  EXPECT_EQ(application->StopTimer(), 0);
  application->StartTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  application->StartTimer();
  EXPECT_EQ(application->GetTimerCount(), 2u);
  int64_t inner = application->StopTimer();
  EXPECT_GE(application->GetTimerValue(), 30);
  // The inner timer started 30 ms later, so its count cannot exceed the outer one, which
  // GetTimerValue reads once the inner timer is stopped.
  EXPECT_LE(inner, application->GetTimerValue());
  EXPECT_GE(application->StopTimer(), 30);
  EXPECT_EQ(application->GetTimerCount(), 0u);
}

TEST(SingleInstanceTest, SecondHolderIsRefusedWithTheMessage) {
  test::TempFolder runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // A later setenv may overwrite the storage that getenv points to, so the value is copied first.
  std::string savedValue = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const std::string name = platform::StripExtension(platform::FileNameOf(platform::ExecutablePath()));
  EXPECT_EQ(platform::InstanceLock::PathFor(name), runtime / (name + ".lock"));

  {
    BatchApplication application;
    platform::InstanceLock other;
    ASSERT_TRUE(other.Acquire(name));
    // While the other holder keeps the lock, the application stays out of single instance mode and
    // records the message.
    EXPECT_FALSE(application->SetSingleInstance(true));
    EXPECT_FALSE(application->SingleInstance());
    EXPECT_EQ(application->LastError(), "Impossible to enter single instance mode.");
    other.Release();
    EXPECT_TRUE(application->SetSingleInstance(true));
    EXPECT_TRUE(application->SingleInstance());
    EXPECT_FALSE(other.Acquire(name));
    EXPECT_TRUE(application->SetSingleInstance(false));
    EXPECT_TRUE(other.Acquire(name));
  }

  // Without the variable, the lock file moves to the temporary folder; the variable is put back
  // afterwards only if it was set before.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(platform::InstanceLock::PathFor(name), platform::JoinPath(platform::TemporaryFolder(), name + ".lock"));
  if (saved) setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
}

}  // namespace
}  // namespace vrtf
