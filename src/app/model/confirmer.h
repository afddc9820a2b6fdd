#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace sleevebox {

// Asks the user to confirm an action before the model carries it out. The model
// talks to this interface so that tests answer without a dialog.
class Confirmer {
public:
    struct Request {
        QString text; // the question
        QString informativeText; // what happens, in a sentence or two
        QString confirmLabel; // the first button; choosing it confirms
        QString cancelLabel;
        bool destructive = false; // the confirming button removes data; Return then cancels
    };

    virtual ~Confirmer() = default;
    // Blocks until answered; true when the confirming button was chosen.
    virtual bool confirm(const Request &request) = 0;
};

// A modal message box over the given window (the active window when none).
class MessageBoxConfirmer final : public Confirmer {
public:
    explicit MessageBoxConfirmer(QWidget *parent = nullptr);
    bool confirm(const Request &request) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace sleevebox
