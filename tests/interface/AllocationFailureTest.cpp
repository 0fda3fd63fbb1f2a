// Memory running out at any point of a call: every allocation of an ELIGIBILITY call is made to fail
// in turn, once and from then on, through a replaced operator new that only fails on the calling
// thread while armed. The call always ends with a result; the sanitizer build checks for leaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <set>

#include "base/Text.h"
#include "base/Bstr.h"
#include "interface/Library.h"
#include "support/TestDriver.h"

namespace {

thread_local long tAllocationsLeft = -1;  // allocations before the failure; -1: not armed
thread_local bool tFailFromThenOn = false;
thread_local long tFailures = 0;

}  // namespace

// This operator new allocates with malloc, so free is the matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t aSize) {
  if (tAllocationsLeft == 0) {
    ++tFailures;
    if (!tFailFromThenOn) tAllocationsLeft = -1;
    throw std::bad_alloc();
  }
  if (tAllocationsLeft > 0) --tAllocationsLeft;
  if (void* memory = std::malloc(aSize ? aSize : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t aSize) { return operator new(aSize); }
void operator delete(void* aMemory) noexcept { std::free(aMemory); }
void operator delete[](void* aMemory) noexcept { std::free(aMemory); }
void operator delete(void* aMemory, std::size_t) noexcept { std::free(aMemory); }
void operator delete[](void* aMemory, std::size_t) noexcept { std::free(aMemory); }

namespace vrtf {
namespace {

TEST(AllocationFailureTest, EveryFailedAllocationEndsTheCallWithAResult) {
  test::Script() = test::TestDriverScript{};
  test::RegisterTestDriver(Registry());
  const test::CallResult opened = test::Call(TaxFreeOperation::Open, test::Request("<Parameters/>"));
  ASSERT_EQ(opened.code, 0) << opened.error;
  const std::string handle = opened.output.substr(8, opened.output.find('<', 8) - 8);
  const std::u16string text = Utf8ToUtf16("<R><Handle>" + handle + "</Handle><Parameters/><Eligibility>"
                                          "<CountryISOAlphaCode>CN</CountryISOAlphaCode><GrossAmount>120</GrossAmount>"
                                          "</Eligibility></R>");
  BSTR request = AllocBstr(text.data(), static_cast<uint32_t>(text.size()));

  for (bool fromThenOn : {false, true}) {
    SCOPED_TRACE(fromThenOn ? "every allocation fails from the nth on" : "the nth allocation fails");
    std::set<std::string> errors;
    long calls = 0;
    for (long n = 0;; ++n) {
      BSTR output = nullptr, error = nullptr;
      tFailures = 0;
      tFailFromThenOn = fromThenOn;
      tAllocationsLeft = n;
      const int16_t code = CallOperation(TaxFreeOperation::Eligibility, request, &output, &error);
      const long failures = tFailures;
      tAllocationsLeft = -1;
      ++calls;
      std::string message;
      if (error) TryUtf16ToUtf8(BstrView(error), message);
      FreeBstr(output);
      FreeBstr(error);
      if (failures == 0) {  // the call needed fewer than n allocations: it went through
        EXPECT_EQ(code, 0) << message;
        break;
      }
      EXPECT_EQ(code, -1) << "allocation " << n;
      errors.insert(error ? message : "<no error text>");
      ASSERT_LT(n, 100000) << "the call never completes";
    }
    EXPECT_GT(calls, 10);
    // The wrapper's own "Out of memory", and the frame's last resort when even that cannot be told.
    EXPECT_TRUE(errors.count(fromThenOn ? "<no error text>" : "Out of memory")) << ::testing::PrintToString(errors);
  }
  FreeBstr(request);
  test::Call(TaxFreeOperation::Close, "<R><Handle>" + handle + "</Handle><Parameters/></R>");
}

}  // namespace
}  // namespace vrtf
