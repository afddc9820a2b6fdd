#pragma once

#include "core/base/result.h"
#include "core/currency/sale_ad_error.h"
#include "core/currency/sale_ad_template.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// Chosen photos: a copy's id to the ids of its photos to show.
using SaleAdPhotoChoice = QHash<QUuid, QSet<QUuid>>;

// The advertised copies as they were when the advertisement was made, and
// their text in English or Danish, plain or Markdown. Changes nothing.
class SaleAdvertisement {
public:
    using Rendered = Result<QString, SaleAdFailure>;

    // Nothing for an empty list or one that holds a copy twice.
    static std::optional<SaleAdvertisement> make(const QList<RecordItem> &records);

    const QUuid &id() const { return m_id; }
    const QList<RecordItem> &records() const { return m_records; }

    // Whether every advertised copy is still among `current`, unchanged.
    bool isCurrent(const QList<RecordItem> &current) const;

    // The template, then each copy's listing (a valid currency and an asking
    // price of zero or more), then the photo choice.
    std::optional<SaleAdFailure> validate(const SaleAdTemplate &adTemplate, const SaleAdPhotoChoice &photos) const;

    // The whole advertisement: with two or more copies the introduction,
    // pickup and closing stand once around the blocks.
    Rendered render(const SaleAdTemplate &adTemplate, bool markdown, const SaleAdPhotoChoice &photos) const;
    // One advertised copy alone, with the full template; photo links relative
    // to the copy's own folder.
    Rendered renderCopy(
        const RecordItem &record, const SaleAdTemplate &adTemplate, bool markdown, const QSet<QUuid> &photos) const;

    // The block of one copy; `nested` puts the copy's id before its photo links.
    static QString render(const RecordItem &record, const SaleAdTemplate &adTemplate, bool markdown,
        const QSet<QUuid> &photos, bool nested);
    // Markdown escaping of user text.
    static QString escape(const QString &text);

private:
    SaleAdvertisement() = default;

    QUuid m_id;
    QList<RecordItem> m_records;
};

} // namespace sleevebox
