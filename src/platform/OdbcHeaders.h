#pragma once
// The ODBC API (unixODBC on Linux, odbc32 on Windows), with what its headers need before them on
// each system: on Windows they use the types of windows.h.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
