/*
 * Checks that browser addresses are percent-encoded byte by byte and that blank or non-web
 * addresses come back empty.
 */
#include "ui/common/browser_url.h"

#include <gtest/gtest.h>

namespace halvory::ui {
namespace {

TEST(BrowserUrlTest, BrowserAddressesEncoded) {
  // The existing %2B is kept as it is, while the lone % becomes %25.
  EXPECT_EQ(BrowserUrl("http://127.0.0.1:9/s?p=fish \"chips\" 100%&q=%2B\x01\xC3\xA9"),
            "http://127.0.0.1:9/s?p=fish%20%22chips%22%20100%25&q=%2B%01%C3%A9");
  EXPECT_EQ(BrowserUrl(" "), "");
  EXPECT_EQ(BrowserUrl("file:///etc/passwd"), "");
  EXPECT_EQ(BrowserUrl("javascript:alert(1)"), "");
}

}  // namespace
}  // namespace halvory::ui
