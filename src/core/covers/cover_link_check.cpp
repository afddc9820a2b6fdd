/*
 * Works through a list of cover links, asking about one at a time through the m_ask callback and
 * recording missing ones per copy. start builds the run and calls advance, whose loop takes known
 * answers, asks for unknown ones and ends in finish. A late answer comes back through the
 * callback, which calls take and then advance again. take, finish, start and stop emit changed,
 * and a listener may stop, restart or destroy the object there, so the loop tests its guard and
 * the run again after each step.
 */
#include "core/covers/cover_link_check.h"

#include <QPointer>

namespace sleevebox {

CoverLinkCheck::CoverLinkCheck(Ask ask, QObject *parent)
    : QObject(parent)
    , m_ask(std::move(ask))
{ }

CoverLinkCheck::CoverLinkCheck(CoverArtCache &cache, QObject *parent)
    : CoverLinkCheck(
          [cache = QPointer<CoverArtCache>(&cache)](const QUrl &url, std::function<void(Availability)> done) {
              if (cache)
                  cache->availability(url, std::move(done));
          },
          parent)
{ }

CoverLinkCheck::~CoverLinkCheck() = default;

QList<std::pair<QUuid, QUrl>> CoverLinkCheck::linksToCheck(const QList<RecordItem> &records)
{
    QList<std::pair<QUuid, QUrl>> links;
    for (const RecordItem &record : records) {
        // Custom cover data that is present but empty counts as no custom cover.
        const bool customCover = record.customCoverData() && !record.customCoverData()->isEmpty();
        if (customCover)
            continue;
        if (const std::optional<QUrl> url = record.coverArtURL())
            links.append({ record.id(), *url });
    }
    return links;
}

QString CoverLinkCheck::progressText(qsizetype done, qsizetype total)
{
    return tr("Checked ") + QString::number(done) + tr(" of ") + QString::number(total) + tr(" covers");
}

QString CoverLinkCheck::finalText(qsizetype total, qsizetype unverified)
{
    QString text = QString::number(total) + tr(" covers checked");
    if (unverified > 0)
        text += QStringLiteral("; ") + QString::number(unverified) + tr(" could not be verified");
    return text;
}

// The new id makes answers to an earlier run fail the id test in the callback. Missing covers
// found earlier stay until an answer changes them. With no links, advance finishes at once with a
// count of 0.
void CoverLinkCheck::start(const QList<RecordItem> &records)
{
    m_runID = QUuid::createUuid();
    m_run.emplace(Run { m_runID, linksToCheck(records), 0, {}, 0 });
    Q_EMIT changed();
    advance();
}

void CoverLinkCheck::stop()
{
    if (!m_run)
        return;
    m_run.reset();
    Q_EMIT changed();
}

void CoverLinkCheck::advance()
{
    const QPointer<CoverLinkCheck> guard(this);
    // One question at a time: a run waiting for its answer is resumed by it.
    while (guard && m_run && !m_run->waiting) {
        if (m_run->next == m_run->links.size())
            return finish();
        const QUrl url = m_run->links.at(m_run->next).second;
        // Three copies sharing one link cause one question; the other two take the stored answer,
        // yet each still counts towards progress.
        const auto known = m_run->answers.constFind(url);
        if (known != m_run->answers.cend()) {
            take(*known);
            continue;
        }
        m_run->waiting = true;
        m_asking = true;
        m_immediate.reset();
        m_ask(url, [self = QPointer<CoverLinkCheck>(this), id = m_run->id, url](Availability answer) {
            // A stopped, replaced or destroyed run never uses its answer.
            if (!self || !self->m_run || self->m_run->id != id || !self->m_run->waiting)
                return;
            // Called from inside m_ask: the answer is only parked here, and the loop in advance
            // takes it once m_ask returns.
            if (self->m_asking) {
                self->m_immediate = answer;
                return;
            }
            self->m_run->waiting = false;
            self->m_run->answers.insert(url, answer);
            self->take(answer);
            // take emits changed, which may have destroyed the object.
            if (self)
                self->advance();
        });
        if (!guard)
            return;
        m_asking = false;
        if (!m_immediate)
            return; // the answer comes later
        m_run->waiting = false;
        m_run->answers.insert(url, *m_immediate);
        take(*m_immediate);
    }
}

void CoverLinkCheck::take(Availability answer)
{
    const auto &[id, url] = m_run->links.at(m_run->next);
    switch (answer) {
    case Availability::available:
        m_missingCovers.remove(id);
        break;
    case Availability::missing:
        m_missingCovers.insert(id, url);
        break;
    // No verdict on the link, so an existing entry in the map stays as it was. The count goes up
    // per copy, not per distinct link.
    case Availability::unavailable:
        ++m_run->unverified;
        break;
    }
    ++m_run->next;
    m_status = progressText(m_run->next, m_run->links.size());
    Q_EMIT changed();
}

void CoverLinkCheck::finish()
{
    // The text needs the run's counts, so it is built before the reset. The signal comes last,
    // when isChecking is already false.
    m_status = finalText(m_run->links.size(), m_run->unverified);
    m_run.reset();
    Q_EMIT changed();
}

} // namespace sleevebox
