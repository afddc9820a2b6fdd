#pragma once

#include "core/capture/scanner_burst.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;
class QEvent;
class QWidget;

namespace sleevebox {

// Reads a hand-held barcode scanner that types into a window: sees every key
// press of the application before its controls do (an application-wide event
// filter), feeds those meant for its window to a ScannerBurst, and reports
// each completed code. The Return that ends a code is swallowed; the digits
// still reach the window. Nothing is collected while an editable text
// control has the focus, the window is not the active one, or a dialog is
// open over it. Main thread only.
class AutomaticScanner : public QObject {
    Q_OBJECT

public:
    // Listens for `window` (a top-level widget) until it goes away.
    explicit AutomaticScanner(QWidget *window, QObject *parent = nullptr);
    ~AutomaticScanner() override;

    bool isEnabled() const { return m_enabled; }
    // While disabled every event empties the burst and passes on.
    void setEnabled(bool enabled);

    // Removes the filter and empties the burst.
    void stop();

    const ScannerBurst &burst() const { return m_burst; }

Q_SIGNALS:
    void captured(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every dialog of the window is seen when it is shown or hidden, so a key
    // press asks only those shown, not the window's whole tree of widgets.
    void followDialog(QObject *watched, bool shown);
    bool hasOpenDialog() const;
    bool acceptsKeys(QWidget *receiver) const;
    bool handle(QWidget *receiver, QEvent *event);

    QPointer<QWidget> m_window;
    bool m_enabled = false;
    bool m_installed = false;
    ScannerBurst m_burst;
    QList<QPointer<QDialog>> m_shownDialogs;
};

} // namespace sleevebox
