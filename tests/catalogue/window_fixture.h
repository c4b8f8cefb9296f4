#pragma once
// A main window on a private program folder, with pretend drives and drive
// events, and a media dialog driven by the test instead of the user.
#include "app/main_window.h"
#include "catalogue_fixture.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"

#include "../support/wait_until.h"

#include <QApplication>
#include <memory>

namespace tavolix::test {

struct WindowFixture {
    TreeDir program;
    std::string exePath = program.Folder();
    QStringList errors;
    QStringList messages;
    std::shared_ptr<FakeDriveSystem> drives = std::make_shared<FakeDriveSystem>();
    std::shared_ptr<FakeDriveEvents> events = std::make_shared<FakeDriveEvents>();
    std::unique_ptr<TfrmMain> w;

    explicit WindowFixture(const std::string& conf = "[LANG]\nDEFAULT=ENG\n") {
        std::filesystem::create_directories(program.Path() / "env");
        if (!conf.empty()) {
            std::ofstream(program.Path() / "env" / "conf.ini", std::ios::binary) << conf;
        }
        ProgramEnv env;
        env.exePath = exePath;
        env.showError = [this](const QString& t) { errors << t; };
        env.showMessage = [this](const QString& t) { messages << t; };
        env.exitProgram = [](int) {};
        w = std::make_unique<TfrmMain>(env);
        w->UseDriveServices(drives, events);
        w->show();
        // The start's settings and scratch folder come from a worker.
        WaitUntil([this] { return w->Started() || w->FirstShowFailed(); });
    }
    ~WindowFixture() {
        // The window's workers end before the folders they read go.
        w.reset();
    }
    TfrmMediaSelect& Dialog() { return *w->frmMediaSelect; }
    std::string Conf() const {
        std::ifstream in(program.Path() / "env" / "conf.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The next showing of the dialog runs `act` and then presses OK.
    void AcceptWith(std::function<void(TfrmMediaSelect&)> act) {
        Dialog().modalRunner = [act](TfrmMediaSelect& d) {
            act(d);
            d.btnOKClick();
        };
    }
    // The media button's load with the dialog's answer set by AcceptWith,
    // until its listing has ended (the rows are all in the grid then).
    void Load() {
        w->btnOpenFolderClick();
        Listed();
    }
    // Waits until the listing started last has ended.
    bool Listed() {
        return WaitUntil([this] { return !w->ListingRunning(); });
    }
    int Rows() const { return w->grdFilesModel->rowCount(); }
    QString Cell(int row, int column) const {
        const QStandardItem* item = w->grdFilesModel->item(row, column);
        return item ? item->text() : QString("<none>");
    }
};

} // namespace tavolix::test
