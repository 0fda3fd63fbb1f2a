/*
 * Checks the channel that CreateChannel builds for a vrConnectionType::DLL connection. Creating it
 * loads the named library and destroying it unloads it; GetAddress hands out exported procedures,
 * stream calls answer without I/O, and a library that cannot be loaded raises VrError. A probe
 * plugin with a counting export makes the load lifetime visible, because its count starts again at
 * 1 only after an unload and a new load. Each test gets a fresh temporary folder for the channel's
 * log.
 */
#include "io/IOHandlerDll.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/VrError.h"
#include "io/IOHandlerFactory.h"
#include "platform/FileSystem.h"
#include "support/LogLines.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

using test::Info;
using test::LogHasInOrder;

const std::string kProbe = test::TestPluginPath("ChannelProbe");

class IOHandlerDllTest : public ::testing::Test {
 protected:
  void SetUp() override { fFolder = test::MakeTempFolder("dll-channel"); }
  // Goes through the factory so the type dispatch is covered too. Creation itself loads the
  // library, so a bad library raises here rather than at Connect.
  std::unique_ptr<kIOHandler> NewChannel(const std::string& aLibrary) {
    kConnection connection;
    connection.ConnectionType = vrConnectionType::DLL;
    connection.LibraryName = aLibrary;
    return CreateChannel(connection, fFolder, "DllChannel");
  }
  // The message of the error that creating a channel for aLibrary raises.
  std::string LoadError(const std::string& aLibrary) {
    // A channel that does get created is dropped at once. Returning "(no error)" lets the
    // EXPECT_EQ that compares the message show that nothing was raised.
    try {
      NewChannel(aLibrary);
    } catch (const VrError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::string fFolder;
};

TEST_F(IOHandlerDllTest, LoadsForItsLifetimeAndHandsOutExports) {
  using NextCount = int (*)();
  // The inner block ends the channel's lifetime, which writes the Destroy and STOP lines. The log
  // file name is therefore kept outside the block so the log can be read afterwards.
  std::string logFile;
  {
    std::unique_ptr<kIOHandler> channel = NewChannel(kProbe);
    logFile = channel->GetLogFileName();
    auto& dll = dynamic_cast<kIOHandler_Dll&>(*channel);
    // Calls the export through a plain function pointer, which assumes ProbeNextCount takes no
    // arguments and returns int.
    auto next = reinterpret_cast<NextCount>(dll.GetAddress("ProbeNextCount"));
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next(), 2);
    // Connect and Disconnect leave the library where it is.
    EXPECT_TRUE(channel->Connect());
    EXPECT_TRUE(channel->Disconnect());
    // 3 rather than 1 shows that the same loaded copy, with its counter, survived Connect and
    // Disconnect.
    EXPECT_EQ(next(), 3);
    // GetAddress raises for an unknown export instead of returning a null pointer; ADD_FAILURE
    // catches the case where it returns.
    try {
      dll.GetAddress("ProbeMissing");
      ADD_FAILURE();
    } catch (const VrError& e) {
      EXPECT_STREQ(e.what(), "Unable to get address for procedure ProbeMissing");
    }
  }
  // The listed lines must appear in this order, though other lines may lie between them.
  EXPECT_TRUE(LogHasInOrder(test::ReadFile(logFile),
                            {Info("*************************** START ***************************"),
                             Info("kIOHandler_Dll.Create:Loading DLL " + kProbe),
                             Info("kIOHandler_Dll.Create:DLL Loaded successfully"), Info("kIOHandler_Dll"),
                             Info("kIOHandler_Dll.Destroy:Unloading DLL"),
                             Info("kIOHandler_Dll.Destroy:DLL Unloaded Successfully"),
                             Info("*************************** STOP ****************************")}));

  // Unloaded with the channel: a new channel finds the library's state fresh.
  std::unique_ptr<kIOHandler> again = NewChannel(kProbe);
  // A count of 1 again shows that the library's state was not carried over from the destroyed
  // channel.
  auto next = reinterpret_cast<NextCount>(dynamic_cast<kIOHandler_Dll&>(*again).GetAddress("ProbeNextCount"));
  EXPECT_EQ(next(), 1);
}

// Write reports success and GetConnected reports true without any Connect, reads give empty text
// and DecodeError gives no text. Only ReadAll and InputBufferContainsData raise.
TEST_F(IOHandlerDllTest, AnswersTheStreamOperationsWithoutIo) {
  std::unique_ptr<kIOHandler> channel = NewChannel(kProbe);
  EXPECT_TRUE(channel->Write("x"));
  EXPECT_TRUE(channel->GetConnected());
  EXPECT_EQ(channel->ReadUpTo("\n"), "");
  EXPECT_EQ(channel->ReadChars(3), "");
  EXPECT_EQ(channel->DecodeError(126), "");
  EXPECT_THROW(channel->ReadAll(), VrError);
  EXPECT_THROW(channel->InputBufferContainsData(), VrError);
}

TEST_F(IOHandlerDllTest, ALibraryThatCannotBeLoadedFailsCreationWithTheCode) {
  const std::string missing = platform::JoinPath(fFolder, "libNoSuchThing.so");
  EXPECT_EQ(LoadError(missing),
            "Unable to Load Library " + missing + ". The specified module could not be found. [126]");
  EXPECT_EQ(LoadError("NoSuchThing.dll"),
            "Unable to Load Library NoSuchThing.dll. The specified module could not be found. [126]");
  // An empty name must not give the host program itself.
  EXPECT_EQ(LoadError(""), "Unable to Load Library . The specified module could not be found. [126]");

  const std::string notALibrary = platform::JoinPath(fFolder, "libText.so");
  // A text file gives the loader a real file in a format it rejects. Only the prefix and the code
  // suffix are checked, because the text in between comes from the platform loader.
  ASSERT_TRUE(platform::WriteWholeFile(notALibrary, "plain text, no library"));
  const std::string message = LoadError(notALibrary);
  EXPECT_EQ(message.rfind("Unable to Load Library " + notALibrary + ". ", 0), 0u) << message;
  EXPECT_TRUE(message.ends_with(" [193]")) << message;
}

}  // namespace
}  // namespace vrtf
