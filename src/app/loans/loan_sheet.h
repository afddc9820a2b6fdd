#pragma once

#include "app/model/app_model.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class SaveOverlay;

// What the lend, edit and return sheets share: while the app model prepares a
// change the sheet takes no input, cannot be dismissed and shows "Saving"; a
// refused or failed save keeps it open with the reason in red.
class LoanSheet : public QDialog {
    Q_OBJECT

public:
    const std::optional<QString> &error() const { return m_error; }

protected:
    LoanSheet(AppModel &model, const QString &name, QSize size, QWidget *parent);

    // The sheet's title row: its symbol and bold title, leading-aligned.
    void addHeading(const QString &symbol, const QString &title);
    // Ends the constructor of the sheet: the overlay over everything built.
    void finishBuilding();
    // Starts a save; `save` hands its outcome to the completion it is given.
    // `fallback` is shown when the save failed without an alert of its own.
    void run(const std::function<void(AppModel::Completion)> &save, const QString &fallback);
    // The bottom row: "Cancel" (Escape) and the default button `confirm`.
    QPushButton *addButtons(const QString &confirm, const QString &confirmName);
    // Draws what depends on the fields (enablement, validation).
    virtual void refresh() = 0;

    void reject() override;
    void closeEvent(QCloseEvent *event) override;

    AppModel &m_model;
    QVBoxLayout *m_stack = nullptr;
    QLabel *m_errorLine = nullptr;

private:
    void refreshBusy();

    std::optional<QString> m_error;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
