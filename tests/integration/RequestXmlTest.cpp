// Request documents as a host sends them, through the built library's exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/Text.h"
#include "platform/CodePage.h"
#include "support/LoadedLibrary.h"
#include "support/TestEnvironment.h"

namespace vrtf::test {
namespace {

// The text OPEN returns when a request is parsed but no driver named NONE is registered, so
// getting this error shows that parsing succeeded.
constexpr const char* kNoDriver = "TaxFree Driver [NONE] not registered.";

class RequestXml : public ::testing::Test {
 protected:
  // Stops each test with the loader's error text if the library did not load, before any export is
  // called.
  void SetUp() override { ASSERT_TRUE(fLibrary.Loaded()) << fLibrary.Error(); }
  LoadedLibrary fLibrary;
};

// Each offset is a byte position in the request. "<R><Driver>" is 11 bytes, so the "&" cases and
// the bad characters inside Driver report offset 11. The full element
// "<R><Driver>NONE</Driver><Parameters/></R>" is 41 bytes, so trailing text reports offset 41.
TEST_F(RequestXml, RefusesWhatIsNotWellFormedWithTheParsersMessage) {
  struct Case { std::string request; const char* error; };
  const Case cases[] = {
      {"<R><Driver>NONE</Driver><Parameters/></R><R/>", "XML parse error: junk after document element at offset 42"},
      {"<R><Driver>NONE</Driver><Parameters/></R>text", "XML parse error: junk after document element at offset 41"},
      {"text<R><Driver>NONE</Driver><Parameters/></R>", "XML parse error: text before the document element at offset 0"},
      {"<R a=\"1\" a=\"2\"><Driver>NONE</Driver><Parameters/></R>", "XML parse error: duplicate attribute at offset 1"},
      {"<R" + [] {
         // Forty distinct attributes a0 to a39, then a second a39. A duplicate found far from the
         // start of the tag is still reported at offset 1, the same as the two-attribute case.
         std::string many;
         for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "=\"\"";
         return many + " a39=\"\"";
       }() + "><Driver>NONE</Driver><Parameters/></R>",
       "XML parse error: duplicate attribute at offset 1"},
      {"<R a=\"<\"><Driver>NONE</Driver><Parameters/></R>",
       "XML parse error: not well-formed (invalid token): '<' in an attribute value at offset 1"},
      {"<R><Driver>a & b</Driver><Parameters/></R>",
       "XML parse error: not well-formed (invalid token): '&' that starts no reference (write &amp;) at offset 11"},
      {"<R><Driver>&foo;</Driver><Parameters/></R>", "XML parse error: undefined entity &foo; at offset 11"},
      {"<R a=\"&amp\"><Driver>NONE</Driver><Parameters/></R>",
       "XML parse error: not well-formed (invalid token): '&' that starts no reference (write &amp;) at offset 1"},
      {"<R><Driver>\x01</Driver><Parameters/></R>",
       "XML parse error: not well-formed (invalid token): character U+0001 at offset 11"},
      {"<R><Driver>&#1;</Driver><Parameters/></R>", "XML parse error: reference to invalid character number &#1; at offset 11"},
      {"<R><Driver>&#xD800;</Driver><Parameters/></R>",
       "XML parse error: reference to invalid character number &#xD800; at offset 11"},
      {"<R><Driver>a]]>b</Driver><Parameters/></R>", "XML parse error: ']]>' in text at offset 11"},
      {"<!DOCTYPE R [<!ENTITY a \"NONE\">]><R><Driver>&a;</Driver><Parameters/></R>",
       "XML parse error: a document type declaration (DOCTYPE) is not accepted at offset 10"},
      {"<R><Driver>NONE</Driver><Parameters/>", "XML parse error: Start-end tags mismatch at offset 36"},
      {"<R><!-- a -- b --><Driver>NONE</Driver><Parameters/></R>", "XML parse error: '--' in a comment at offset 7"},
      {"<!-- a ---><R><Driver>NONE</Driver><Parameters/></R>", "XML parse error: '--' in a comment at offset 4"},
      {"<R><Driver>NONE</Driver><Parameters/></R><?pi \x02?>",
       "XML parse error: not well-formed (invalid token): character U+0002 at offset 43"},
  };
  // The same malformed requests go to three different exports, and each must refuse them with the
  // identical parser message and code -1.
  for (const char* name : {"OPEN", "ELIGIBILITY", "PRINT"}) {
    Export call = fLibrary[name];
    for (const Case& c : cases) {
      // Names the export and the request, so a failing case can be told apart from the others.
      SCOPED_TRACE(std::string(name) + " " + c.request);
      CallResult result = call(c.request);
      EXPECT_EQ(result.code, -1);
      EXPECT_EQ(result.error, c.error);
    }
  }
}

// These cover an XML declaration, a comment before the root, entity and character references with
// hex digits in either case, CDATA, a processing instruction inside the root and a trailing CRLF.
// Each must reach the driver lookup, which is why the expected error is kNoDriver. In the third
// request the references spell NONE.
TEST_F(RequestXml, AcceptsWhatIsWellFormed) {
  // The declared encoding is not looked at: the text arrives as UTF-16.
  const char* requests[] = {
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><Driver>NONE</Driver><Parameters/></R>",
      "<!-- sale --><R a=\"&lt;&amp;&#65;\"><Driver><![CDATA[NONE]]></Driver><?pi x?><Parameters/></R>\r\n",
      "<R><Driver>&#78;&#x4F;&#x4e;E</Driver><Parameters/></R>",
  };
  Export open = fLibrary["OPEN"];
  for (const char* request : requests) {
    CallResult result = open(request);
    EXPECT_EQ(result.error, kNoDriver) << request;
  }
}

TEST_F(RequestXml, GreekTextSurvivesPrintWithCodeGr) {
  // The receipt type is read back in the error text, so it shows the value PRINT worked with.
  const std::string greek = "\xCE\xBC\xCE\xB1\xCF\x81\xCE\xAF\xCE\xB1";  // "μαρία"
  // The host's Greek bytes (code page 1253) decoded through the ANSI code page.
  const std::string mojibake = platform::FromCodePage(platform::ToCodePage(greek, 1253), platform::AnsiCodePage());
  Export print = fLibrary["PRINT"];
  // The code page is accepted under both CP and FPCP, and in either letter case.
  for (const char* code : {"<CP>gr</CP>", "<FPCP>GR</FPCP>"})
    for (const std::string& type : {mojibake, greek}) {
      SCOPED_TRACE(std::string(code) + " " + type);
      CallResult result = print("<R><Driver>NONE</Driver><Parameters>" + std::string(code) +
                                "</Parameters><Receipt><BusinessDate>2026-01-02T10:00:00</BusinessDate><Type>" +
                                type + "</Type></Receipt></R>");
      EXPECT_EQ(result.code, -1);
      // The proper Greek is expected for both inputs. The mangled text must be restored, and text
      // that is already correct must come through unchanged.
      EXPECT_EQ(result.error, "ReceiptType " + greek + " is invalid");
    }
}

// Runs the host program as a child with its own environment. In the first two cases the locale
// alone gives 1251, and VRTF_ANSI_CODEPAGE overrides the locale in both directions. An empty
// LC_ALL and LC_CTYPE leave LANG to decide, following POSIX precedence.
TEST(RequestXmlCodePage, TheAnsiCodePageComesFromTheLocaleUnlessVrtfAnsiCodepageNamesOne) {
  // Greek sent as code page 1253 bytes by a host whose ANSI code page is 1251 (Cyrillic).
  const std::string greek = "\xCE\xBC\xCE\xB1\xCF\x81\xCE\xAF\xCE\xB1";  // "μαρία"
  const std::string mojibake = platform::FromCodePage(platform::ToCodePage(greek, 1253), 1251);
  const std::string folder = MakeTempFolder("codepage");
  // Written in binary mode so the 1251 bytes reach the host unchanged.
  std::ofstream(folder + "/print.xml", std::ios::binary)
      << "<R><Driver>NONE</Driver><Parameters><CP>gr</CP></Parameters><Receipt><BusinessDate>2026-01-02T10:00:00"
         "</BusinessDate><Type>" + mojibake + "</Type></Receipt></R>";
  struct Case { const char* environment; std::string type; };
  const Case cases[] = {
      {"LC_ALL=ru_RU.UTF-8", greek},
      {"LC_ALL= LC_CTYPE= LANG=bg_BG.UTF-8", greek},
      {"LC_ALL=C VRTF_ANSI_CODEPAGE=1251", greek},
      // Cyrillic is not 1252 text, so it stays (the error shows the type in lower case).
      {"LC_ALL=ru_RU.UTF-8 VRTF_ANSI_CODEPAGE=1252", LowerCase(mojibake)},
      {"LC_ALL=C", LowerCase(mojibake)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    // env -u drops any inherited VRTF_ANSI_CODEPAGE so that only the case's own settings apply.
    // Logs go inside the temporary folder.
    const std::string command = "cd " + folder + " && env -u VRTF_ANSI_CODEPAGE " + c.environment + " VRTF_LOG_DIR=" +
                                folder + "/logs " + VRTF_HOST_PATH + " --library " + VRTF_LIBRARY_PATH +
                                " PRINT print.xml > out.txt 2>&1";
    // PRINT fails on the receipt type, so the host must exit with a nonzero status.
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string out = ReadFile(folder + "/out.txt");
    EXPECT_NE(out.find("error:\n  ReceiptType " + c.type + " is invalid\n"), std::string::npos) << out;
  }
}

TEST_F(RequestXml, CommentsAndInstructionsInsideAValueAreKeptWithACode) {
  // Dropping the comment would join "1" and "0" into handle 10.
  Export print = fLibrary["PRINT"];
  const std::string refused =
      "Error in processing node Handle as integer.\r\nElement \"Handle\" does not contain a single text node";
  // Whether or not a code page is given, and through CP or FPCP, splitting the Handle text gives
  // the same refusal, so code page handling keeps the node structure intact.
  for (const char* value : {"1<!--c-->0", "1<?pi x?>0"})
    for (const char* code : {"", "<CP>gr</CP>", "<FPCP>gr</FPCP>"}) {
      SCOPED_TRACE(std::string(value) + code);
      CallResult result = print("<R><Handle>" + std::string(value) + "</Handle><Parameters>" + code + "</Parameters></R>");
      EXPECT_EQ(result.code, -1);
      EXPECT_EQ(result.error, refused);
    }
}

}  // namespace
}  // namespace vrtf::test
