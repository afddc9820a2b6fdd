#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QUrl>

#include <optional>

namespace sleevebox {

class RecordItem;

// What one cover view shows: the provider cover, the copy's own cover bytes
// (which win when they decode) and whether the cover may be downloaded. A
// view reloads exactly when this changes.
struct CoverRequest {
    std::optional<QUrl> url;
    std::optional<QByteArray> localData;
    bool allowNetwork = true;

    static CoverRequest of(const RecordItem &record, bool allowNetwork = true);

    bool isEmpty() const { return !url && !localData; }

    // The bytes are compared in full; shared bytes are equal at once.
    friend bool operator==(const CoverRequest &a, const CoverRequest &b);
};

} // namespace sleevebox

Q_DECLARE_METATYPE(sleevebox::CoverRequest)
