/*
 * Shows a borderless, topmost wait window with centred text and measures text in the same font,
 * doing all window and drawing work on the library's UI thread. The OS window is made on the first
 * Show and then reused: Hide and a close by hand only hide it, and only the destructor destroys
 * it. Paint draws from the look that Show stored last, so Show stores the look before the window
 * is shown and redrawn.
 */
#include "platform/WaitWindow.h"

#include <atomic>

#include "platform/UiThread.h"
#include "platform/win32/WideText.h"

namespace vrtf::platform {
namespace {

const wchar_t kWindowClass[] = L"VrtfWaitWindow";

// Starts from the desktop's message font and sets its height in pixels for the device: at 96 dots
// per inch, 12 points give -MulDiv(12, 96, 72) = -16, the minus sign asking for the character
// height rather than the cell height. The caller owns the font and deletes it.
HFONT LabelFont(int aFontPoints, bool aBold, HDC aDc) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;  // the desktop's own face
  font.lfHeight = -MulDiv(aFontPoints, GetDeviceCaps(aDc, LOGPIXELSY), 72);
  font.lfWeight = aBold ? FW_BOLD : FW_NORMAL;
  return CreateFontIndirectW(&font);
}

// A borderless, always-on-top window with centred text, drawn by its own paint handler.
class WindowsWaitWindow final : public WaitWindow {
 public:
  ~WindowsWaitWindow() override {
    // The window is destroyed only when no UI callback is under way, so never beneath a handler.
    // The call waits until Destroy has run, which keeps this object alive for the lambda.
    if (fCreated) RunOnUiThreadOutsideHandlers([this] { Destroy(); });
  }

  int TextWidth(const std::string& aText, int aFontPoints, bool aBold) override {
    int width = 0;
    RunOnUiThread([&] {
      HDC dc = GetDC(nullptr);
      HFONT font = LabelFont(aFontPoints, aBold, dc);
      HGDIOBJ old = SelectObject(dc, font);
      RECT box{0, 0, 0, 0};
      const std::wstring text = Widen(aText);
      // DT_CALCRECT draws nothing; it grows the empty box to the text's extent in the selected
      // font.
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_CENTER | DT_NOPREFIX);
      SelectObject(dc, old);
      DeleteObject(font);
      ReleaseDC(nullptr, dc);
      width = box.right - box.left;
    });
    return width;
  }

  void Show(const WaitWindowLook& aLook) override {
    RunOnUiThread([&] {
      if (!fWindow && !Create()) return;
      // Stored before the window is shown, because the paint that follows reads fLook.
      fLook = aLook;
      const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
      // Centres on the primary screen: a window 400 pixels wide on a screen 1920 pixels wide
      // starts at x = 760. SWP_NOACTIVATE leaves the keyboard focus where it was.
      SetWindowPos(fWindow, HWND_TOPMOST, (screenWidth - aLook.ClientWidth) / 2, (screenHeight - aLook.ClientHeight) / 2,
                   aLook.ClientWidth, aLook.ClientHeight, SWP_NOACTIVATE | SWP_SHOWWINDOW);
      InvalidateRect(fWindow, nullptr, TRUE);
      // Paints at once rather than when the message queue next gets to it.
      UpdateWindow(fWindow);
    });
  }

  void Hide() override {
    // Read on the calling thread, so a window that was never made costs no trip to the UI thread.
    if (!fCreated) return;
    RunOnUiThread([this] {
      if (fWindow) ShowWindow(fWindow, SW_HIDE);
    });
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND aWindow, UINT aMessage, WPARAM aWParam, LPARAM aLParam) {
    // Zero until Create stores the object, so a paint that comes before that falls through to the
    // default handler.
    auto* self = reinterpret_cast<WindowsWaitWindow*>(GetWindowLongPtrW(aWindow, GWLP_USERDATA));
    if (aMessage == WM_PAINT && self) {
      self->Paint();
      return 0;
    }
    if (aMessage == WM_CLOSE) {  // closing it by hand only hides it
      ShowWindow(aWindow, SW_HIDE);
      return 0;
    }
    return DefWindowProcW(aWindow, aMessage, aWParam, aLParam);
  }

  bool Create() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_WAIT);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);
    fWindow = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kWindowClass, L"", WS_POPUP, 0, 0,
                              0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!fWindow) return false;
    SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    fCreated = true;
    return true;
  }

  void Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(fWindow, &paint);
    RECT client;
    GetClientRect(fWindow, &client);
    HBRUSH background = CreateSolidBrush(fLook.BackgroundColour);  // 0x00BBGGRR is a COLORREF
    FillRect(dc, &client, background);
    DeleteObject(background);
    HFONT font = LabelFont(fLook.FontPoints, fLook.Bold, dc);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fLook.TextColour);
    const std::wstring text = Widen(fLook.Text);
    RECT box{0, 0, client.right, 0};
    // Measures the text's height at the client width, and the next lines centre it vertically: a
    // client area 100 high and text 20 high give a band from 40 to 60.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | DT_CENTER | DT_NOPREFIX);
    const int height = box.bottom - box.top;
    RECT target{0, (client.bottom - height) / 2, client.right, (client.bottom + height) / 2};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &target, DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
    EndPaint(fWindow, &paint);
  }

  void Destroy() {
    if (fWindow) DestroyWindow(fWindow);
    fWindow = nullptr;
    fCreated = false;
  }

  // Only touched on the UI thread, except fCreated.
  HWND fWindow = nullptr;
  WaitWindowLook fLook;
  std::atomic<bool> fCreated{false};
};

}  // namespace

std::unique_ptr<WaitWindow> CreateWaitWindow() { return std::make_unique<WindowsWaitWindow>(); }

}  // namespace vrtf::platform
