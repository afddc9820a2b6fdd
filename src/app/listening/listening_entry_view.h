#pragma once

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <QDialog>

#include <optional>

class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class SaveOverlay;

// The sheet that logs a new listening of a copy or edits one entry of its log.
// It checks nothing itself: the app model refuses what no longer fits, and a
// refusal keeps the sheet open with the draft and a red line.
class ListeningEntryView : public QDialog {
    Q_OBJECT

public:
    ListeningEntryView(AppModel &model, const RecordItem &record, const std::optional<ListeningEntry> &entry,
        QWidget *parent = nullptr);

    const ListeningEntry &draft() const { return m_draft; }
    bool hasError() const { return m_error; }
    void setRating(std::optional<int> rating);
    void save();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refreshRating();
    void refreshBusy();

    AppModel &m_model;
    RecordItem m_record;
    std::optional<ListeningEntry> m_entry;
    ListeningEntry m_draft;
    bool m_error = false;

    QDateTimeEdit *m_played = nullptr;
    FullWidthMenu *m_rating = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLabel *m_errorLine = nullptr;
    SaveOverlay *m_overlay = nullptr;
};

} // namespace sleevebox
