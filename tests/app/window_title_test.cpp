// The window's title names the program, and the recording while one plays.
#include "../catalogue/window_fixture.h"
#include "../support/sample_card.h"
#include "../support/user_input.h"
#include "../support/wait_until.h"

#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

TEST(WindowTitle, TheProgramAndTheRecordingPlayed) {
    WindowFixture f;
    EXPECT_EQ(f.w->windowTitle().toStdString(), "Tavolix");
    f.w->prOpenPath(SampleCard());
    ASSERT_TRUE(WaitUntil([&] { return f.w->playbackSequence.State() == SequenceState::Playing; }));
    const QString first = f.Cell(0, TfrmMain::colFileName);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(f.w->windowTitle().toStdString(), "Tavolix \u2014 " + first.toStdString());
    // The next recording, chosen with the button, names itself.
    Click(f.w->btnNextFrame);
    const QString second = f.Cell(1, TfrmMain::colFileName);
    ASSERT_TRUE(WaitUntil([&] { return f.w->windowTitle().endsWith(second); }))
        << f.w->windowTitle().toStdString();
    Click(f.w->btnStop);
    EXPECT_EQ(f.w->windowTitle().toStdString(), "Tavolix");
}
