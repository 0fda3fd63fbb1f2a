// Files other users must neither read nor replace (the logo, PDF vouchers): the user's own folder
// and whole writes that never go through a link.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"
#include "support/TestEnvironment.h"

namespace vrtf {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* aName, std::optional<std::string> aValue) : fName(aName) {
    if (const char* old = std::getenv(aName)) fOld = old;
    if (aValue) setenv(aName, aValue->c_str(), 1);
    else unsetenv(aName);
  }
  ~ScopedVariable() {
    if (fOld) setenv(fName, fOld->c_str(), 1);
    else unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

std::vector<std::string> Names(const std::string& aFolder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(aFolder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsPrivateFolder(const std::string& aPath) {
  const fs::file_status status = fs::symlink_status(aPath);
  struct stat st {};
  return status.type() == fs::file_type::directory && status.permissions() == fs::perms::owner_all &&
         stat(aPath.c_str(), &st) == 0 && st.st_uid == geteuid();
}

std::string Folder(const std::string& aName) {
  std::string folder, error;
  EXPECT_TRUE(platform::PrivateFolder(aName, folder, error)) << error;
  return folder;
}

TEST(PrivateFolderTest, TheUsersOwnFolderInTheRuntimeOrTheTemporaryFolder) {
  TempFolder temp, runtime;
  ScopedVariable tmpdir("TMPDIR", temp.Path());
  const std::string uid = std::to_string(geteuid());
  {
    ScopedVariable xdg("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(Folder("app"), temp / ("app-" + uid));
    EXPECT_TRUE(IsPrivateFolder(temp / ("app-" + uid)));
    // A folder of the user's with a looser mode is made private again.
    fs::permissions(temp / ("app-" + uid), fs::perms::all);
    EXPECT_EQ(Folder("app"), temp / ("app-" + uid));
    EXPECT_TRUE(IsPrivateFolder(temp / ("app-" + uid)));
  }
  for (const char* unusable : {"relative/run", "/no/such/run"}) {
    ScopedVariable xdg("XDG_RUNTIME_DIR", std::string(unusable));
    EXPECT_EQ(Folder("app"), temp / ("app-" + uid)) << unusable;
  }
  ScopedVariable xdg("XDG_RUNTIME_DIR", runtime.Path());
  EXPECT_EQ(Folder("app"), runtime / "app");
  EXPECT_TRUE(IsPrivateFolder(runtime / "app"));
}

// What another user can plant under the folder's name in the shared temporary folder: it is left
// alone, and the process writes to a fresh folder of its own instead.
TEST(PrivateFolderTest, ANamePlantedInTheSharedFolderIsNeverUsed) {
  ScopedVariable xdg("XDG_RUNTIME_DIR", std::nullopt);
  struct Case {
    const char* name;
    std::function<void(const std::string& aAt, const std::string& aElsewhere)> plant;
  };
  const Case cases[] = {
      {"link to a folder", [](const std::string& aAt, const std::string& aElsewhere) {
         fs::create_directory_symlink(aElsewhere, aAt);
       }},
      {"file", [](const std::string& aAt, const std::string&) { ASSERT_TRUE(platform::WriteWholeFile(aAt, "x")); }},
      {"another user's folder", [](const std::string& aAt, const std::string&) {
         fs::create_directory(aAt);
         fs::permissions(aAt, fs::perms::all);
         // Only root can give a folder away; as another user the case is a folder of one's own.
         if (geteuid() == 0) {
           ASSERT_EQ(chown(aAt.c_str(), 65534, 65534), 0);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp, elsewhere;
    ScopedVariable tmpdir("TMPDIR", temp.Path());
    const std::string planted = temp / ("app-" + std::to_string(geteuid()));
    c.plant(planted, elsewhere.Path());
    if (geteuid() != 0 && std::string(c.name) == "another user's folder") continue;
    const std::string folder = Folder("app");
    EXPECT_TRUE(folder.starts_with(planted + "-")) << folder;
    EXPECT_TRUE(IsPrivateFolder(folder));
    EXPECT_EQ(Folder("app"), folder) << "the process keeps its folder";
    EXPECT_TRUE(Names(elsewhere.Path()).empty());
  }
}

TEST(PrivateFolderTest, NoFolderWhereTheTemporaryFolderIsMissing) {
  TempFolder temp;
  ScopedVariable xdg("XDG_RUNTIME_DIR", std::nullopt);
  ScopedVariable tmpdir("TMPDIR", temp / "missing");
  std::string folder, error;
  EXPECT_FALSE(platform::PrivateFolder("app", folder, error));
  EXPECT_EQ(error, "Unable to create directory " + temp / "missing" + "/app-" + std::to_string(geteuid()) +
                       ". No such file or directory");
  EXPECT_TRUE(Names(temp.Path()).empty());
}

// The writer of the voucher files: Env::WriteWholeFile.
TEST(WholeFileTest, ALinkAtTheNameIsReplacedNotFollowed) {
  TempFolder folder, victim;
  const std::string target = victim / "precious";
  ASSERT_TRUE(platform::WriteWholeFile(target, "precious"));
  fs::create_symlink(target, folder / "GlobalBlueLogo.bmp");
  ASSERT_TRUE(platform::Env::Default().WriteWholeFile(folder / "GlobalBlueLogo.bmp", "BM logo"));
  EXPECT_EQ(ReadFile(target), "precious");
  EXPECT_EQ(fs::symlink_status(folder / "GlobalBlueLogo.bmp").type(), fs::file_type::regular);
  EXPECT_EQ(ReadFile(folder / "GlobalBlueLogo.bmp"), "BM logo");
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"GlobalBlueLogo.bmp"});

  fs::create_directory(folder / "TFGB_1.pdf");
  EXPECT_FALSE(platform::Env::Default().WriteWholeFile(folder / "TFGB_1.pdf", "%PDF"));
  EXPECT_EQ(Names(folder.Path()), (std::vector<std::string>{"GlobalBlueLogo.bmp", "TFGB_1.pdf"}));
}

// A full disk, here a file size limit: the write fails and leaves the old file, or none, but
// never a part.
TEST(WholeFileTest, AWriteThatCannotFinishLeavesTheOldFileOrNone) {
  TempFolder folder;
  ASSERT_TRUE(platform::WriteWholeFile(folder / "TFGB_1.pdf", "old voucher"));
  const std::string big(256 * 1024, 'x');
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = platform::Env::Default().WriteWholeFile(folder / "TFGB_1.pdf", big);
  const bool written = platform::Env::Default().WriteWholeFile(folder / "TFGB_2.pdf", big);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(folder / "TFGB_1.pdf"), "old voucher");
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"TFGB_1.pdf"});
}

}  // namespace
}  // namespace vrtf
