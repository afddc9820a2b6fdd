#pragma once

#include "core/model/media_format.h"
#include "core/model/provider_sites.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace sleevebox {

class RecordItem;
struct MusicCredit;
struct ConnectedRecord; // connected_record.h

// An artist or a record label as identified at MusicBrainz or Discogs.
class MusicEntity {
public:
    enum class Kind {
        artist,
        label,
    };

    // Memberwise, exactly as given (decoded values may be in any form; see validate()).
    MusicEntity(Kind kind, LookupSource source, QString sourceID, QString name);

    // The entity in canonical form, or none when the identifier or the name is not
    // acceptable: MusicBrainz ids must be UUIDs (stored lower-case), Discogs ids whole
    // numbers of at least 1 (stored in plain decimal), names non-blank and at most
    // 2000 characters (stored as given). Manual entities never exist.
    static std::optional<MusicEntity> make(Kind kind, LookupSource source, QStringView sourceID, const QString &name);

    Kind kind() const { return m_kind; }
    LookupSource source() const { return m_source; }
    const QString &sourceID() const { return m_sourceID; }
    const QString &name() const { return m_name; }

    // "<source>:<kind>:<lower-cased sourceID>": the same artist or label for linking.
    QString id() const;

    // True when the entity is in canonical form (make() of its own fields gives it back).
    bool isValid() const;
    // Fails with a corrupt-data coding error unless isValid().
    void validate() const;

    // The entity's page at its provider; none for an entity that is not valid.
    std::optional<QUrl> sourceURL(const ProviderSites &sites = ProviderSites::publicSites()) const;

    // The artist entity of a credit that carries a source and an artist id, or none.
    static std::optional<MusicEntity> artist(const MusicCredit &credit);

    // The valid artists and labels linked to a copy's music data, each key once,
    // artists before labels, by name in the localized standard order.
    static QList<MusicEntity> linked(const RecordItem &record);

    // The copies of the list that are linked to this entity, with their reasons,
    // by release year (undated last), then title, then id text.
    QList<ConnectedRecord> owned(const QList<RecordItem> &records) const;

    // JSON object with the keys "kind", "source", "sourceID" and "name".
    void encode(JsonWriter &writer) const;
    static MusicEntity decode(const JsonObjectReader &reader);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const MusicEntity &a, const MusicEntity &b);

private:
    Kind m_kind;
    LookupSource m_source;
    QString m_sourceID;
    QString m_name;
};

QString toString(MusicEntity::Kind kind);
std::optional<MusicEntity::Kind> musicEntityKindFromString(QStringView text);

} // namespace sleevebox
