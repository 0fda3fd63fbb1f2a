#pragma once
// The spooler channel: every Write is one complete print job on the printer PrinterName, either
// the message as a raw job or the caller's bitmap scaled to the page.
#include <cstdint>
#include <string>
#include <string_view>

#include "io/IOHandler.h"
#include "platform/Bitmap.h"
#include "platform/PrintSpooler.h"

namespace vrtf {

enum class vrSpoolOutputType { Raw, Normal };

// Where a bitmap lands on the printable area, in printer pixels.
struct SpoolPlacement {
  double Scale = 1;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
};

class kIOHandler_Spool : public kIOHandler {
 public:
  kIOHandler_Spool(const kConnection* aConnection, const std::string& aDirectory, const std::string& aFileName);
  std::string ClassName() const override { return "kIOHandler_Spool"; }
  bool GetConnected() override { return true; }
  bool Disconnect() override { return true; }
  void ClearBuffers() override {}
  bool Write(const std::string& aMessage) override;
  std::string ReadUpTo(const std::string&) override { return ""; }
  std::string ReadChars(int32_t) override { return ""; }
  std::string ReadAll() override;
  std::string DecodeError(int32_t) override { return ""; }
  bool InputBufferContainsData() override;
  void SetParameter(const std::string&, const std::string&) override {}

  // Sends the bytes unchanged as one raw job.
  bool WriteBytes(std::string_view aBytes);

  const std::string& PrinterName() const { return fPrinterName; }
  vrSpoolOutputType OutputType = vrSpoolOutputType::Normal;
  // Belongs to the caller, who must set it before a Normal write.
  const platform::Bitmap* Bitmap = nullptr;

  // The bitmap is taken as a 300 dpi picture, shrunk to fit the printable area and centred on it;
  // the printer's physical offsets (its unprintable margins at the left and top) are then added to
  // that position.
  static SpoolPlacement PlaceBitmap(int32_t aBitmapWidth, int32_t aBitmapHeight, int32_t aHorzRes, int32_t aVertRes,
                                    int32_t aOffsetX, int32_t aOffsetY, int32_t aLogPixelsX);

 private:
  bool WriteRaw(const std::string& aMessage);
  bool WriteNormal();
  bool SendRaw(std::string_view aData);
  // The connect time-out, and the read time-out for every wait on the print server.
  platform::PrintServerWaits ServerWaits() const;

  std::string fPrinterName;
};

}  // namespace vrtf
