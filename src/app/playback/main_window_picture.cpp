// The picture strip: brightness, saturation and hue, mirror and upside-down
// flip, the zoom that follows the mouse and the full view.
#include "app/main_window.h"
#include "playback/picture_adjust.h"
#include "player/ff_player.h"

#include <QCursor>
#include <QMouseEvent>
#include <QStyle>

namespace tavolix {

namespace {

// Hands the video panel's and the map panel's mouse events to the window.
class PanelMouse final : public QObject {
public:
    // Parented to the window, so the filter lives as long as the window does.
    PanelMouse(TfrmMain* w) : QObject(w), w_(w) {}

protected:
    // Moves and presses count only on the front panel, while a double click on either the front or
    // the rear panel reaches pnlFrontDblClick. Returning the base result never consumes the event,
    // so the panels still get it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool front = watched == w_->pnlFront;
        switch (event->type()) {
        case QEvent::MouseMove:
            if (front) {
                const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
                Guard([&] { w_->pnlFrontMouseMove(p.x(), p.y()); });
            }
            break;
        case QEvent::MouseButtonPress:
            if (front) {
                auto* e = static_cast<QMouseEvent*>(event);
                const QPoint p = e->position().toPoint();
                Guard([&] { w_->pnlFrontMouseDown(e->button(), p.x(), p.y()); });
            }
            break;
        case QEvent::MouseButtonDblClick:
            Guard([&] { w_->pnlFrontDblClick(); });
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Runs a window handler and hands any std::exception it throws to the window's error display,
    // if one is set, so nothing escapes the event filter.
    template <typename F> void Guard(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            if (w_->Env().showError) {
                w_->Env().showError(QString::fromUtf8(e.what()));
            }
        }
    }
    TfrmMain* w_;
};

} // namespace

void TfrmMain::BuildPictureSoundExport() {
    BuildPictureControls();
    BuildSoundControls();
    BuildExportControls();
}

void TfrmMain::BuildPictureControls() {
    // Ties a signal to a parameterless window handler run through Guarded, so every control here
    // shares the same exception handling.
    auto on = [this](auto* sender, auto signal, void (TfrmMain::*handler)()) {
        connect(sender, signal, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    on(trkBright, &TTrackBar::UserChanged, &TfrmMain::trkBrightChange);
    on(trkSat, &TTrackBar::UserChanged, &TfrmMain::trkSatChange);
    on(trkHue, &TTrackBar::UserChanged, &TfrmMain::trkHueChange);
    on(btnReset, &QToolButton::clicked, &TfrmMain::btnResetClick);
    on(btnFlipVerticalFront, &QToolButton::clicked, &TfrmMain::btnFlipVerticalFrontClick);
    on(btnFlipFrontHorrizon, &QToolButton::clicked, &TfrmMain::btnFlipFrontHorrizonClick);
    on(btnZoomFront, &QToolButton::clicked, &TfrmMain::btnZoomFrontClick);
    on(btnMaxFront, &QToolButton::clicked, &TfrmMain::btnMaxFrontClick);

    panelMouse_ = new PanelMouse(this); // owned by the window
    // Mouse tracking makes the front panel report moves with no button held, which the zoom needs
    // to follow the pointer.
    pnlFront->setMouseTracking(true);
    pnlFront->installEventFilter(panelMouse_);
    pnlRear->installEventFilter(panelMouse_);
    // The zoom starts off, with its button up.
    SetZoomPicture(16);
}

// The value 17 marks the zoom as on and 16 as off. The button's icon and pressed look follow it.
void TfrmMain::SetZoomPicture(int picture) {
    zoomPicture_ = picture;
    btnZoomFront->setIcon(btnZoomFront->style()->standardIcon(
        picture == 17 ? QStyle::SP_FileDialogListView : QStyle::SP_FileDialogContentsView));
    btnZoomFront->setDown(picture == 17);
}

void TfrmMain::prApplyPictureAdjust() {
    // FFmpeg reads numbers with a point only, whatever the desktop's
    // separator: a comma would split the filter description in two.
    const PictureAdjustment a =
        ComputePictureAdjustment(trkBright->value(), trkSat->value(), trkHue->value(), '.');
    // Brightness is applied by setting the whole filter description; saturation and hue then go as
    // commands addressed to its hue filter.
    FBrightness = a.brightness;
    playFront->SetVideoFilters(QString::fromStdString(a.filterText));
    FSaturation = a.saturation;
    playFront->SendVideoFilterCommand("hue", "s", QString::fromStdString(a.saturationArg), 0);
    FHue = a.hue;
    playFront->SendVideoFilterCommand("hue", "H", QString::fromStdString(a.hueArg), 0);
}

void TfrmMain::trkBrightChange() {
    prApplyPictureAdjust();
}

void TfrmMain::trkSatChange() {
    prApplyPictureAdjust();
}

void TfrmMain::trkHueChange() {
    prApplyPictureAdjust();
}

void TfrmMain::btnResetClick() {
    // The sliders and the picture go back together: the neutral values are
    // sent as well, or the picture would keep its look until the next move.
    trkBright->SetPositionSilently(kNeutralBright);
    trkSat->SetPositionSilently(kNeutralSat);
    trkHue->SetPositionSilently(kNeutralHue);
    prApplyPictureAdjust();
}

void TfrmMain::btnFlipVerticalFrontClick() {
    playFront->SetVerticalFlip(!playFront->VerticalFlip());
}

void TfrmMain::btnFlipFrontHorrizonClick() {
    // gblFlipFront records whether the mirror filter is the one set, so each click swaps between
    // it and an empty description.
    if (gblFlipFront) {
        playFront->SetVideoFilters(QString());
        gblFlipFront = false;
    } else {
        playFront->SetVideoFilters(kMirrorFilter);
        gblFlipFront = true;
    }
}

void TfrmMain::btnZoomFrontClick() {
    if (zoomPicture_ == 16) {
        SetZoomPicture(17);
        // From the button strip to over the video.
        QCursor::setPos(QCursor::pos() + QPoint(kZoomPointerDx, kZoomPointerDy));
    } else {
        SetZoomPicture(16);
        // Leaving the zoom also clears the filter that the mouse moves set.
        playFront->SetVideoFilters(QString());
    }
}

void TfrmMain::pnlFrontMouseMove(int x, int y) {
    if (zoomPicture_ == 17) {
        // Each move while zoomed replaces the filter with one built from the pointer's panel
        // coordinates, so the zoomed area follows the mouse.
        playFront->SetVideoFilters(QString::fromStdString(ZoomFilterText(x, y)));
    }
}

void TfrmMain::pnlFrontMouseDown(Qt::MouseButton button, int, int) {
    // A right click on the picture leaves the zoom, just as the zoom button's second click does.
    if (button == Qt::RightButton && zoomPicture_ == 17) {
        playFront->SetVideoFilters(QString());
        SetZoomPicture(16);
    }
}

void TfrmMain::btnMaxFrontClick() {
    // The button stays disabled for the whole full view and is enabled again only by
    // prLeaveFullView.
    btnMaxFront->setEnabled(false);
    prEnterFullView();
}

void TfrmMain::prEnterFullView() {
    gblMaxView = true;
    for (QWidget* p : std::initializer_list<QWidget*>{pnlTaskBar, pnlTop, pnlRear, pnlBox,
                                                      pnlControl, pnlFiles}) {
        p->hide();
    }
    // FFrontMaxRect is the front panel's place in full view; FFrontRect and FRearRect bring back
    // the normal layout.
    pnlFront->setGeometry(FFrontMaxRect);
    // The fixed size of the normal layout gives way to the screen's.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showMaximized();
}

void TfrmMain::pnlFrontDblClick() {
    // A double click does something only in full view; in the normal layout it is ignored here.
    if (gblMaxView) {
        prLeaveFullView();
    }
}

void TfrmMain::prLeaveFullView() {
    gblMaxView = false;
    for (QWidget* p : std::initializer_list<QWidget*>{pnlTaskBar, pnlTop, pnlFront, pnlRear, pnlBox,
                                                      pnlControl, pnlFiles}) {
        p->show();
    }
    // Raising the two panels after the loop keeps them above the other panels shown with them.
    pnlFront->raise();
    pnlRear->raise();
    pnlFront->setGeometry(FFrontRect);
    pnlRear->setGeometry(FRearRect);
    showNormal();
    // The fixed size comes back after showNormal, restoring the limits that prEnterFullView
    // lifted.
    setFixedSize(kWindowSize);
    btnMaxFront->setEnabled(true);
}

} // namespace tavolix
