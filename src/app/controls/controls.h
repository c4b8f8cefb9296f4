#pragma once
// The window's control kinds. Each kind is its own class because the
// language pass treats them by kind: glow buttons get hints, plain labels get
// captions and a font, smooth labels and radio buttons get captions, level
// bars get hints.
#include <QAbstractItemView>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <vector>

namespace tavolix {

// Text key of a control (above 100 for translated texts), kept as a property
// so every kind of object can carry one.
void SetTag(QObject* object, int tag);
int Tag(const QObject* object);

// Line pictures in white for the buttons whose standard icons are drawn
// dark, for light title bars: they would vanish on the dark panels.
enum class LinePicture { Minimize, Close, FullView };
QIcon LineIcon(LinePicture kind, int size);

// The glow buttons' style sheet: white text, the given resting background,
// a lighter one under the mouse and a darker one while pressed.
QString GlowButtonStyle(const QColor& background);

class TGlowButton : public QToolButton {
    Q_OBJECT
public:
    explicit TGlowButton(QWidget* parent = nullptr);
};

// A label that also answers a click (press and release of the left button on it).
class TSmoothLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// Seven-segment style digits (the speed display).
class TLedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLedLabel(QWidget* parent = nullptr);
};

class TOfficeRadioButton : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;
};

class TGradientPanel : public QFrame {
    Q_OBJECT
public:
    TGradientPanel(QColor from, QColor to, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor from_, to_;
};

// A track bar driven as media players' bars are: a press in the groove puts
// the thumb under the mouse, the thumb follows the mouse while the button is
// held, and arrows and Page Up/Down move it when the bar has the focus.
// UserChanged fires for these moves only; values set from code (setValue,
// SetPositionSilently) stay silent, as the handlers expect.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    void SetPositionSilently(int position);
    // Selection end: how far a file has played (drawn under the groove).
    void SetSelEnd(int position);
    int SelEnd() const { return selEnd_; }
    // A marked range [from, to] drawn over the groove; from > to: none.
    void SetMarkedRange(int from, int to);
    int MarkedFrom() const { return markFrom_; }
    int MarkedTo() const { return markTo_; }
    // True from a press of the left button on the bar until its release.
    bool Dragging() const { return dragging_; }
    // Moments worth finding (events) drawn above the groove, each with the
    // words its tooltip shows.
    struct Tick {
        int value = 0;
        QString tip;
        bool operator==(const Tick&) const = default;
    };
    void SetTicks(std::vector<Tick> ticks);
    const std::vector<Tick>& Ticks() const { return ticks_; }
    // The pixel along the bar where a value's thumb centre is.
    int PixelOfValue(int value) const;
    static QColor TickColour() { return QColor(230, 30, 30); }
    // Pixels either side of a tick where its tooltip shows.
    static constexpr int kTickReach = 4;

signals:
    // The user moved the thumb (mouse or keyboard).
    void UserChanged();
    // The left button was let go after a press on the bar.
    void Released();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The value whose thumb centre is at `pixel` along the bar.
    int ValueAtPixel(int pixel) const;
    int PixelAlong(const QPointF& point) const;
    // Runs a move made by the user: a change of value inside it fires UserChanged.
    template <typename F> void AsUser(F&& move);

    int selEnd_ = 0;
    int markFrom_ = 0;
    int markTo_ = -1;
    std::vector<Tick> ticks_;
    bool byUser_ = false;
    bool dragging_ = false;
    // Distance from the thumb's centre to where it was grabbed.
    int grabOffset_ = 0;
};

// A peak meter 0 … max with green, yellow and red bands. The bar rises to a
// new position at once; with a decay factor it falls back gradually, by that
// share of the remaining distance at every step.
class TLevelBar : public QWidget {
    Q_OBJECT
public:
    explicit TLevelBar(QWidget* parent = nullptr);
    void SetPosition(int position);
    int Position() const { return position_; }
    int Max() const { return max_; }
    // 0 (falls at once) ... 1; values outside are limited.
    void SetDecay(double factor);
    double Decay() const { return decay_; }
    // The level drawn, between the position and the last peak.
    double ShownLevel() const { return shown_; }
    // One fall step; the bar's timer makes them while it is above the position.
    void DecayStep();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position_ = 0;
    int max_ = 128;
    double decay_ = 0;
    double shown_ = 0;
    QTimer* fall_ = nullptr;
};

// Shows the whole text of an item view's cell as its tool tip when the cell
// is too narrow and the view cuts the text short. Owned by the view.
class TElidedCellTips : public QObject {
    Q_OBJECT
public:
    explicit TElidedCellTips(QAbstractItemView* view);
    // True when the view draws the cell's text cut short.
    bool Elided(const QModelIndex& index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* view_;
};

// A panel that reports mouse presses (the own title bar and its logo).
class TPressPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;

signals:
    void Pressed(QMouseEvent* event);
    void Moved(QMouseEvent* event);
    void Released(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override { emit Pressed(event); }
    void mouseMoveEvent(QMouseEvent* event) override { emit Moved(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { emit Released(event); }
};

} // namespace tavolix
