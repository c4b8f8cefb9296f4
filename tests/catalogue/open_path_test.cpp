// A folder or a recording named when the program starts, and the desktop
// entry that lets a file manager name one.
#include "window_fixture.h"

#include <QStringList>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace tavolix;
using namespace tavolix::test;

// Each path goes through prOpenPath: a folder, with or without a trailing slash, lists both
// recordings with the Folder source; a file lists only itself with the File source; a missing file
// lists nothing and shows a message.
TEST(OpenPath, AFolderAFileOrAMissingPathAsTheDialogWouldTakeThem) {
    TreeDir media;
    media.File("day/a.avi", 10, Local(2023, 1, 1, 0, 0, 0));
    media.File("day/b.mp4", 10, Local(2023, 1, 1, 0, 1, 0));
    const std::string folder = (media.Path() / "day").string();
    const struct {
        std::string path;
        int rows;
        bool folderSource;
        QString message;
    } cases[] = {
        {folder, 2, true, ""},
        {folder + "/", 2, true, ""},
        {folder + "/b.mp4", 1, false, ""},
        {folder + "/gone.mov", 0, false,
         QString::fromStdString("Selected file does not exists.\n" + folder + "/gone.mov")},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, so no listing or source carries over.
        WindowFixture f;
        f.w->prOpenPath(c.path);
        ASSERT_TRUE(WaitUntil([&] { return !f.w->ListingRunning(); }));
        EXPECT_EQ(f.Rows(), c.rows) << c.path;
        EXPECT_FALSE(f.Dialog().isVisible());
        EXPECT_EQ(f.Dialog().rdoOpenFolder->isChecked(), c.folderSource) << c.path;
        EXPECT_EQ(f.Dialog().rdoOpenFile->isChecked(), !c.folderSource) << c.path;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join("|").toStdString();
            // the first row is about to play, or plays
            EXPECT_TRUE(f.w->tmPlay->isActive() ||
                        f.w->playbackSequence.FrontFile() == f.w->RowPath(0))
                << c.path;
        } else {
            // The message names the missing path just as it was given.
            EXPECT_EQ(f.messages, QStringList{c.message});
        }
        EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join("|").toStdString();
    }
}

TEST(OpenPath, ARelativePathIsTakenFromTheCurrentFolder) {
    TreeDir media;
    media.File("day/a.avi", 10, Local(2023, 1, 1, 0, 0, 0));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(media.Path().string())));
    WindowFixture f;
    // The working folder is restored right after the call and before the listing is waited for, so
    // the relative path must already have been resolved by then.
    f.w->prOpenPath("day");
    QDir::setCurrent(before);
    ASSERT_TRUE(WaitUntil([&] { return !f.w->ListingRunning(); }));
    EXPECT_EQ(f.Rows(), 1);
    // The folder field holds the absolute path with a trailing slash.
    EXPECT_EQ(f.Dialog().edtOpenFolder->text().toStdString(),
              (media.Path() / "day").string() + "/");
}

TEST(OpenPath, TheDesktopEntryStartsTheProgramWithThePathAndShowsItsIcon) {
    const QString dir = QStringLiteral(TAVOLIX_PROGRAM_DIR);
    const QString entry = dir + "/tavolix.desktop";
    ASSERT_TRUE(QFileInfo::exists(entry)) << entry.toStdString();
    // key=value lines, read as they stand (no quoting rules of other formats).
    std::map<std::string, QString> keys;
    std::ifstream in(entry.toStdString());
    // Each line is split at its first '=', so a value may itself contain '='; lines without one
    // are skipped, and a later duplicate key overwrites an earlier one.
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            keys[line.substr(0, eq)] = QString::fromStdString(line.substr(eq + 1));
        }
    }
    EXPECT_EQ(keys["Type"], "Application");
    // The program path is quoted so spaces in it survive, and %f passes one file path on the
    // command line.
    EXPECT_EQ(keys["Exec"], "\"" + dir + "/tavolix\" %f");
    EXPECT_TRUE(QFileInfo(dir + "/tavolix").isExecutable());
    EXPECT_TRUE(QFileInfo(keys["Icon"]).isFile()) << keys["Icon"].toStdString();
    // Only membership is checked, so an empty piece after a trailing ';' does no harm.
    const QStringList types = keys["MimeType"].split(';');
    for (const char* type :
         {"video/x-msvideo", "video/quicktime", "video/mp4", "inode/directory"}) {
        EXPECT_TRUE(types.contains(type)) << type;
    }
}
