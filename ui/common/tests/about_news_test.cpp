/*
 * Checks the news address built from a base address and an edition name, the About box's version
 * line, and paths beside the program file turned into encoded file addresses.
 */
#include <gtest/gtest.h>

#include "ui/common/app_info.h"

namespace halvory::ui {
namespace {

TEST(AboutNewsTest, NewsAddressVersionLineAndFilesBesideTheProgram) {
  EXPECT_EQ(NewsUrl("http://127.0.0.1:8000/"),
            "http://127.0.0.1:8000/cgi-bin/hvnews.cgi?Zavi__Desktop__5.51");
  EXPECT_EQ(NewsUrl("http://news.test", "Two Words"),
            "http://news.test/cgi-bin/hvnews.cgi?Zavi__Two%20Words__5.51");
  EXPECT_EQ(NewsUrl(""), "");

  EXPECT_EQ(AboutVersionLine(), "Halvory Zavi  version 5.51");

  // Beside the program file, wherever the program was started from.
  EXPECT_EQ(UserGuidePath("/opt/halvory/bin/halvory"), "/opt/halvory/bin/help/guide.html");
  // A bare program name with no folder resolves against the current folder.
  EXPECT_EQ(UserGuidePath("halvory"), "./help/guide.html");
  EXPECT_EQ(FileUrl("/a b/Grüße#1.html"), "file:///a%20b/Gr%C3%BC%C3%9Fe%231.html");
}

}  // namespace
}  // namespace halvory::ui
