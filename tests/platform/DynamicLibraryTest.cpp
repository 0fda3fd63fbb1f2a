// The search for a library named the Windows way ("X.dll"): the host program's folder, then this
// library's folder, then the system search path, each as libX.so and X.so.
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include "platform/FaultEnv.h"

namespace vrtf {
namespace {

using test::FaultEnv;

TEST(DynamicLibraryTest, DllNamesAreSearchedInTheProgramsFolderThisLibrarysFolderThenTheSystemPath) {
  const std::vector<std::string> probes = {"/opt/pos/bin/libVRRP_GENERIC_10.so", "/opt/pos/bin/VRRP_GENERIC_10.so",
                                           "/opt/pos/lib/libVRRP_GENERIC_10.so", "/opt/pos/lib/VRRP_GENERIC_10.so"};
  // files are the paths that exist and loadable those that open; opened lists the names handed to
  // the loader, in order.
  struct Case {
    const char* name;
    std::set<std::string> files, loadable;
    std::vector<std::string> opened;
    int code;  // 0: loaded
    std::string message;
  };
  // In the first case libX.so is missing in the program folder, so it is probed but never opened.
  // In the last case a folder file exists but fails to load, the bare names are tried next, and
  // the error kept is the folder file's.
  const Case cases[] = {
      {"program folder first", {probes[1], probes[2]}, {probes[1], probes[2]}, {probes[1]}, 0, ""},
      {"then this library's folder", {probes[2], probes[3]}, {probes[2], probes[3]}, {probes[2]}, 0, ""},
      {"then the system path", {}, {"VRRP_GENERIC_10.so"}, {"libVRRP_GENERIC_10.so", "VRRP_GENERIC_10.so"}, 0, ""},
      {"nowhere", {}, {}, {"libVRRP_GENERIC_10.so", "VRRP_GENERIC_10.so"}, 126, "The specified module could not be found."},
      {"found but not loadable",
       {probes[3]},
       {},
       {probes[3], "libVRRP_GENERIC_10.so", "VRRP_GENERIC_10.so"},
       193,
       probes[3] + ": invalid ELF header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv env;
    env.fakeLibraries = true;
    env.files = c.files;
    env.loadable = c.loadable;
    void* handle = nullptr;
    {
      // The library works through the fake environment, which records each probe, open and close.
      platform::DynamicLibrary library(env);
      std::string message;
      int code = 0;
      EXPECT_EQ(library.Load("VRRP_GENERIC_10.dll", &message, &code), c.code == 0);
      EXPECT_EQ(env.opened, c.opened);
      if (c.code == 0) {
        // A fake handle is the address of the loaded name's entry in env.loadable, which closed is
        // compared against.
        handle = const_cast<std::string*>(&*env.loadable.find(c.opened.back()));
      } else {
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.message);
      }
    }
    // Every folder candidate was looked at, in order, up to the one that loaded.
    std::vector<std::string> expectedProbes(probes.begin(), probes.end());
    // Only a load from a folder stops the probing. Loading probes[2] expects 2 + 1 = 3 probes,
    // while system-path loads and failures probe all four.
    if (c.code == 0 && c.opened.back().find('/') != std::string::npos)
      expectedProbes.resize(std::find(probes.begin(), probes.end(), c.opened.back()) - probes.begin() + 1);
    EXPECT_EQ(env.probed, expectedProbes);
    // Leaving the scope closes exactly the handle that loaded, and nothing when loading failed.
    EXPECT_EQ(env.closed, handle ? std::vector<void*>{handle} : std::vector<void*>{});
  }
}

TEST(DynamicLibraryTest, OtherNamesAreLoadedAsGiven) {
  // A path or a plain .so name is opened as given, in one attempt.
  for (const std::string name : {"/usr/lib/custom.so", "libz.so.1"}) {
    FaultEnv env;
    env.fakeLibraries = true;
    env.files = {name};
    env.loadable = {name};
    platform::DynamicLibrary library(env);
    EXPECT_TRUE(library.Load(name)) << name;
    EXPECT_EQ(env.opened, std::vector<std::string>{name});
  }
}

}  // namespace
}  // namespace vrtf
