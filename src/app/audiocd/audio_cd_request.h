#pragma once

#include "platform/optical_drives.h"

#include <QString>
#include <QStringList>
#include <QUuid>

namespace sleevebox {

// A request to identify the disc in one drive; every request is new, so asking
// again for the same drive opens a fresh window.
struct AudioCDRequest {
    QUuid id = QUuid::createUuid();
    OpticalDisc volume;
    // The disc's name as known so far; the window's reads bring the drive's own.
    QString name;
};

// A copy's identifier as the "cd-" button names and texts show it: upper case, no braces.
inline QString upperCaseID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The non-empty parts joined with " · ", as a copy's or release's detail line reads.
inline QString joinedPresent(const QStringList &parts)
{
    QStringList present;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            present.append(part);
    }
    return present.join(QStringLiteral(" · "));
}

} // namespace sleevebox
