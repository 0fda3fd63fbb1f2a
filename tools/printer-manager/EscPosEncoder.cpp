#include "EscPosEncoder.h"

#include <array>
#include <utility>

#include "platform/CodePage.h"

namespace vrtf::printer {
namespace {

constexpr char ESC = 0x1B, GS = 0x1D, LF = 0x0A;

// Windows code page -> character code table number of ESC t.
constexpr std::array<std::pair<int, int>, 11> kCodeTables = {{{437, 0},
                                                               {850, 2},
                                                               {860, 3},
                                                               {737, 14},
                                                               {28597, 15},
                                                               {1252, 16},
                                                               {866, 17},
                                                               {858, 19},
                                                               {1250, 45},
                                                               {1251, 46},
                                                               {1253, 47}}};

int CodeTable(int aCodePage) {
  for (const auto& [page, table] : kCodeTables)
    if (page == aCodePage) return table;
  return 0;
}

char Byte(int aValue) { return static_cast<char>(aValue & 0xFF); }

// What the printer is set to; commands go out only when a line needs a change.
struct PrinterState {
  int Align = 0, Size = 0;
  int Quiet = 0;  // the left margin, and as much cut off the print area's right
  bool Bold = false, Underline = false, Inverted = false, FontB = false;
};

class Encoder {
 public:
  Encoder(std::string& aOut, const EscPosOptions& aOptions) : out_(aOut), options_(aOptions) {}

  void Start() {
    out_ += {ESC, '@'};
    out_ += {ESC, 't', Byte(CodeTable(options_.CodePage))};
  }

  void Text(const TextRow& aRow) {
    SetQuietZone(0);
    SetAlign(aRow.Align);
    Set(state_.Size, ((aRow.WidthScale - 1) << 4) | (aRow.HeightScale - 1), GS, '!');
    SetFlag(state_.Bold, aRow.Bold, ESC, 'E');
    SetFlag(state_.Underline, aRow.Underline, ESC, '-');
    SetFlag(state_.Inverted, aRow.Inverted, GS, 'B');
    SetFlag(state_.FontB, aRow.Condensed, ESC, 'M');
    out_ += platform::ToCodePage(aRow.Text, options_.CodePage);
    out_ += LF;
  }

  // GS v 0: raster bit image, eight dots a byte, most significant bit left; in bands of at most
  // 255 rows, which every printer's buffer takes.
  void Raster(const RasterImage& aImage) {
    SetQuietZone(0);
    SetAlign(aImage.Align);
    const int bytesPerRow = (aImage.Width + 7) / 8;
    for (int top = 0; top < aImage.Height; top += 255) {
      const int rows = std::min(255, aImage.Height - top);
      out_ += {GS, 'v', '0', 0, Byte(bytesPerRow), Byte(bytesPerRow >> 8), Byte(rows), Byte(rows >> 8)};
      for (int y = top; y < top + rows; ++y) {
        for (int column = 0; column < bytesPerRow; ++column) {
          int bits = 0;
          for (int bit = 0; bit < 8; ++bit) {
            const int x = column * 8 + bit;
            if (x < aImage.Width && aImage.At(x, y)) bits |= 0x80 >> bit;
          }
          out_ += Byte(bits);
        }
      }
    }
  }

  // GS k, function B (length-prefixed data).
  void Barcode(const LinearBarcode& aBarcode) {
    SetQuietZone(aBarcode.Quiet());
    SetAlign(aBarcode.Align);
    out_ += {GS, 'H', Byte(aBarcode.HRI ? 2 : 0)};
    out_ += {GS, 'f', 0};
    out_ += {GS, 'h', Byte(kBarHeight)};
    out_ += {GS, 'w', Byte(aBarcode.Module)};
    std::string data = aBarcode.Data;
    int system = 73;
    switch (aBarcode.Type) {
      case bt_UPCA: system = 65; break;
      case bt_UPCE: system = 66; break;
      case bt_EAN13: system = 67; break;
      case bt_EAN8: system = 68; break;
      case bt_CODE39: system = 69; break;
      case bt_Interleaved2Of5: system = 70; break;
      default: {
        // Code 128 data starts with its code set; a literal "{" is doubled.
        std::string escaped = "{B";
        for (char c : data) {
          escaped += c;
          if (c == '{') escaped += '{';
        }
        data = std::move(escaped);
        break;
      }
    }
    out_ += {GS, 'k', Byte(system), Byte(static_cast<int>(data.size()))};
    out_ += data;
  }

  // GS ( k: model 2, module size, error correction M, store, print.
  void Qr(const QrSymbol& aSymbol) {
    SetQuietZone(aSymbol.Quiet());
    SetAlign(aSymbol.Align);
    out_ += {GS, '(', 'k', 4, 0, '1', 'A', '2', 0};
    out_ += {GS, '(', 'k', 3, 0, '1', 'C', Byte(aSymbol.ModuleSize)};
    out_ += {GS, '(', 'k', 3, 0, '1', 'E', '1'};
    const size_t length = aSymbol.Data.size() + 3;
    out_ += {GS, '(', 'k', Byte(static_cast<int>(length)), Byte(static_cast<int>(length >> 8)), '1', 'P', '0'};
    out_ += aSymbol.Data;
    out_ += {GS, '(', 'k', 3, 0, '1', 'Q', '0'};
  }

  // Feed to the cutter, then a partial cut.
  void Finish() {
    SetQuietZone(0);
    out_ += {GS, 'V', 'B', 0};
  }

 private:
  // A symbol is aligned within the paper less its quiet zone on both sides: GS L (left margin)
  // and GS W (print area width), in dots.
  void SetQuietZone(int aDots) {
    if (state_.Quiet == aDots) return;
    const int width = kPaperWidth - 2 * aDots;
    out_ += {GS, 'L', Byte(aDots), Byte(aDots >> 8), GS, 'W', Byte(width), Byte(width >> 8)};
    state_.Quiet = aDots;
  }
  void SetAlign(PaperAlign aAlign) {
    Set(state_.Align, aAlign == PaperAlign::Center ? 1 : aAlign == PaperAlign::Right ? 2 : 0, ESC, 'a');
  }
  void Set(int& aCurrent, int aWanted, char aPrefix, char aCommand) {
    if (aCurrent == aWanted) return;
    out_ += {aPrefix, aCommand, Byte(aWanted)};
    aCurrent = aWanted;
  }
  void SetFlag(bool& aCurrent, bool aWanted, char aPrefix, char aCommand) {
    if (aCurrent == aWanted) return;
    out_ += {aPrefix, aCommand, Byte(aWanted ? 1 : 0)};
    aCurrent = aWanted;
  }

  std::string& out_;
  const EscPosOptions& options_;
  PrinterState state_;
};

}  // namespace

bool IsPrinterCodePage(int aCodePage) {
  for (const auto& entry : kCodeTables)
    if (entry.first == aCodePage) return true;
  return false;
}

std::string EncodeEscPos(const PaperDocument& aPaper, const EscPosOptions& aOptions) {
  std::string out;
  Encoder encoder(out, aOptions);
  encoder.Start();
  for (const PaperItem& item : aPaper.Items) {
    if (auto* row = std::get_if<TextRow>(&item)) encoder.Text(*row);
    else if (auto* image = std::get_if<RasterImage>(&item)) encoder.Raster(*image);
    else if (auto* barcode = std::get_if<LinearBarcode>(&item)) encoder.Barcode(*barcode);
    else if (auto* qr = std::get_if<QrSymbol>(&item)) encoder.Qr(*qr);
  }
  encoder.Finish();
  return out;
}

}  // namespace vrtf::printer
