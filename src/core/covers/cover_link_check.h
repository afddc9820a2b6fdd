#pragma once

#include "core/covers/cover_art_cache.h"
#include "core/judgement/collection_health.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace sleevebox {

// Whether the stored cover links of the collection still load. A run asks for
// one link at a time, each distinct link once, and writes what it learns into
// the map of missing covers copy by copy. Lives on the main thread; a stopped
// or replaced run's late answer is dropped by its run id.
class CoverLinkCheck : public QObject {
    Q_OBJECT

public:
    using Availability = CoverArtCache::Availability;
    // Asks for one link; the answer may come before this returns or later on
    // this thread.
    using Ask = std::function<void(const QUrl &, std::function<void(Availability)>)>;

    explicit CoverLinkCheck(Ask ask, QObject *parent = nullptr);
    // Asks the cover cache, which answers from its stored copy when it has one.
    explicit CoverLinkCheck(CoverArtCache &cache, QObject *parent = nullptr);
    ~CoverLinkCheck() override;

    // The copies a run checks: those with a cover link and no custom cover,
    // in list order.
    static QList<std::pair<QUuid, QUrl>> linksToCheck(const QList<RecordItem> &records);
    // "Checked 3 of 10 covers"; "10 covers checked" with "; 2 could not be
    // verified" when links could not be verified.
    static QString progressText(qsizetype done, qsizetype total);
    static QString finalText(qsizetype total, qsizetype unverified);

    // Begins a new run over these copies (read once); a running one is dropped.
    void start(const QList<RecordItem> &records);
    // Ends the run at once; what it wrote and its last line stay.
    void stop();

    bool isChecking() const { return m_run.has_value(); }
    const QString &status() const { return m_status; }
    const CollectionHealth::MissingCovers &missingCovers() const { return m_missingCovers; }
    // The latest run's id.
    const QUuid &runID() const { return m_runID; }

Q_SIGNALS:
    // The map, the line or the running state changed.
    void changed();

private:
    struct Run {
        QUuid id;
        QList<std::pair<QUuid, QUrl>> links;
        qsizetype next = 0;
        QHash<QUrl, Availability> answers;
        qsizetype unverified = 0;
        bool waiting = false;
    };

    void advance();
    void take(Availability answer);
    void finish();

    Ask m_ask;
    std::optional<Run> m_run;
    QUuid m_runID = QUuid::createUuid();
    QString m_status;
    CollectionHealth::MissingCovers m_missingCovers;
    // Set while the ask runs, so an answer given at once is taken by the loop
    // rather than recursing once per cached link.
    bool m_asking = false;
    std::optional<Availability> m_immediate;
};

} // namespace sleevebox
