// Arbitrary bytes as the fiscal database's settings file (vrFP_GRTAVIKO_10.ini), served from
// memory: its Name=Value lines and the ODBC connection string made from them. Whatever the file
// holds, a value must reach the connection string as one attribute of its own, never adding or
// changing another (no ';', '=', '{' or '}' in a value may split it), and every value is trimmed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include "base/VrError.h"
#include "dbproxy/ScaffarinoProxy.h"
#include "globalblue/FiscalDatabase.h"
#include "platform/Env.h"

namespace {

// The system's file services, except that the settings file holds the fuzz input.
class SettingsFileEnv final : public vrtf::platform::Env {
 public:
  std::string Settings;

  int OpenForAppend(const std::string& aPath, vrtf::platform::IoError& aError) override {
    return fSystem.OpenForAppend(aPath, aError);
  }
  int64_t WriteGathered(int aHandle, std::span<const std::string_view> aPieces,
                        vrtf::platform::IoError& aError) override {
    return fSystem.WriteGathered(aHandle, aPieces, aError);
  }
  size_t MaxGatheredPieces() const override { return fSystem.MaxGatheredPieces(); }
  bool Close(int aHandle) override { return fSystem.Close(aHandle); }
  bool Rename(const std::string& aFrom, const std::string& aTo) override { return fSystem.Rename(aFrom, aTo); }
  bool FileExists(const std::string& aPath) override { return IsSettings(aPath) || fSystem.FileExists(aPath); }
  int64_t FileSize(const std::string& aPath) override {
    return IsSettings(aPath) ? static_cast<int64_t>(Settings.size()) : fSystem.FileSize(aPath);
  }
  bool CreateFolders(const std::string& aPath, std::string& aError) override { return fSystem.CreateFolders(aPath, aError); }
  bool ReadWholeFile(const std::string& aPath, std::string& aOut) override {
    if (!IsSettings(aPath)) return fSystem.ReadWholeFile(aPath, aOut);
    aOut = Settings;
    return true;
  }
  bool WriteWholeFile(const std::string& aPath, std::string_view aBytes) override {
    return !IsSettings(aPath) && fSystem.WriteWholeFile(aPath, aBytes);
  }
  bool RemoveFile(const std::string& aPath) override { return !IsSettings(aPath) && fSystem.RemoveFile(aPath); }
  vrtf::platform::LocalTime Now() override { return fSystem.Now(); }
  void* OpenLibrary(const std::string& aPathOrName, std::string& aError) override {
    return fSystem.OpenLibrary(aPathOrName, aError);
  }
  void CloseLibrary(void* aLibrary) override { fSystem.CloseLibrary(aLibrary); }
  void* LibrarySymbol(void* aLibrary, const std::string& aName) override {
    return fSystem.LibrarySymbol(aLibrary, aName);
  }
  std::string ExecutablePath() override { return fSystem.ExecutablePath(); }
  std::string ThisModulePath() override { return fSystem.ThisModulePath(); }

 private:
  static bool IsSettings(const std::string& aPath) { return aPath == vrtf::kFiscalDatabaseSettingsFile; }
  vrtf::platform::Env& fSystem = vrtf::platform::Env::Default();
};

[[noreturn]] void Fail(const char* aWhat, const std::string& aDetail) {
  std::fprintf(stderr, "%s\n%s\n", aWhat, aDetail.c_str());
  std::abort();
}

// The attributes of an ODBC connection string: key=value pairs split at ';', a value in braces
// running to its closing brace ("}}" stands for '}').
std::map<std::string, std::string> Attributes(const std::string& aText) {
  std::map<std::string, std::string> attributes;
  size_t at = 0;
  while (at < aText.size()) {
    const size_t equals = aText.find('=', at);
    if (equals == std::string::npos) Fail("an attribute without '='", aText);
    const std::string key = aText.substr(at, equals - at);
    std::string value;
    at = equals + 1;
    if (at < aText.size() && aText[at] == '{') {
      for (++at;; ++at) {
        if (at >= aText.size()) Fail("an unclosed brace", aText);
        if (aText[at] == '}') {
          if (at + 1 < aText.size() && aText[at + 1] == '}') {
            value += '}';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        value += aText[at];
      }
    } else {
      const size_t end = aText.find(';', at);
      value = aText.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? aText.size() : end;
    }
    if (at < aText.size() && aText[at] != ';') Fail("text after a braced value", aText);
    if (at < aText.size()) ++at;
    if (!attributes.emplace(key, value).second) Fail("an attribute given twice", aText);
  }
  return attributes;
}

bool Trimmed(const std::string& aValue) {
  return aValue.empty() || (aValue.find_first_of(" \t\r\n", 0) != 0 &&
                            aValue.find_last_of(" \t\r\n") != aValue.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SettingsFileEnv env;
  static vrtf::tVR_ScaffarinoProxy proxy;
  vrtf::platform::ScopedEnv inPlace(env);
  env.Settings.assign(reinterpret_cast<const char*>(data), size);
  proxy.DataSource = proxy.DbName = proxy.DBUserName = proxy.DBUserPwd = proxy.ODBCConnectionString = "";
  proxy.ApplicationName = vrtf::kFiscalDatabaseApplicationName;
  try {
    if (!vrtf::ReadFiscalDatabaseSettings(proxy)) Fail("the settings file was not read", env.Settings);
  } catch (const vrtf::VrError& e) {
    // The one value that is refused: a TimeoutSeconds that is no number of seconds.
    if (std::string_view(e.what()).substr(0, 15) != "TimeoutSeconds ") Fail("an unexpected error", e.what());
    return 0;
  }
  for (const std::string* value : {&proxy.DataSource, &proxy.DbName, &proxy.DBUserName, &proxy.DBUserPwd,
                                   &proxy.ODBCConnectionString})
    if (!Trimmed(*value) || value->find('\n') != std::string::npos) Fail("a value is not one trimmed line", *value);
  if (!proxy.ODBCConnectionString.empty()) {
    // Given as it is, except that SQLite's driver gets the lock wait as its Timeout attribute in
    // place of any given one.
    const std::string used = proxy.ConnectionString();
    if (used == proxy.ODBCConnectionString) return 0;
    std::string given = proxy.ODBCConnectionString;
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string lockWait = "Timeout=" + std::to_string(int64_t{proxy.TimeoutSeconds} * 1000) + ";";
    if (given.find("sqlite") == std::string::npos || !used.ends_with(lockWait))
      Fail("the given connection string changed", used);
    return 0;
  }
  const std::string text = proxy.ConnectionString();
  std::map<std::string, std::string> expected = {{"Driver", "FreeTDS"},
                                                 {"Server", proxy.DataSource},
                                                 {"Database", proxy.DbName},
                                                 {"APP", proxy.ApplicationName}};
  if (proxy.DBUserName.empty()) {
    expected["Trusted_Connection"] = "Yes";
  } else {
    expected["UID"] = proxy.DBUserName;
    expected["PWD"] = proxy.DBUserPwd;
  }
  if (Attributes(text) != expected) Fail("a settings value changed the connection string's attributes", text);
  return 0;
}
