#pragma once

#include <QObject>

namespace sleevebox {

// Qt's item views repaint their whole viewport whenever their window is
// activated or deactivated. A view draws its items in the inactive group of
// its palette once its window is inactive, and in nothing else that window
// changes, so where that group holds the active one's colours (and no style
// sheet can tell the states apart) its pixels stay as they were: installed on
// the application, this leaves that repaint out there and passes the event on
// to the viewport's children (an open editor, a row's widget) as Qt does.
class ItemViewActivation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace sleevebox
