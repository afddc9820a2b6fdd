#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QToolButton;

namespace sleevebox {

class ScannerInput;

// A search field that forwards every change of its text at once: each key
// press, paste or clearing reaches the bound text without delay.
class CollectionSearchField : public QLineEdit {
    Q_OBJECT

public:
    explicit CollectionSearchField(const QString &placeholder, QWidget *parent = nullptr);

    void setPlaceholder(const QString &placeholder);
    // The bound text changed elsewhere: show it unless the field already does.
    void setBoundText(const QString &text);
    // Shown while the field holds text; clears it as the user's edit.
    QAction *clearAction() const { return m_clear; }

Q_SIGNALS:
    void edited(const QString &text);
    // Down, Return or Enter: the user wants to move on into the results.
    void resultsRequested();

protected:
    // Escape clears the search (an empty field lets a dialog have it).
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QIcon clearIcon() const;

    QString m_bound;
    QAction *m_clear = nullptr;
};

// Edits a text of the library through a private draft written to the binding
// only on commit: Return, loss of focus, the field going away, or the
// application going inactive or quitting. While focused, a click elsewhere in
// its window ends the editing.
class CommitTextField : public QLineEdit {
    Q_OBJECT

public:
    using Read = std::function<QString()>;
    using Write = std::function<void(const QString &)>;

    CommitTextField(const QString &title, Read read, Write write, QWidget *parent = nullptr);
    ~CommitTextField() override;

    const QString &baseline() const { return m_baseline; }
    bool isEdited() const { return text() != m_baseline; }

    void commit();
    // The bound text changed elsewhere (or by undo): a clean field shows it,
    // a pending edit is left alone.
    void boundTextChanged();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setMonitoring(bool active);

    Read m_read;
    Write m_write;
    QString m_baseline;
    bool m_monitoring = false;
    bool m_committing = false;
};

// The entry line for barcodes: Return, typed by the user or by a hand-held
// scanner that types like a keyboard, submits; the optional button submits by
// mouse. The owner reads the code from the scanner input.
class ScannerBarcodeField : public QWidget {
    Q_OBJECT

public:
    ScannerBarcodeField(ScannerInput &input, bool showSubmit, std::function<void()> submit, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *submitButton() const { return m_submit; }

private:
    void refreshSubmit();

    QPointer<ScannerInput> m_input;
    std::function<void()> m_onSubmit;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_submit = nullptr;
};

} // namespace sleevebox
