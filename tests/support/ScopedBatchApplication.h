#pragma once
// A batch-mode application object standing in for the library's while a test runs: its log and
// LastError are the test's own, and messages go to its log instead of to a person.
#include "base/Application.h"

namespace vrtf::test {

class ScopedBatchApplication {
 public:
  ScopedBatchApplication() : fApplication({"/BATCH"}), fSaved(gApplication) { gApplication = &fApplication; }
  ~ScopedBatchApplication() { gApplication = fSaved; }
  ScopedBatchApplication(const ScopedBatchApplication&) = delete;
  ScopedBatchApplication& operator=(const ScopedBatchApplication&) = delete;

  tVR_Application& operator*() { return fApplication; }
  tVR_Application* operator->() { return &fApplication; }

 private:
  tVR_Application fApplication;
  tVR_Application* fSaved;
};

}  // namespace vrtf::test
