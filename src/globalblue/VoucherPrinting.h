#pragma once
// A rendered voucher (text with layout markers) printed as one printer job: OPEN, one PRINTNFR per
// copy of more than five lines, CLOSE.
#include <string>
#include <string_view>
#include <vector>

#include "globalblue/PrinterManager.h"
#include "receipt/NFReceipt.h"

namespace vrtf {

class kReceipt;
class kIOHandler;

inline constexpr const char* kVoucherLogoFileName = "GlobalBlueLogo.bmp";

// The copies of a voucher: the text cut at every copy separator, empty pieces dropped.
std::vector<std::string> SplitVoucherCopies(std::string_view aVoucher);
// The lines of one copy: CR LF, CR and LF each end a line; empty lines are kept.
std::vector<std::string> SplitVoucherLines(std::string_view aCopy);

// Writes the logo to GlobalBlueLogo.bmp in the voucher file folder (replacing a file with other
// content) and returns its full path. Raises when the file cannot be written.
std::string WriteVoucherLogo();

// Appends the print line for one voucher line to aDocument's body lines; the line's owner is
// aReceipt.
void AddVoucherLine(kReceipt& aReceipt, kNFReceipt& aDocument, std::string aLine);
// Appends the fiscal data lines of aFiscalReceipt (the Text and Barcode trailer messages marked
// GRFiscalData="true") to aDocument's body lines. Raises for malformed XML or codes.
void AddFiscalDataLines(kNFReceipt& aDocument, const std::string& aFiscalReceipt);

// Prints every copy of aVoucher through the printer manager as one job, each copy ending with the
// fiscal lines of aFiscalReceipt (the fiscal receipt of this very sale; empty for none). Every
// copy and the CLOSE are sent whatever the printer manager answers; returns the first failure
// of its answers, empty when all were successes. Errors raised by a step end the job after a
// CLOSE.
std::string PrintVoucher(const PrinterSettings& aPrinter, kIOHandler& aLog, kReceipt& aReceipt,
                         const std::string& aVoucher, const std::string& aFiscalReceipt);

}  // namespace vrtf
