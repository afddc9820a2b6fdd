/*
 * Declares a top-level window that is set up entirely on construction.
 */
#pragma once

#include <QMainWindow>

namespace sleevebox {

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace sleevebox
