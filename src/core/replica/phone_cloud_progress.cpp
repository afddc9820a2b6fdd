/*
 * Holds the stage and counts of a sync pass and derives the title, fraction and item text from
 * them. The constructor brings the counts into range once, so fraction() and detail() need no
 * range checks of their own beyond a missing or zero total.
 */
#include "core/replica/phone_cloud_progress.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

PhoneCloudProgress::PhoneCloudProgress(Stage stage, qint64 completed, std::optional<qint64> total)
    : m_stage(stage)
    , m_completed(std::max<qint64>(completed, 0))
    , m_total(total)
{
    if (m_total) {
        // The total is raised first so that the cap cannot be negative: 7 of 5 becomes 5 of 5, and
        // 3 of -2 becomes 0 of 0.
        m_total = std::max<qint64>(*m_total, 0);
        m_completed = std::min(m_completed, *m_total);
    }
}

QString PhoneCloudProgress::title(Stage stage)
{
    switch (stage) {
    case Stage::checkingAccount:
        return u"Connecting to the cloud"_s;
    case Stage::checkingChanges:
        return u"Checking the cloud for changes"_s;
    case Stage::preparing:
        return u"Preparing collection"_s;
    case Stage::downloading:
        return u"Checking and downloading collection data"_s;
    case Stage::applying:
        return u"Saving changes on this device"_s;
    case Stage::uploading:
        return u"Uploading collection data"_s;
    case Stage::savingRecovery:
        return u"Saving recovery checkpoint"_s;
    case Stage::confirming:
        return u"Waiting for cloud confirmation"_s;
    }
    return {};
}

std::optional<double> PhoneCloudProgress::fraction() const
{
    // A total of 0 gives no fraction, which avoids dividing by zero, while detail() still reads "0
    // of 0 items".
    if (!m_total || *m_total <= 0)
        return std::nullopt;
    // Both counts become doubles first, as integer division would turn 1 of 4 into 0 instead of
    // 0.25.
    return double(m_completed) / double(*m_total);
}

std::optional<QString> PhoneCloudProgress::detail() const
{
    if (!m_total)
        return std::nullopt;
    const QLocale locale;
    return locale.toString(m_completed) + u" of "_s + locale.toString(*m_total) + u" items"_s;
}

} // namespace sleevebox
