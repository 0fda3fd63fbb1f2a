// The voucher content of service replies: Base64, character sets, safe file names, the PDF file.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/SafeFileName.h"
#include "base/VrError.h"
#include "globalblue/RecordingPrinter.h"
#include "globalblue/VoucherContent.h"
#include "platform/FaultEnv.h"
#include "platform/FileSystem.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

TEST(VoucherContent, Base64DecodesOrRaises) {
  EXPECT_EQ(DecodeVoucherContent("SGVsbG8sIM6VzrvOu86szrTOsQ=="), "Hello, \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1");
  EXPECT_EQ(DecodeVoucherContent("SGVs\r\nbG8="), "Hello");
  EXPECT_EQ(DecodeVoucherContent(""), "");
  for (const char* bad : {"SGVsbG8*", "SGVsbG8=x", "SGV", "<html>", "SGVs-bG8="}) {
    try {
      DecodeVoucherContent(bad);
      ADD_FAILURE() << bad;
    } catch (const VrError& e) {
      EXPECT_STREQ(e.what(), "The voucher content is not valid Base64");
    }
  }
}

TEST(VoucherContent, CharacterSets) {
  EXPECT_EQ(ReadVoucherText("\xC5\xF5\xF1\xDE", "ISO-8859-7"), "Ευρή");
  EXPECT_EQ(ReadVoucherText("Ευρή", "UTF8"), "Ευρή");
  EXPECT_EQ(ReadVoucherText("Ευρή", "utf-8"), "Ευρή");
  // Bytes that are no UTF-8 (a cut sequence, 0xFF) read as U+FFFD; nothing but UTF-8 goes on.
  EXPECT_EQ(ReadVoucherText("A\xC3(\xFF", "utf-8"), "A\uFFFD(\uFFFD");
  for (const char* unreadable : {"windows-1253", "", "utf-16", "iso-8859-7 "})
    EXPECT_FALSE(ReadVoucherText("x", unreadable)) << unreadable;
  EXPECT_EQ(UnreadableVoucherCharsetMessage("utf-16"),
            "The voucher's character set \"utf-16\" cannot be read; the voucher was not printed");
}

// Voucher numbers and log ids share one file-name rule: nothing that names another folder, nothing
// a Linux or Windows file name may not hold; letters of any script stay.
TEST(VoucherContent, FileNamesKeepOnlySafeCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"AB-12_z9", "AB-12_z9"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a b\\c\xCE\x95", "a b_c\xCE\x95"},
      {"C:\\x*y?\"<>|", "C__x_y_____"},
      {"t\tn\nd\x7F" "e", "t_n_d_e"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SafeFileNamePart(in), out) << in;
}

TEST(VoucherContent, PdfReplacesTheOldFileAndOpensIt) {
  test::RecordingPrinter printer;  // for its temporary folder
  // A stand-in for xdg-open that notes the file it was asked to open.
  const std::string bin = test::MakeTempFolder("bin");
  const std::string opened = printer.Tmp() + "/opened.txt";
  ASSERT_TRUE(platform::WriteWholeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > " + opened + "\n"));
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

  const std::string path = printer.VoucherFolder() + "/TFGB_1_2.pdf";
  ASSERT_TRUE(platform::CreateFolders(printer.VoucherFolder()));
  ASSERT_TRUE(platform::WriteWholeFile(path, "older and longer"));
  OpenVoucherPdf("1/2", "%PDF-1.4");
  EXPECT_EQ(test::ReadFile(path), "%PDF-1.4");
  EXPECT_TRUE(test::WaitForFileContaining(opened, path + "\n"));
  setenv("PATH", oldPath.c_str(), 1);

  setenv("TMPDIR", (printer.Tmp() + "/missing").c_str(), 1);
  EXPECT_THROW(OpenVoucherPdf("3", "%PDF"), VrError);
}

TEST(VoucherContent, APdfThatCannotBeReplacedOrWrittenGivesTheFileInTheError) {
  test::RecordingPrinter printer;
  const std::string old = printer.VoucherFolder() + "/TFGB_1.pdf";
  ASSERT_TRUE(platform::CreateFolders(printer.VoucherFolder()));
  ASSERT_TRUE(platform::WriteWholeFile(old, "older"));
  test::FaultEnv env;
  platform::ScopedEnv scoped(env);
  env.readOnly = {printer.Tmp()};
  struct Case { const char* number; std::string error; };
  const Case cases[] = {
      {"1", "Unable to delete file " + old},
      {"2", "Unable to write file " + printer.VoucherFolder() + "/TFGB_2.pdf"},
  };
  for (const Case& c : cases) {
    try {
      OpenVoucherPdf(c.number, "%PDF");
      ADD_FAILURE() << c.number << ": no error";
    } catch (const VrError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  EXPECT_EQ(test::ReadFile(old), "older");
}

}  // namespace
}  // namespace vrtf
