#pragma once
// Values from a request or a reply (a log id, a voucher number) become part of file names. One
// rule makes them safe there, on every platform the library is built for.
#include <string>
#include <string_view>

namespace vrtf {

// aText with "_" in place of every byte that could name another folder or that a file name may not
// hold on Linux or Windows: "/" and "\", control characters (below the blank, and DEL), and
// : * ? " < > |. Everything else stays, UTF-8 included. It is a part of a name: the caller adds
// a prefix or a suffix, so the result is never "." or "..".
std::string SafeFileNamePart(std::string_view aText);

}  // namespace vrtf
