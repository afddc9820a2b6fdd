#pragma once

#include <QFrame>

namespace sleevebox {

// Shown over a disabled window or sheet while a library change is prepared;
// its "Cancel", where it has one, is the one control that still takes input.
class SaveOverlay : public QFrame {
    Q_OBJECT

public:
    explicit SaveOverlay(QWidget *parent = nullptr);
    // The sheets' form: a progress titled `title`, with "Cancel" only when
    // `cancellable`.
    SaveOverlay(const QString &title, bool cancellable, QWidget *parent);

    // Centred over the parent, above its other children.
    void place();

Q_SIGNALS:
    void cancelRequested();
};

} // namespace sleevebox
