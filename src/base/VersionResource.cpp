/*
 * Builds the library's version data once, as a static table of identifier and "$KEY=value" pairs,
 * and returns a reference to it. Identifiers run from 10000 without gaps. Each release takes a
 * group of entries: version, release date and author, and from the second group on, a text line.
 */
#include "base/VersionResource.h"

namespace vrtf {

const std::vector<std::pair<int, std::string>>& VersionStringTable() {
  // The function-local static is built on the first call only. Every later call returns the same
  // vector, so callers may keep the reference.
  static const std::vector<std::pair<int, std::string>> kTable = {
      {10000, "$APPDESCRIPTION=Tax-free driver for the Global Blue service"},
      {10001, "$COPYRIGHT=Copyright (c) 2025-2026 the tax-free driver developers"},

      {10002, "$VERSION=2.00"},
      {10003, "$RELEASEDATE=13/11/2025"},
      {10004, "$AUTHOR=Tax-free driver team"},

      {10005, "$VERSION=2.01"},
      {10006, "$RELEASEDATE=24/11/2025"},
      {10007, "$AUTHOR=Tax-free driver team"},
      {10008, "$TEXT=Eligibility check against the service"},

      {10009, "$VERSION=2.02"},
      {10010, "$RELEASEDATE=29/12/2025"},
      {10011, "$AUTHOR=Tax-free driver team"},
      {10012, "$TEXT=Reprint and void of issued forms"},

      {10013, "$VERSION=2.03"},
      {10014, "$RELEASEDATE=02/02/2026"},
      {10015, "$AUTHOR=Tax-free driver team"},
      {10016, "$TEXT=Greek fiscal hand-off"},

      {10017, "$VERSION=2.04"},
      {10018, "$RELEASEDATE=10/03/2026"},
      {10019, "$AUTHOR=Tax-free driver team"},
      {10020, "$TEXT=Voucher printing on the shop's receipt printer"},
  };
  return kTable;
}

}  // namespace vrtf
