#pragma once
// Helpers for the channel tests: log lines, and the duration and raised message of a call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "base/VrError.h"

namespace vrtf::test {

// Log lines are "time - message" or "time - ERROR - message", CR LF.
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

// How long a call took, in milliseconds.
inline int64_t MillisecondsOf(const std::function<void()>& aCall) {
  const auto start = std::chrono::steady_clock::now();
  aCall();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The message of the error that aCall raises.
inline std::string ErrorOf(const std::function<void()>& aCall) {
  try {
    aCall();
  } catch (const VrError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace vrtf::test
