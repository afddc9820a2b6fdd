#pragma once

#include <QFrame>

#include <chrono>

class QTimer;

namespace sleevebox {

// Shown over a disabled window or sheet while a library change is prepared;
// its "Cancel", where it has one, is the one control that still takes input.
// Sheets use the form without "Cancel", titled "Saving", centred over them.
class SaveOverlay : public QFrame {
    Q_OBJECT

public:
    explicit SaveOverlay(QWidget *parent = nullptr);
    // The sheet's form: a progress indicator and `title`, nothing to press.
    SaveOverlay(const QString &title, QWidget *parent);
    // The same panel for another wait: its own text, with or without "Cancel".
    SaveOverlay(const QString &text, bool cancellable, QWidget *parent = nullptr);

    // Shows or hides the overlay centred over its parent, above its siblings.
    void present(bool shown);
    // Centred over the parent, above its other children.
    void place();

    // Most waits end in a moment: the moving progress indicator waits this
    // long, so a quick save does not keep repainting it.
    static constexpr std::chrono::milliseconds busyLookDelay { 400 };

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

Q_SIGNALS:
    void cancelRequested();

private:
    QWidget *m_progress = nullptr;
    QTimer *m_progressDelay = nullptr;
};

} // namespace sleevebox
