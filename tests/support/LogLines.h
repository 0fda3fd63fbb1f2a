#pragma once
// Checks on channel log files: lines are "time - message" or "time - ERROR - message", CR LF.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vrtf::test {

// An information line with this message.
inline std::string Info(const std::string& aMessage) { return " - " + aMessage + "\r\n"; }
// An error line with this message.
inline std::string Error(const std::string& aMessage) { return " - ERROR - " + aMessage + "\r\n"; }

// Every line appears in the log, in this order (other lines may come between them).
inline ::testing::AssertionResult LogHasInOrder(const std::string& aLog, std::initializer_list<std::string> aLines) {
  size_t position = 0;
  for (const std::string& line : aLines) {
    const size_t found = aLog.find(line, position);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing or out of order: [" << line << "] in\n" << aLog;
    position = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vrtf::test
