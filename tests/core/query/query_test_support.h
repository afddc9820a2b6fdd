#pragma once

#include "core/model/record_item.h"

#include <QLocale>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace sleevebox::test {

// Localized comparisons and folding follow the default locale; pin it.
class EnglishLocale : public ::testing::Environment {
public:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// A copy with a fresh id, an artist and a title, then whatever `change` sets.
inline RecordItem copy(
    const QString &artist, const QString &title = {}, const std::function<void(RecordItem &)> &change = {})
{
    RecordItem record;
    record.setId(QUuid::createUuid());
    record.setArtist(artist);
    record.setTitle(title);
    if (change)
        change(record);
    return record;
}

inline QStringList titles(const QList<RecordItem> &records)
{
    QStringList result;
    for (const RecordItem &record : records)
        result.append(record.title());
    return result;
}

} // namespace sleevebox::test
