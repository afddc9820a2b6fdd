#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace sleevebox {

class AutomaticScanner;
class BrowseState;
class ScanSession;

// The main window's hand-held scanner: listens while the collection
// workspace is shown and hands each code to `captured` (the scan entry).
// The scanner is owned by the window.
AutomaticScanner *installScannerInput(
    QWidget &window, const BrowseState &browse, std::function<void(const QString &)> captured);
// The same, and while the boxes workspace is shown it listens too, handing
// each code to `boxes` (an open box check takes it), never to `captured`: a
// stock-take's scan must not add a copy.
AutomaticScanner *installScannerInput(QWidget &window, const BrowseState &browse,
    std::function<void(const QString &)> captured, std::function<void(const QString &)> boxes);

// A code refused in a scanner field stays for correction, but a hand-held
// scanner types its next code into the same field: kept selected, also when
// the focus is taken and given back, the refused code is replaced by the next
// one instead of being glued to it. Owned by the field.
class RefusedCodeSelection : public QObject {
    Q_OBJECT

public:
    // The field's one selection keeper, made on first use.
    static RefusedCodeSelection &of(QLineEdit &field);

    // The field's text was refused: selects it until the text changes.
    void refused();
    bool isRefused() const { return m_refused; }

Q_SIGNALS:
    void refusedChanged(bool refused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit RefusedCodeSelection(QLineEdit &field);
    void setRefused(bool refused);

    QLineEdit &m_field;
    bool m_refused = false;
};

// While a window takes no input for a change being saved, the keys that a
// hand-held scanner goes on typing into its scanner field have nowhere to go:
// they would be lost, or a code would reach the field without its first
// digits. The hold keeps the keys meant for the field (printable characters
// and Return) from the moment the field loses its input until the window takes
// input again, then gives the field the focus and types them into it in
// order. Other keys (Escape for the overlay's Cancel, shortcuts) pass.
class ScannerKeyHold : public QObject {
    Q_OBJECT

public:
    explicit ScannerKeyHold(QWidget &window);
    ~ScannerKeyHold() override;

    // Call before the window stops taking input: holds only if `field` has the focus
    // (or keys are still held from the last hold).
    void begin(QLineEdit *field);
    // Call once the window takes input again.
    void end();
    bool isHolding() const { return m_holding; }
    // Keys held and not yet typed.
    QString heldText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct HeldKey {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    void setInstalled(bool installed);

    QWidget &m_window;
    QPointer<QLineEdit> m_field;
    QList<HeldKey> m_keys;
    bool m_holding = false;
    bool m_installed = false;
};

// Gives a scanner field the focus on the next turn, unless it has it: taking
// it away first would let the keys that a hand-held scanner types meanwhile
// land elsewhere.
void focusScannerField(QLineEdit &field);

// Hands the scanner text to the scan entry; a code it leaves in `field` was
// refused and is kept selected.
void submitScannerField(ScanSession &scan, QLineEdit &field);

} // namespace sleevebox
