# The Windows build's libraries: pugixml, PCRE2, libcurl (Schannel) and libcrypto cross-built as
# static libraries into VRTF_WINDOWS_PREFIX, the header-only JSON libraries copied there, and
# Windows' own system libraries. Everything links statically but the system DLLs.
if(NOT VRTF_WINDOWS_PREFIX)
  message(FATAL_ERROR "VRTF_WINDOWS_PREFIX names the prefix that scripts/build-windows-deps.sh made")
endif()

find_package(pugixml REQUIRED CONFIG)
find_package(CURL REQUIRED CONFIG)

add_library(vrtf_win_pcre2 INTERFACE)
target_include_directories(vrtf_win_pcre2 INTERFACE ${VRTF_WINDOWS_PREFIX}/include)
target_compile_definitions(vrtf_win_pcre2 INTERFACE PCRE2_STATIC)
target_link_libraries(vrtf_win_pcre2 INTERFACE ${VRTF_WINDOWS_PREFIX}/lib/libpcre2-8.a)
add_library(PkgConfig::PCRE2 ALIAS vrtf_win_pcre2)

add_library(vrtf_win_crypto INTERFACE)
target_include_directories(vrtf_win_crypto INTERFACE ${VRTF_WINDOWS_PREFIX}/include)
target_link_libraries(vrtf_win_crypto INTERFACE ${VRTF_WINDOWS_PREFIX}/lib/libcrypto.a ws2_32 crypt32 bcrypt)
add_library(OpenSSL::Crypto ALIAS vrtf_win_crypto)

add_library(vrtf_win_json INTERFACE)
target_include_directories(vrtf_win_json INTERFACE ${VRTF_WINDOWS_PREFIX}/include)
add_library(nlohmann_json::nlohmann_json ALIAS vrtf_win_json)
set(RAPIDJSON_INCLUDE_DIRS ${VRTF_WINDOWS_PREFIX}/include)

# oleaut32 for BSTRs, odbc32 for the fiscal database, ws2_32 for TCP, winspool and gdi32 for the
# spooler, user32, shell32 and comctl32 for the desktop.
add_library(vrtf_win_system INTERFACE)
target_link_libraries(vrtf_win_system INTERFACE oleaut32 ole32 uuid odbc32 ws2_32 winspool gdi32 user32 shell32
  comctl32 shlwapi)
add_library(PkgConfig::ODBC ALIAS vrtf_win_system)

# libgcc, libstdc++ and winpthreads inside every program and DLL, so that only system DLLs are needed.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows' headers: Unicode APIs, Windows 7 and later, no min/max macros.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
