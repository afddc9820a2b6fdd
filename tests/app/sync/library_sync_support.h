#pragma once

#include "core/backup/archive_samples.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace sleevebox::test {

// One file writer for every test of the model's folders.
using samples::writeFile;

// A folder-sync state file naming `folder`, with `extra` keys set.
inline QByteArray stateFor(const QString &folder, const QJsonObject &extra = {})
{
    QJsonObject object { { QStringLiteral("version"), 1 },
        { QStringLiteral("bookmark"), QString::fromLatin1(folder.toUtf8().toBase64()) } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace sleevebox::test
