// The time from accepting the media dialog to the first visible grid row for
// a card of 10,000 recordings, against `find` listing the same tree.
#include "app/main_window.h"
#include "bench_tree.h"
#include "platform/drive_events.h"
#include "platform/drives_fake.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <iostream>

namespace {
// Only notes that a paint event reached the watched object. Returning false lets the event go on
// to its target unchanged.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};
} // namespace

// Exits 0 only when the grid ends up with one row per generated file.
int main(int argc, char** argv) {
    using namespace tavolix;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const auto root = bench::MakeCardTree(files);
    // A per-process program folder with env and temp subfolders serves as the window's executable
    // path.
    const auto program = std::filesystem::temp_directory_path() /
                         ("tavolix-bench-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(program / "env");
    std::filesystem::create_directories(program / "temp");
    ProgramEnv env;
    env.exePath = program.string() + "/";
    env.showError = [](const QString& t) { std::cerr << t.toStdString() << "\n"; };
    env.showMessage = env.showError;
    std::vector<double> firstRow, fullLoad;
    int rows = 0;
    // One discarded run warms the directory cache before the five timed `find` runs.
    bench::FindSeconds(root, 1);
    const double find = bench::FindSeconds(root, 5);
    {
        TfrmMain w(env);
        w.UseDriveServices(std::make_shared<FakeDriveSystem>(),
                           std::make_shared<FakeDriveEvents>());
        w.show();
        // Lets the window's first paint happen before the watch is installed, so a paint seen
        // later belongs to the load.
        QApplication::processEvents();
        PaintWatch watch;
        w.grdFiles->viewport()->installEventFilter(&watch);
        for (int run = 0; run < 5; ++run) {
            // Replaces the dialog's modal run. The runner picks "open folder", enters the card
            // root and presses OK, so each click loads without user input.
            w.frmMediaSelect->modalRunner = [&](TfrmMediaSelect& d) {
                d.rdoOpenFolder->setChecked(true);
                d.edtOpenFolder->setText(QString::fromStdString(root.string()));
                d.btnOKClick();
            };
            watch.painted = false;
            QElapsedTimer t;
            t.start();
            // The open call returns before the grid has painted. The time taken at its return is
            // the load time, and the wait below adds the time until the first paint.
            w.btnOpenFolderClick();
            fullLoad.push_back(t.nsecsElapsed() / 1e9);
            // Spins the event loop until the grid viewport paints, giving up after 10 s.
            while (!watch.painted && t.elapsed() < 10000) {
                QApplication::processEvents();
            }
            firstRow.push_back(t.nsecsElapsed() / 1e9);
            rows = w.grdFilesModel->rowCount();
            // Stops the timer, whose playback the next run would otherwise also have to stop.
            w.tmPlay->stop();
        }
    }
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(program);
    // The first load finds an idle window; the later ones first stop the
    // previous load's workers and the playback the timer started.
    const double coldFirst = firstRow.front();
    const double coldLoad = fullLoad.front();
    std::sort(firstRow.begin() + 1, firstRow.end());
    std::sort(fullLoad.begin() + 1, fullLoad.end());
    // The index 1 + (n-1)/2 picks from the reloads alone: with 5 runs that is index 3, the upper
    // middle of the four sorted reloads.
    const double first = firstRow[1 + (firstRow.size() - 1) / 2];
    const double load = fullLoad[1 + (fullLoad.size() - 1) / 2];
    std::cout << "rows in the grid:                       " << rows << "\n"
              << "find -printf size,time:                 " << find * 1000 << " ms\n"
              << "first load: load / first visible row:   " << coldLoad * 1000 << " / "
              << coldFirst * 1000 << " ms\n"
              << "reloads (median): load / first row:     " << load * 1000 << " / " << first * 1000
              << " ms\n"
              << "ratio first visible row / find, first:  " << coldFirst / find << "\n"
              << "ratio first visible row / find, reload: " << first / find << "\n";
    return rows == files ? 0 : 1;
}
