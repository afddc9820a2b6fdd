#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace sleevebox {

class AppModel;
class RecordItem;

// One row summing up a copy: small cover, title, artist, format, country and
// location. Used wherever a list shows other copies.
class MusicRecordSummary : public QWidget {
    Q_OBJECT

public:
    MusicRecordSummary(AppModel &model, const RecordItem &record, QWidget *parent = nullptr);
    // The three lines as shown: title, artist, facts.
    QStringList lines() const;
    // The three lines a summary of `record` shows, for lists that paint them.
    static QStringList lines(const RecordItem &record);

private:
    QLabel *m_title = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_facts = nullptr;
};

} // namespace sleevebox
