#pragma once

#include "core/model/media_format.h"
#include "core/remote/discogs_artist_credit.h"
#include "core/remote/discogs_import_values.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace sleevebox {

class Clock;

// One page of a Discogs collection or wantlist as the import reads it, and its
// conversion into import entries. The conversion is all or nothing.
struct ImportResponse {
    struct Pagination {
        qint64 page = 0;
        qint64 pages = 0;
        qint64 items = 0;
        static Pagination decode(const JsonObjectReader &reader);
    };

    struct Item {
        struct Release {
            struct Format {
                QString name;
                QStringList descriptions;
                static Format decode(const JsonObjectReader &reader);
            };
            struct Label {
                QString name;
                std::optional<QString> catno;
                static Label decode(const JsonObjectReader &reader);
            };
            qint64 id = 0;
            QString title;
            std::optional<qint64> year;
            QList<DiscogsArtistCredit> artists;
            QList<Format> formats;
            QList<Label> labels;
            std::optional<QString> coverImage;
            std::optional<QStringList> genres;
            std::optional<QStringList> styles;
            static Release decode(const JsonObjectReader &reader);
        };
        struct Note {
            qint64 fieldID = 0;
            QString value;
            static Note decode(const JsonObjectReader &reader);
        };
        // The custom field values of a collection item, or the text note of a wanted one.
        using Notes = std::variant<QList<Note>, QString>;

        std::optional<qint64> instanceID;
        std::optional<qint64> folderID;
        std::optional<QString> dateAdded;
        std::optional<qint64> rating;
        Release basicInformation;
        std::optional<Notes> notes;
        static Item decode(const JsonObjectReader &reader);
    };

    Pagination pagination;
    std::optional<QList<Item>> releases;
    std::optional<QList<Item>> wants;

    static ImportResponse decode(const JsonObjectReader &reader);
    // The reply body decoded strictly; a fault is the decoding error.
    static RemoteResult<ImportResponse> parse(const QByteArray &body);

    // Checks the page against the request and converts every item of the
    // kind's list. The clock gives each copy's creation and update dates; the
    // endpoints the release page and the site cover links must belong to.
    RemoteResult<DiscogsImportPage> convert(const DiscogsImportContext &context, DiscogsImportKind kind,
        qint64 requestedPage, const Clock &clock, const RemoteEndpoints &endpoints) const;

    static const QString paginationRefusal;
    static const QString itemRefusal;

    static constexpr qint64 maximumPages = 1000;
    static constexpr qint64 maximumItems = 100000;
};

// The grade of a Discogs condition value: the Discogs grading table by exact
// text, else a grade's own raw text in any letter case; else none.
std::optional<MediaCondition> discogsConditionGrade(const QString &value);

} // namespace sleevebox
