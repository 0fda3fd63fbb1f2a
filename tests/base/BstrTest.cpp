// The owner of the BSTRs exchanged with plug-in libraries.
#include "base/Bstr.h"

#include <gtest/gtest.h>

#include "base/VrError.h"

namespace vrtf {
namespace {

TEST(OwnedBstrTest, HoldsTheTextAsAPluginReadsIt) {
  const OwnedBstr greek("Αθήνα 😀");
  EXPECT_EQ(BstrView(greek.Get()), u"Αθήνα 😀");
  EXPECT_EQ(greek.Utf8(), "Αθήνα 😀");
  // A plug-in may read the request without checking for null: the empty text is a string too.
  const OwnedBstr empty("");
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(BstrLength(empty.Get()), 0u);
}

TEST(OwnedBstrTest, AnOutputParameterReplacesWhatWasHeld) {
  OwnedBstr reply("old");
  BSTR* out = reply.Out();
  EXPECT_EQ(*out, nullptr);  // the old string is freed, not leaked (the sanitizer build checks it)
  *out = AllocBstr(u"new", 3);
  EXPECT_EQ(reply.Utf8(), "new");
  // A plug-in that fills nothing leaves the empty text.
  OwnedBstr none;
  *none.Out() = nullptr;
  EXPECT_EQ(none.Utf8(), "");
}

TEST(OwnedBstrTest, AnUnpairedSurrogateIsRaised) {
  OwnedBstr reply;
  const char16_t broken[] = {u'A', 0xD800, u'B'};
  *reply.Out() = AllocBstr(broken, 3);
  EXPECT_THROW(reply.Utf8(), VrError);
}

}  // namespace
}  // namespace vrtf
