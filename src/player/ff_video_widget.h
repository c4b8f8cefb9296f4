#pragma once

#include <QWidget>

namespace tavolix {

class TFFPlayer;

// Covers its parent panel and paints the player's newest picture, centred with black
// bars; the player scales pictures to this widget's size so painting copies only.
class TFFVideoWidget : public QWidget {
    Q_OBJECT
public:
    TFFVideoWidget(TFFPlayer* player, QWidget* parent);
    void fitToParent();
    // The player is going away; the widget paints black until it is deleted.
    void detach() { player_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TFFPlayer* player_;
};

} // namespace tavolix
