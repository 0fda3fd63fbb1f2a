/*
 * Drives a platform wait window from two flags: fShown marks a wait under way, and fSuspended
 * marks it hidden for the moment. Start stores the look so that Resume and SetWindow can show it
 * again. Every call checks fWindow first, so without a window only the flags change. Hide is
 * called only while shown and not suspended.
 */
#include "base/Wait.h"

#include <cmath>

#include "base/Text.h"

namespace vrtf {

tVR_Wait::tVR_Wait(std::unique_ptr<platform::WaitWindow> aWindow) : fWindow(std::move(aWindow)) {}

std::string tVR_Wait::WaitText(const std::string& aLanguage) {
  if (SameText(aLanguage, "en")) return "Wait please ...";
  if (SameText(aLanguage, "es")) return "Espere, por favor ...";
  if (SameText(aLanguage, "pt")) return "Aguarde, por favor ...";
  if (SameText(aLanguage, "fr")) return "Veuillez patienter ...";
  // Codes are compared without case, so "EN" gets the English text; an empty or unknown code gets
  // the Italian one.
  return "Attendere prego ...";
}

platform::WaitWindowLook tVR_Wait::Look(const std::string& aLanguage, const std::string& aSecondLine) const {
  platform::WaitWindowLook look;
  look.Text = WaitText(aLanguage);
  if (!aSecondLine.empty()) look.Text += "\n" + aSecondLine;
  look.BackgroundColour = kBackgroundColour;
  look.TextColour = kTextColour;
  look.ClientWidth = kClientWidth;
  look.ClientHeight = kClientHeight;
  look.FontPoints = kFontPoints;
  look.Bold = true;
  // For example, a measured width of 200 gives a client width of 260.
  if (fWindow) look.ClientWidth = static_cast<int>(std::lround(1.3 * fWindow->TextWidth(look.Text, kFontPoints, true)));
  return look;
}

void tVR_Wait::SetWindow(std::unique_ptr<platform::WaitWindow> aWindow) {
  if (fShown && !fSuspended && fWindow) fWindow->Hide();
  fWindow = std::move(aWindow);
  if (fShown && !fSuspended && fWindow) fWindow->Show(fLook);
}

void tVR_Wait::Start(const std::string& aLanguage, const std::string& aSecondLine) {
  fLook = Look(aLanguage, aSecondLine);
  fShown = true;
  fSuspended = false;
  if (fWindow) fWindow->Show(fLook);
}

void tVR_Wait::Stop() {
  if (fShown && !fSuspended && fWindow) fWindow->Hide();
  fShown = false;
  fSuspended = false;
}

void tVR_Wait::Suspend() {
  // A repeated Suspend does nothing, and one Resume shows the window again.
  if (!fShown || fSuspended) return;
  fSuspended = true;
  if (fWindow) fWindow->Hide();
}

void tVR_Wait::Resume() {
  if (!fShown || !fSuspended) return;
  fSuspended = false;
  if (fWindow) fWindow->Show(fLook);
}

}  // namespace vrtf
