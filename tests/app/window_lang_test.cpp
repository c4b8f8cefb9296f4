// The interface language as a person changes it, with the language button's
// menu, and what the window shows afterwards: the rows listed before the
// change, the menu's own items, the version, the toolkit's own texts.
#include "../catalogue/window_fixture.h"
#include "../support/sample_card.h"
#include "../support/user_input.h"
#include "../support/wait_until.h"
#include "app/toolkit_translations.h"
#include "version.h"

#include <QLibraryInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;

namespace {

// Opens the language menu with its button and clicks the item.
void ChooseWithTheMenu(TfrmMain& w, QAction* item) {
    Click(w.btnLanguage);
    ASSERT_TRUE(WaitUntil([&] { return w.mnuLanguage->isVisible(); })) << "no language menu";
    QTest::mouseClick(w.mnuLanguage, Qt::LeftButton, {},
                      w.mnuLanguage->actionGeometry(item).center());
    ASSERT_TRUE(WaitUntil([&] { return !w.mnuLanguage->isVisible(); }));
}

std::vector<std::string> Column(const WindowFixture& f, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < f.Rows(); ++r) {
        out.push_back(f.Cell(r, column).toStdString());
    }
    return out;
}

std::vector<std::string> MenuItems(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* a : menu->actions()) {
        out.push_back(a->text().toStdString());
    }
    return out;
}

} // namespace

TEST(WindowLanguage, ListedRowsTheMenuAndTheVersionFollowTheChoice) {
    WindowFixture f; // English at the start
    f.w->prOpenPath(SampleCard());
    ASSERT_TRUE(f.Listed());
    ASSERT_EQ(f.Rows(), 3);
    EXPECT_EQ(Column(f, TfrmMain::colType),
              (std::vector<std::string>{"Normal", "Normal", "Emergency"}));
    const std::string version = TAVOLIX_VERSION_TEXT;
    const struct {
        QAction* item;
        std::vector<std::string> classes, menu;
        std::string button, versionLabel;
    } cases[] = {
        {f.w->mnuJap,
         {"常時", "常時", "衝撃検知"},
         {"日本語", "英語", "韓國語"},
         "日本語",
         "[バージョン " + version + "]"},
        {f.w->mnuKor,
         {"상시", "상시", "상황발생"},
         {"일본어", "영어", "한국어"},
         "한국어",
         "[버전 " + version + "]"},
        {f.w->mnuEng,
         {"Normal", "Normal", "Emergency"},
         {"Japanese", "English", "Korean"},
         "English",
         "[ver. " + version + "]"},
    };
    for (const auto& c : cases) {
        ChooseWithTheMenu(*f.w, c.item);
        EXPECT_EQ(Column(f, TfrmMain::colType), c.classes) << c.button;
        EXPECT_EQ(MenuItems(f.w->mnuLanguage), c.menu) << c.button;
        EXPECT_EQ(f.w->btnLanguage->text().toStdString(), c.button);
        EXPECT_EQ(f.w->lblVersion->text().toStdString(), c.versionLabel);
    }
}

// The toolkit's own texts switch with the language: here the buttons of a
// question as the toolkit labels them.
TEST(WindowLanguage, TheToolkitsOwnTextsFollowTheChoice) {
    WindowFixture f;
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    const struct {
        QAction* item;
        const char* code;
        const char* yesText;
    } cases[] = {
        {f.w->mnuJap, "JAP", "はい(&Y)"},
        {f.w->mnuKor, "KOR", "예(&Y)"},
        {f.w->mnuEng, "ENG", "&Yes"},
    };
    for (const auto& c : cases) {
        ChooseWithTheMenu(*f.w, c.item);
        // The translations are read on a worker at the start.
        ASSERT_TRUE(WaitUntil([&] {
            return f.w->toolkitTexts->Installed() == (c.code == std::string("ENG") ? "" : c.code);
        })) << c.code;
        EXPECT_EQ(yes().toStdString(), c.yesText) << c.code;
    }
}
