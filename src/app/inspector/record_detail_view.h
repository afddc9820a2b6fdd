#pragma once

#include "core/model/record_item.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

class AppModel;

// The read-only page of everything stored about one copy: identity and cover,
// edition facts and linked releases, the owner's copy facts, the stored value,
// tracks, credits and outbound links. Nothing on it edits the library; the host
// rebuilds it with the copy as the model holds it now.
class RecordDetailView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // Closes the host; when given the title reads "Quick View" and "Done" runs it.
        std::function<void()> close;
        std::function<void()> openInCollection;
        std::function<void()> edit;
    };

    RecordDetailView(const RecordItem &record, AppModel &model, Actions actions,
        std::optional<QString> physicalAddress, QWidget *parent = nullptr);

    // Draws the page again for the copy as it is now.
    void setRecord(const RecordItem &record, std::optional<QString> physicalAddress);
    const RecordItem &record() const { return m_record; }

    // The value shown under a detail row's label, for tests; empty when absent.
    QString detailValue(const QString &label) const;

    // "Not provided" for a value that is blank after trimming.
    static QString shownValue(const QString &value);

private:
    void rebuild();
    QWidget *buildIdentity(QWidget *parent);
    QWidget *buildLeftColumn(QWidget *parent);
    QWidget *buildRightColumn(QWidget *parent);
    void addTracksAndCredits(QVBoxLayout *body, QWidget *parent);
    void addLinks(QVBoxLayout *body, QWidget *parent);

    RecordItem m_record;
    AppModel &m_model;
    Actions m_actions;
    std::optional<QString> m_physicalAddress;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_heading = nullptr;
};

} // namespace sleevebox
