// How the main window looks at its first show: what a person sees.
#include "../catalogue/window_fixture.h"
#include "../support/screenshots.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

TEST(WindowLooks, FirstShow) {
    WindowFixture f;
    EXPECT_FALSE(SaveScreenshot(f.w.get(), "first-show").isEmpty());
}
