#pragma once

#include <QProgressBar>

namespace sleevebox {

// The small indeterminate indicator a sheet's footer shows while its action
// runs; hidden until then.
inline QProgressBar *smallBusyIndicator(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 12);
    bar->hide();
    return bar;
}

} // namespace sleevebox
