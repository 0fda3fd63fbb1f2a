/*
 * Puts a notification-area icon on screen for Windows through Shell_NotifyIconW. All window and
 * shell work runs on the UI thread through RunOnUiThread. A hidden owner window is created on the
 * first Show; the icon is added then and modified on later calls. Remove and the destructor delete
 * the icon and the window, and a later Show creates both again. fCreated is atomic so the calling
 * thread can skip the UI-thread hop when nothing exists.
 */
#include "platform/TrayIcon.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "platform/UiThread.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

// Registered on each CreateOwner. A repeat registration fails, but the window is still created
// from the class already registered.
const wchar_t kWindowClass[] = L"VrtfTrayIconOwner";

// The notification-area icon of Shell_NotifyIconW, owned by a hidden window of the UI thread.
class WindowsTrayIcon final : public TrayIcon {
 public:
  ~WindowsTrayIcon() override {
    if (fCreated) RunOnUiThreadOutsideHandlers([this] { Destroy(); });
  }

  void Show(const TrayIconData& aData) override {
    RunOnUiThread([&] {
      if (!fOwner && !CreateOwner()) return;
      NOTIFYICONDATAW data = Data();
      data.uFlags = NIF_ICON | NIF_TIP;
      // Only "dialog-error" selects the error icon; any other name gets the information icon.
      data.hIcon = LoadIconW(nullptr, aData.IconName == "dialog-error" ? IDI_ERROR : IDI_INFORMATION);
      const std::wstring tip = Widen(aData.Tip);
      // Truncates the tip to the fixed szTip buffer, keeping the terminator.
      lstrcpynW(data.szTip, tip.c_str(), static_cast<int>(std::size(data.szTip)));
      // On failure fShown and fTip keep their earlier values, so an icon never shown is added
      // again by the next Show.
      if (!Shell_NotifyIconW(fShown ? NIM_MODIFY : NIM_ADD, &data)) return;
      fShown = true;
      fTip = aData.Tip;
    });
  }

  void Remove() override {
    if (fCreated) RunOnUiThread([this] { Destroy(); });
  }

  std::string ShownTip() override {
    if (!fCreated) return "";
    std::string tip;
    RunOnUiThread([&] { tip = fShown ? fTip : std::string(); });
    return tip;
  }

 private:
  NOTIFYICONDATAW Data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = fOwner;
    // The pair of owner window and uID 1 identifies the icon for every add, modify and delete.
    data.uID = 1;
    return data;
  }

  bool CreateOwner() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    // No style and zero size: the window is never shown and only owns the icon.
    fOwner = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    fCreated = fOwner != nullptr;
    return fCreated;
  }

  void Destroy() {
    if (fShown) {
      NOTIFYICONDATAW data = Data();
      Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (fOwner) DestroyWindow(fOwner);
    fOwner = nullptr;
    fShown = false;
    fTip.clear();
    fCreated = false;
  }

  // Only touched on the UI thread, except fCreated.
  HWND fOwner = nullptr;
  // Chooses NIM_ADD or NIM_MODIFY in Show, and whether Destroy must send NIM_DELETE.
  bool fShown = false;
  std::string fTip;
  // Atomic because the destructor, Remove and ShownTip read it on the caller's thread.
  std::atomic<bool> fCreated{false};
};

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon() { return std::make_unique<WindowsTrayIcon>(); }

}  // namespace vrtf::platform
