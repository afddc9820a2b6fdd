#pragma once

#include "app/health/collection_health_view.h"
#include "app/model/app_model_edits_support.h"

#include <QPushButton>
#include <QLabel>
#include <QTableView>

#include <functional>

namespace sleevebox::test {

// A copy that lacks nothing and shares no key with another copy of another n.
inline RecordItem healthyCopy(int n, const std::function<void(RecordItem &)> &change = {})
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = QStringLiteral("Title ") + QString::number(n);
    fields.artist = QStringLiteral("Artist ") + QString::number(n);
    fields.barcodeOriginal.clear();
    fields.barcodeNormalized.clear();
    fields.notes.clear();
    RecordItem record(fields);
    record.setReleaseYear(1970);
    record.setArtistSortName(record.artist());
    // A loopback port that refuses: a cover view that loads it never leaves the machine.
    record.setCoverArtURL(QUrl(QStringLiteral("http://127.0.0.1:9/covers/") + QString::number(n) + QStringLiteral(".jpg")));
    if (change)
        change(record);
    return record;
}

template <typename W> W *child(const QWidget &parent, const QString &name)
{
    W *found = parent.findChild<W *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

inline QString textOf(const QWidget &parent, const QString &name)
{
    if (auto *label = parent.findChild<QLabel *>(name))
        return label->text();
    if (auto *button = parent.findChild<QPushButton *>(name))
        return button->text();
    ADD_FAILURE() << name.toStdString();
    return {};
}

} // namespace sleevebox::test
