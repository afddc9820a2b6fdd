/*
 * Gives the window its title, sizes and a centred placeholder label as its only content.
 */
#include "app/main_window.h"

#include <QLabel>

namespace sleevebox {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Sleevebox"));
    setMinimumSize(1100, 620);
    resize(1380, 820);

    auto *placeholder = new QLabel(tr("Your collection will appear here."), this);
    placeholder->setObjectName(QStringLiteral("collectionPlaceholder"));
    // Without this, Qt would guess the format and could render a translation's markup.
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

} // namespace sleevebox
