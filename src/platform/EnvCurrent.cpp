#include <atomic>

#include "platform/Env.h"

namespace vrtf::platform {
namespace {

// The Env a test put in place of the system's own (ScopedEnv), or null.
std::atomic<Env*> gCurrent{nullptr};

}  // namespace

Env& Env::Current() {
  Env* current = gCurrent.load(std::memory_order_acquire);
  return current ? *current : Default();
}

ScopedEnv::ScopedEnv(Env& aEnv) : fPrevious(gCurrent.exchange(&aEnv, std::memory_order_acq_rel)) {}

ScopedEnv::~ScopedEnv() { gCurrent.store(fPrevious, std::memory_order_release); }

}  // namespace vrtf::platform
