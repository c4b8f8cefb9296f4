// A later start's path reaching the window through the channel beside the
// instance lock, as main() wires them: it opens at once, or, while the
// person is in a dialog of the window, once that dialog is closed.
#include "../catalogue/window_fixture.h"
#include "../support/sample_card.h"
#include "../support/user_input.h"
#include "../support/wait_until.h"
#include "platform/instance_channel.h"
#include "platform/instance_listener.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

using namespace tavolix;
using namespace tavolix::test;
using namespace std::chrono_literals;

namespace {

struct HandedWindow {
    QTemporaryDir runtime;
    WindowFixture f;
    std::unique_ptr<InstanceListener> listener;
    HandedWindow() {
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
        listener = std::make_unique<InstanceListener>("TAVOLIXTEST");
        QObject::connect(
            listener.get(), &InstanceListener::Handed, f.w.get(),
            [this](const QByteArray& path) { f.w->prTakeHandedPath(path.toStdString()); });
    }
    // Hands a path over as a later start does; true once it was taken.
    bool Hand(const std::string& path) {
        auto sent = std::async(std::launch::async,
                               [path] { return HandToRunningInstance("TAVOLIXTEST", path, 5s); });
        WaitUntil([&] { return sent.wait_for(0ms) == std::future_status::ready; }, 10000);
        return sent.get();
    }
};

} // namespace

TEST(HandedPath, OpensAtOnceOrOnceTheDialogIsClosed) {
    HandedWindow h;
    TfrmMain& w = *h.f.w;
    ASSERT_TRUE(h.listener->Listening());
    ASSERT_TRUE(h.Hand(SampleCard()));
    ASSERT_TRUE(WaitUntil([&] { return h.f.Rows() == 3; })) << "not opened";
    ASSERT_TRUE(WaitUntil([&] { return w.playbackSequence.State() == SequenceState::Playing; }));
    Click(w.btnStop);

    // In the media dialog: the path waits, the dialog stays as it is.
    TreeDir other;
    other.File("day/a.avi", 10, Local(2023, 1, 1, 0, 0, 0));
    const std::string folder = (other.Path() / "day").string();
    TfrmMediaSelect& d = *w.frmMediaSelect;
    bool taken = false;
    int rowsMeanwhile = -1;
    bool dialogStayed = false;
    ModalWatcher user([&](QWidget* modal) {
        taken = h.Hand(folder);
        WaitUntil([] { return false; }, 600); // longer than the window's second look
        rowsMeanwhile = h.f.Rows();
        dialogStayed = d.isVisible();
        Click(d.btnCancel);
        if (modal->isVisible()) {
            modal->close();
        }
    });
    Click(w.btnOpenFolder);
    EXPECT_TRUE(taken);
    EXPECT_EQ(rowsMeanwhile, 3) << "loaded under the open dialog";
    EXPECT_TRUE(dialogStayed);
    ASSERT_TRUE(WaitUntil([&] { return h.f.Rows() == 1; })) << "not opened after the dialog";
    EXPECT_EQ(h.f.Cell(0, TfrmMain::colFileName).toStdString(), "a.avi");
    EXPECT_TRUE(h.f.errors.isEmpty()) << h.f.errors.join("|").toStdString();
}
