#pragma once

#include <QFrame>

namespace sleevebox {

// Shown over the disabled window while a library change is prepared; its
// "Cancel" is the one control that still takes input.
class SaveOverlay : public QFrame {
    Q_OBJECT

public:
    explicit SaveOverlay(QWidget *parent = nullptr);
    // The same panel for another wait: its own text, with or without "Cancel".
    SaveOverlay(const QString &text, bool cancellable, QWidget *parent = nullptr);

Q_SIGNALS:
    void cancelRequested();
};

} // namespace sleevebox
