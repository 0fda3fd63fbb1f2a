#include <gtest/gtest.h>

#include <string>

#include "base/XmlUtils.h"

namespace vrtf {
namespace {

using tVR_XMLUtils::FindChild;

// FindChild hands short names to pugixml's own lookup and walks the siblings itself for long ones;
// both must find the first element of exactly that name and nothing else.
TEST(XmlFindChildTest, FindsOnlyTheFirstElementOfExactlyThatName) {
  const std::string longName(80, 'N');
  pugi::xml_document document;
  // Full parsing keeps the declaration, the processing instruction and the comment as nodes.
  std::string text = "<?xml version=\"1.0\"?><root><?Code pi?><!--Code--><Code>1</Code><Code>2</Code><" + longName +
                     ">long</" + longName + "><" + longName + ">second</" + longName + "></root>";
  ASSERT_TRUE(document.load_string(text.c_str(), pugi::parse_full));
  pugi::xml_node root = document.document_element();

  EXPECT_STREQ(FindChild(root, "Code").text().get(), "1");
  EXPECT_STREQ(FindChild(root, longName).text().get(), "long");
  EXPECT_FALSE(FindChild(document, "xml"));  // the declaration is no element
  const std::string notThere[] = {"Cod", "Codes", "code", "", std::string("Code\0x", 6), longName + "N",
                                  longName.substr(1)};
  for (const std::string& name : notThere) EXPECT_FALSE(FindChild(root, name)) << name;
  EXPECT_FALSE(FindChild(pugi::xml_node(), "Code"));
}

}  // namespace
}  // namespace vrtf
