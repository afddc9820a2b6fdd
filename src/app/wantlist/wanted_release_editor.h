#pragma once

#include "app/wantlist/wantlist_sheet.h"
#include "core/library/wanted_release.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace sleevebox {

// The sheet that creates a wanted release or edits one on a private working
// copy, saved through the app model's wantlist actions.
class WantedReleaseEditor : public WantlistSheet {
    Q_OBJECT

public:
    // With an entry the working copy is that entry and `currency` is ignored;
    // without one it is a new entry in `currency`.
    WantedReleaseEditor(
        AppModel &model, const std::optional<WantedRelease> &original, const QString &currency, QWidget *parent = nullptr);

    // The message that blocks saving, none when the input may be saved.
    // Why Save is off, or none; each reason also shows beside its field.
    std::optional<QString> validation() const;
    std::optional<QString> titleProblem() const;
    std::optional<QString> priceProblem() const;
    const WantedRelease &draft() const { return m_draft; }

    QLineEdit *artistField() const { return m_artist; }
    QLineEdit *sortNameField() const { return m_sortName; }
    QToolButton *sourceSortNameButton() const { return m_useSourceSortName; }
    QLineEdit *titleField() const { return m_title; }
    FullWidthMenu *formatMenu() const { return m_format; }
    QLineEdit *catalogNumberField() const { return m_catalogNumber; }
    QPlainTextEdit *pressingField() const { return m_pressing; }
    QLineEdit *amountField() const { return m_amount; }
    FullWidthMenu *currencyMenu() const { return m_currency; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *saveButton() const { return m_save; }

    // Saves; with a problem, says it beside its field instead.
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    std::optional<WantedRelease> m_original;
    WantedRelease m_draft;
    bool m_triedToSave = false;

    QLineEdit *m_artist = nullptr;
    QLineEdit *m_sortName = nullptr;
    QToolButton *m_useSourceSortName = nullptr;
    QLineEdit *m_title = nullptr;
    FullWidthMenu *m_format = nullptr;
    QLineEdit *m_catalogNumber = nullptr;
    QPlainTextEdit *m_pressing = nullptr;
    QLineEdit *m_amount = nullptr;
    FullWidthMenu *m_currency = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_titleProblem = nullptr;
    QLabel *m_priceProblem = nullptr;
};

} // namespace sleevebox
