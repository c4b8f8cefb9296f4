#pragma once
// The window's control kinds. Each kind is its own class because the
// language pass treats them by kind: glow buttons get hints, plain labels get
// captions and a font, smooth labels and radio buttons get captions, level
// bars get hints.
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace tavolix {

// Text key of a control (above 100 for translated texts), kept as a property
// so every kind of object can carry one.
void SetTag(QObject* object, int tag);
int Tag(const QObject* object);

class TGlowButton : public QToolButton {
    Q_OBJECT
public:
    explicit TGlowButton(QWidget* parent = nullptr);
};

class TSmoothLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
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

// A track bar whose change signal fires for the user's moves only; moves
// made from code stay silent, as the handlers expect.
class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    void SetPositionSilently(int position);
    // Selection end: how far a file has played (drawn under the groove).
    void SetSelEnd(int position);
    int SelEnd() const { return selEnd_; }

signals:
    void UserChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int selEnd_ = 0;
    bool silent_ = false;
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
