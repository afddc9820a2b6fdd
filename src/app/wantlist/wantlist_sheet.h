#pragma once

#include "app/model/app_model.h"

#include <QDialog>

#include <functional>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace sleevebox {

class FullWidthMenu;
class SaveOverlay;

// What the wanted release editor and the acquire sheet share: while the app
// model prepares a change the content is disabled, Escape does nothing and
// the "Saving" overlay is centred on the sheet; a refused save shows the
// message of the alert it posted (or the sheet's own sentence) in red.
class WantlistSheet : public QDialog {
    Q_OBJECT

public:
    QLabel *errorLabel() const { return m_error; }
    SaveOverlay *savingOverlay() const { return m_overlay; }

public Q_SLOTS:
    void reject() override;

protected:
    WantlistSheet(AppModel &model, const QString &objectName, QWidget *parent);

    // The content stack, inset 24 with 16 between items; a grid of labelled
    // rows; the red error line (hidden until a failure).
    QVBoxLayout *stack() const { return m_stack; }
    QWidget *content() const { return m_content; }
    QGridLayout *makeGrid();
    QLabel *makeErrorLabel();
    // The header: a symbol and a bold title.
    void addTitle(const QString &symbol, const QString &title);
    // Runs a save; success closes the sheet, a refusal shows the alert this
    // save raised, else `fallback`.
    void attempt(const std::function<void(AppModel::Completion)> &save, const QString &fallback);

    // The currency menu "Currency", 105 wide, offering the common ISO codes.
    FullWidthMenu *makeCurrencyMenu();
    static void updateCurrencyMenu(
        FullWidthMenu *menu, const QString &code, const std::function<void(const QString &)> &assign);

    void resizeEvent(QResizeEvent *event) override;

    AppModel &m_model;

private:
    void refreshSaving();

    QWidget *m_content = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QLabel *m_error = nullptr;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
