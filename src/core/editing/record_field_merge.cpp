/*
 * Merges three versions of one record copy, the common base, local and remote, and renders
 * readable texts for the groups that both sides changed differently. Both public entries run
 * review(), which passes the field groups one after another through a Merger; that object takes a
 * side for each group and gathers the conflicts in the order of the calls. merge() then accepts
 * the result only if every conflict has a choice, while conflicts() runs the same pass without
 * choices and returns just the list. Choices and conflicts meet through the conflict id, which
 * contains the group label, so the labels are keys as well as display text.
 */
#include "core/editing/record_field_merge.h"

#include "core/judgement/pressing_judgement.h"
#include "core/model/text_equality.h"
#include "core/values/text.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(SyncFieldChoice choice)
{
    return choice == SyncFieldChoice::local ? u"local"_s : u"remote"_s;
}

// Accepts exactly the two texts that toString() writes; the match is case-sensitive, so "Local"
// gives nothing rather than a default side.
std::optional<SyncFieldChoice> syncFieldChoiceFromString(QStringView text)
{
    if (text == u"local")
        return SyncFieldChoice::local;
    if (text == u"remote")
        return SyncFieldChoice::remote;
    return std::nullopt;
}

QString RecordFieldConflict::id() const
{
    // Choices are looked up by this text. Rewording a group label therefore leaves a choice made
    // under the former label unmatched, and merge() reports that conflict as unsettled again.
    return Text::uuidString(recordID) + u':' + field;
}

namespace RecordFieldMerge {

namespace {

// --- Compound values chosen as a whole ---------------------------------------

struct Purchase {
    // Amount and currency travel together so that the result can't pair values from two sides.
    // With base 10 EUR, local 12 EUR and remote 10 USD, merging them apart would give 12 USD,
    // which neither side entered; as one group it is a conflict.
    std::optional<Decimal> amount;
    std::optional<QString> currency;
    friend bool operator==(const Purchase &a, const Purchase &b)
    {
        return a.amount == b.amount && TextEquality::equal(a.currency, b.currency);
    }
};

struct BarcodeValue {
    // Both forms of the barcode come from the same side, so the normalized text can't end up
    // beside an original it was not stored with.
    QString original;
    QString normalized;
    friend bool operator==(const BarcodeValue &a, const BarcodeValue &b)
    {
        return TextEquality::equal(a.original, b.original) && TextEquality::equal(a.normalized, b.normalized);
    }
};

struct EditionMusic {
    // The release links and the music data are taken from one side as a unit; otherwise a copy
    // could link to one release and carry the tracks of another. review() splits the group up only
    // when no side changed the edition.
    std::optional<QString> mb;
    std::optional<qint64> discogs;
    MusicMetadata music;
    friend bool operator==(const EditionMusic &a, const EditionMusic &b)
    {
        return TextEquality::equal(a.mb, b.mb) && a.discogs == b.discogs && a.music == b.music;
    }
};

// --- Equalities --------------------------------------------------------------

struct TextEqual {
    // A template because the groups compared as text come as single strings, optional strings and
    // string lists. Groups that use ValueEqual go by their type's own == instead.
    template <typename T> bool operator()(const T &a, const T &b) const { return TextEquality::equal(a, b); }
};
using ValueEqual = std::equal_to<>;

// --- Renderings (made only for conflicting groups) -----------------------------

QString dateText(Timestamp date)
{
    // Uses the default locale and the local time zone, so the same moment can read differently on
    // two devices; compare timestamps, not these texts.
    return QLocale().toString(date.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

QString optionalText(const std::optional<QString> &text, const QString &absent)
{
    return text ? *text : absent;
}

QString optionalNumber(std::optional<qint64> number, const QString &absent)
{
    return number ? QString::number(*number) : absent;
}

QString optionalUrl(const std::optional<QUrl> &url)
{
    return url ? url->toString() : u"None"_s;
}

QString decimalText(const std::optional<Decimal> &value)
{
    return value ? value->toString() : u"none"_s;
}

QString sourceText(const std::optional<LookupSource> &source)
{
    return source ? toString(*source) : u"none"_s;
}

QString photoCategoryLabel(RecordPhotoCategory category)
{
    switch (category) {
    case RecordPhotoCategory::front:
        return u"Front"_s;
    case RecordPhotoCategory::back:
        return u"Back"_s;
    case RecordPhotoCategory::label:
        return u"Label"_s;
    case RecordPhotoCategory::matrix:
        return u"Matrix / Runout"_s;
    case RecordPhotoCategory::damage:
        return u"Damage"_s;
    case RecordPhotoCategory::other:
        return u"Other"_s;
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new category has no label here.
    return {};
}

// A stable text naming the type and every stored field in declared order.
QString describeValue(const PriceRange &value)
{
    return u"PriceRange(currency: "_s + value.currency + u", low: "_s + decimalText(value.low) + u", median: "_s
        + decimalText(value.median) + u", high: "_s + decimalText(value.high) + u", source: "_s
        + sourceText(value.source) + u", checkedAt: "_s + (value.checkedAt ? value.checkedAt->toIso8601() : u"none"_s)
        + u')';
}

QString describeListing(const std::optional<SaleListing> &listing)
{
    if (!listing)
        return u"SaleListing: none"_s;
    return u"SaleListing(askingPrice: "_s + decimalText(listing->askingPrice) + u", currency: "_s + listing->currency
        + u", listedAt: "_s + listing->listedAt.toIso8601() + u", channel: "_s + listing->channel + u", notes: "_s
        + listing->notes + u')';
}

template <typename T, typename Line> QString lines(const QList<T> &items, Line line)
{
    // One row per item without a trailing line break; an empty list gives an empty text.
    QStringList result;
    result.reserve(items.size());
    for (const T &item : items)
        result.append(line(item));
    return result.join(u'\n');
}

QString describeEditionMusic(const EditionMusic &value)
{
    // A summary of up to four rows: a row for each link that is set, then the counts, then the
    // genres. The conflict itself is found on the full values, so sides that differ in a single
    // track title are still told apart.
    QStringList result;
    if (value.mb)
        result.append(u"MusicBrainz: "_s + *value.mb);
    if (value.discogs)
        result.append(u"Discogs: "_s + QString::number(*value.discogs));
    result.append(QString::number(value.music.tracks().size()) + u" tracks, "_s
        + QString::number(value.music.credits().size()) + u" credits"_s);
    result.append(value.music.genres().join(u", "_s));
    return result.join(u'\n');
}

QString describeLabels(const std::optional<QList<MusicEntity>> &labels)
{
    // An absent list and an empty one both render as empty text, though the merge compares them as
    // different values.
    if (!labels)
        return {};
    return lines(*labels, [](const MusicEntity &entity) -> QString {
        return entity.name() + u" ("_s + toString(entity.source()) + u':'
            + (entity.kind() == MusicEntity::Kind::label ? u"label"_s : u"artist"_s) + u':'
            + Text::lowercased(entity.sourceID()) + u')';
    });
}

// --- The merge of one copy ---------------------------------------------------

struct Review {
    // Settled only if each conflict below has a choice; for one without a choice this record holds
    // the local value. merge() makes that check before handing the record out.
    RecordItem record;
    QList<RecordFieldConflict> conflicts;
};

class Merger {
public:
    // Keeps references to all four arguments, so they must outlive the merger. One merger serves
    // one copy, because its conflict list grows with each call.
    Merger(const RecordItem &base, const RecordItem &local, const RecordItem &remote, const SyncFieldChoices &choices)
        : m_base(base)
        , m_local(local)
        , m_remote(remote)
        , m_choices(choices)
    { }

    // The three-way rule over one value; `describe` runs only on a conflict.
    template <typename T, typename Eq, typename Describe>
    T select(const QString &label, const T &b, const T &l, const T &r, Eq eq, Describe describe)
    {
        // Tested first so that the same change made on both sides is no conflict. When the
        // equality accepts two values that are not identical, the local form is kept.
        if (eq(l, r))
            return l;
        // An unchanged side yields to the other, and clearing a value counts as a change: base
        // "Shelf 2", local "Shelf 2" and remote "" give "".
        if (eq(l, b))
            return r;
        if (eq(r, b))
            return l;
        return conflict(label, b, l, r, describe);
    }

    // The three-way rule over one field read from each version.
    template <typename Get, typename Eq, typename Describe>
    auto field(const QString &label, Get get, Eq eq, Describe describe)
    {
        return select(label, get(m_base), get(m_local), get(m_remote), eq, describe);
    }

    // Entries both sides appended to an unchanged base all reach the merged list.
    template <typename T, typename Describe>
    QList<T> appendOnly(
        const QString &label, const QList<T> &b, const QList<T> &l, const QList<T> &r, Describe describe)
    {
        // If at most one side changed the list, or both hold the same list, the ordinary rule
        // applies; this also carries over removals and reordering done on one side.
        if (l == r || l == b || r == b)
            return select(label, b, l, r, ValueEqual(), describe);
        // Both sides changed the list. From base [A], local [A, B] and remote [A, C] the result is
        // A followed by B and C in id order; a side that removed or altered a base entry makes
        // this fail and leads to a conflict over the whole list.
        if (auto appended = appendedEntries(b, l, r))
            return *appended;
        return conflict(label, b, l, r, describe);
    }

    // Mutable on purpose: review() removes an entry that a finer merge replaces and finally moves
    // the list out, after which the merger is not used again.
    QList<RecordFieldConflict> &conflicts() { return m_conflicts; }

private:
    template <typename T, typename Describe>
    T conflict(const QString &label, const T &b, const T &l, const T &r, Describe describe)
    {
        // Recorded even when a choice exists, so the list does not depend on the choices and
        // merge() can check every entry against them.
        RecordFieldConflict found { m_base.id(), label, m_local.title(), describe(b), describe(l), describe(r) };
        // Must come before the move below, since the id is built from the label that the move
        // takes away.
        const auto choice = m_choices.constFind(found.id());
        m_conflicts.append(std::move(found));
        // Without a choice the local value stands in provisionally, so that the pass can go on and
        // find the remaining conflicts.
        return choice != m_choices.cend() && *choice == SyncFieldChoice::remote ? r : l;
    }

    template <typename T> static bool hasUniqueIDs(const QList<T> &list)
    {
        // Entries are matched between the sides by id, so a list that repeats an id can't be
        // merged entry by entry.
        QSet<QUuid> seen;
        for (const T &entry : list) {
            if (seen.contains(entry.id))
                return false;
            seen.insert(entry.id);
        }
        return true;
    }

    template <typename T> static bool startsWith(const QList<T> &list, const QList<T> &prefix)
    {
        // The size test has to come first: std::equal reads as many entries from the list as the
        // prefix has.
        return list.size() >= prefix.size() && std::equal(prefix.cbegin(), prefix.cend(), list.cbegin());
    }

    template <typename T>
    static std::optional<QList<T>> appendedEntries(const QList<T> &b, const QList<T> &l, const QList<T> &r)
    {
        // Base entries must stand unchanged at the front of both lists. As ids are unique over
        // each whole list, an appended entry can't reuse the id of a base entry either.
        if (!startsWith(l, b) || !startsWith(r, b) || !hasUniqueIDs(l) || !hasUniqueIDs(r))
            return std::nullopt;
        QHash<QUuid, T> gathered;
        for (const QList<T> *side : { &l, &r }) {
            // Starts behind the base entries, which the prefix check has already matched; with two
            // base entries the first one gathered is at index 2.
            for (qsizetype i = b.size(); i < side->size(); ++i) {
                const T &entry = side->at(i);
                const auto existing = gathered.constFind(entry.id);
                if (existing != gathered.cend()) {
                    // The same id with different content has no automatic answer, so the whole
                    // list becomes a conflict. An equal entry appended on both sides is gathered
                    // just once.
                    if (!(*existing == entry))
                        return std::nullopt;
                    continue;
                }
                gathered.insert(entry.id, entry);
            }
        }
        // The hash gives its values in no defined order, so the sort that follows is what makes
        // the result repeatable.
        QList<T> added = gathered.values();
        // Independent of which side is local: ordered by the id's text.
        std::sort(added.begin(), added.end(),
            [](const T &x, const T &y) { return Text::uuidString(x.id) < Text::uuidString(y.id); });
        // The base entries keep their order and positions; only the added ones are sorted by id.
        // The result is thus not ordered by date, for listening entries either.
        QList<T> merged = b;
        merged.append(added);
        return merged;
    }

    const RecordItem &m_base;
    const RecordItem &m_local;
    const RecordItem &m_remote;
    const SyncFieldChoices &m_choices;
    QList<RecordFieldConflict> m_conflicts;
};

template <typename T> auto keep()
{
    // The rendering for plain text groups, whose value is its own readable text.
    return [](const T &value) { return value; };
}

bool keepsBaseEdition(const RecordItem &side, const RecordItem &base)
{
    // Local edits to tracks or genres don't matter here; only the two release links and the source
    // the music data names are compared. review() asks this of both sides before it merges the
    // music data by field.
    return TextEquality::equal(side.musicBrainzReleaseID(), base.musicBrainzReleaseID())
        && side.discogsReleaseID() == base.discogsReleaseID() && side.music().source() == base.music().source()
        && TextEquality::equal(side.music().sourceReleaseID(), base.music().sourceReleaseID());
}

std::optional<Timestamp> later(std::optional<Timestamp> a, std::optional<Timestamp> b)
{
    // A missing time loses to a present one, and the result is empty only if both are missing.
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

void mergeMusicFields(Merger &m, const RecordItem &b, const RecordItem &l, const RecordItem &r, MusicMetadata &music)
{
    // The explicit return type makes this a reference; without it, each lookup would copy the
    // whole metadata.
    const auto mu = [](const RecordItem &record) -> const MusicMetadata & { return record.music(); };
    // Each list is one value here: if both sides edit different tracks, the track list as a whole
    // is a conflict. `music` arrives filled from the group choice, and what is not set below keeps
    // that value.
    music.setTracks(m.select(u"Tracks"_s, mu(b).tracks(), mu(l).tracks(), mu(r).tracks(), ValueEqual(),
        [](const QList<RecordTrack> &tracks) -> QString {
            return lines(tracks, [](const RecordTrack &t) -> QString { return t.position + u' ' + t.title; });
        }));
    music.setCredits(m.select(u"Credits"_s, mu(b).credits(), mu(l).credits(), mu(r).credits(), ValueEqual(),
        [](const QList<MusicCredit> &credits) -> QString {
            return lines(credits,
                [](const MusicCredit &c) -> QString { return c.name + u" / "_s + c.role + u" / "_s + c.scope; });
        }));
    music.setGenres(m.select(u"Genres"_s, mu(b).genres(), mu(l).genres(), mu(r).genres(), TextEqual(),
        [](const QStringList &genres) -> QString { return genres.join(u", "_s); }));
    music.setLabels(
        m.select(u"Linked labels"_s, mu(b).labels(), mu(l).labels(), mu(r).labels(), ValueEqual(), describeLabels));
    music.setStyles(m.select(u"Styles"_s, mu(b).styles(), mu(l).styles(), mu(r).styles(), TextEqual(),
        [](const QStringList &styles) -> QString { return styles.join(u", "_s); }));
    music.setOriginalYear(m.select(u"Original year"_s, mu(b).originalYear(), mu(l).originalYear(), mu(r).originalYear(),
        ValueEqual(), [](std::optional<qint64> y) -> QString { return optionalNumber(y, u"Missing"_s); }));
    music.setVinylSize(m.select(u"Vinyl size"_s, mu(b).vinylSize(), mu(l).vinylSize(), mu(r).vinylSize(), ValueEqual(),
        [](std::optional<VinylSize> s) -> QString { return s ? toString(*s) : u"Missing"_s; }));
    music.setVinylSpeed(m.select(u"Vinyl speed"_s, mu(b).vinylSpeed(), mu(l).vinylSpeed(), mu(r).vinylSpeed(),
        ValueEqual(), [](std::optional<VinylSpeed> s) -> QString { return s ? toString(*s) : u"Missing"_s; }));
    // Set if either side has it, so an edit made by hand on one side stays marked after the merge.
    music.setManuallyEdited(mu(l).manuallyEdited() || mu(r).manuallyEdited());
    // Takes the later check without consulting the base, so this field can't conflict.
    music.setCheckedAt(later(mu(l).checkedAt(), mu(r).checkedAt()));
}

Result<Review, LibrarySyncError> review(
    const RecordItem &b, const RecordItem &l, const RecordItem &r, const SyncFieldChoices &choices)
{
    // The base is the reference for both sides, so versions of different copies have no meaningful
    // merge; this is the one failure review() itself reports.
    if (b.id() != l.id() || b.id() != r.id())
        return LibrarySyncError::invalid;

    Merger m(b, l, r, choices);
    // Starts as the local version, so a field that no call below sets silently keeps its local
    // value. A new record field needs its own call here, or remote changes to it are lost.
    RecordItem merged = l;
    const TextEqual text;
    const ValueEqual value;
    const auto automatic
        = [](const std::optional<QString> &name) -> QString { return optionalText(name, u"Automatic"_s); };
    const auto missing = [](std::optional<qint64> n) -> QString { return optionalNumber(n, u"Missing"_s); };

    // From here on the order of the calls is the order in which conflicts are listed. Each call
    // reads the group from the three versions, not from `merged`, so earlier results don't
    // influence later groups.
    merged.setArtist(m.field(u"Artist"_s, std::mem_fn(&RecordItem::artist), text, keep<QString>()));
    merged.setArtistNamePreference(m.field(u"Preferred artist name"_s, std::mem_fn(&RecordItem::artistNamePreference),
        value,
        [](const std::optional<ArtistNamePreference> &p) -> QString { return p ? p->name() : u"Original credit"_s; }));
    merged.setTitle(m.field(u"Title"_s, std::mem_fn(&RecordItem::title), text, keep<QString>()));
    merged.setArtistSortName(m.field(u"Sort name"_s, std::mem_fn(&RecordItem::artistSortName), text, automatic));
    merged.setArtistSortNameOverride(
        m.field(u"Sort override"_s, std::mem_fn(&RecordItem::artistSortNameOverride), text, automatic));
    merged.setFormat(m.field(
        u"Format"_s, std::mem_fn(&RecordItem::format), value, [](MediaFormat f) -> QString { return toString(f); }));
    merged.setLabel(m.field(u"Label"_s, std::mem_fn(&RecordItem::label), text, keep<QString>()));
    merged.setCatalogNumber(
        m.field(u"Catalog number"_s, std::mem_fn(&RecordItem::catalogNumber), text, keep<QString>()));
    merged.setCountry(m.field(u"Country"_s, std::mem_fn(&RecordItem::country), text, keep<QString>()));
    merged.setReleaseYear(m.field(u"Edition year"_s, std::mem_fn(&RecordItem::releaseYear), value, missing));
    merged.setCondition(m.field(u"Media condition"_s, std::mem_fn(&RecordItem::condition), value,
        [](MediaCondition c) -> QString { return toString(c); }));
    merged.setSleeveCondition(m.field(u"Sleeve condition"_s, std::mem_fn(&RecordItem::sleeveCondition), value,
        [](MediaCondition c) -> QString { return toString(c); }));
    merged.setLocation(m.field(u"Location"_s, std::mem_fn(&RecordItem::location), text, keep<QString>()));
    merged.setStorageStatus(m.field(u"Storage status"_s, std::mem_fn(&RecordItem::storageStatus), value,
        [](RecordStorageStatus s) -> QString { return toString(s); }));
    merged.setTags(m.field(u"Tags"_s, std::mem_fn(&RecordItem::tags), text,
        [](const QStringList &tags) -> QString { return tags.join(u", "_s); }));
    merged.setNotes(m.field(u"Notes"_s, std::mem_fn(&RecordItem::notes), text, keep<QString>()));
    merged.setMatrixRunout(
        m.field(u"Matrix / runout"_s, std::mem_fn(&RecordItem::matrixRunout), text, keep<QString>()));
    merged.setPressing(m.field(u"Pressing evidence"_s, std::mem_fn(&RecordItem::pressing), value,
        [](const PressingEvidence &p) -> QString { return PressingJudgement::summary(p) + u'\n' + p.notes(); }));
    merged.setEditionNotes(m.field(u"Edition notes"_s, std::mem_fn(&RecordItem::editionNotes), text, keep<QString>()));
    merged.setVinylColor(m.field(u"Vinyl color"_s, std::mem_fn(&RecordItem::vinylColor), text, keep<QString>()));
    merged.setRecordCount(m.field(u"Record count"_s, std::mem_fn(&RecordItem::recordCount), value, missing));
    merged.setCreatedAt(m.field(u"Created"_s, std::mem_fn(&RecordItem::createdAt), value, dateText));
    merged.setSourceURL(m.field(u"Source URL"_s, std::mem_fn(&RecordItem::sourceURL), value, optionalUrl));
    merged.setCoverArtURL(m.field(u"Cover URL"_s, std::mem_fn(&RecordItem::coverArtURL), value, optionalUrl));
    // The bytes are compared in full; only their number is shown.
    merged.setCustomCoverData(m.field(u"Custom cover"_s, std::mem_fn(&RecordItem::customCoverData), value,
        [](const std::optional<QByteArray> &data) -> QString {
            return data ? QString::number(data->size()) + u" bytes"_s : u"None"_s;
        }));
    // Uses the append rule so that photos added on two devices are both kept without asking the
    // user.
    merged.setPhotos(m.appendOnly(
        u"Extra photos"_s, b.photos(), l.photos(), r.photos(), [](const QList<RecordPhoto> &photos) -> QString {
            return lines(photos,
                [](const RecordPhoto &p) -> QString { return photoCategoryLabel(p.category) + u": "_s + p.caption; });
        }));
    merged.setSaleListing(m.field(u"Listing"_s, std::mem_fn(&RecordItem::saleListing), value, describeListing));
    merged.setValue(m.field(u"Recorded value"_s, std::mem_fn(&RecordItem::value), value,
        [](const PriceRange &v) -> QString { return describeValue(v); }));
    // Plays logged on both sides since the base are united in the same way as photos.
    merged.setListeningLog(m.appendOnly(u"Listening log"_s, b.listeningLog(), l.listeningLog(), r.listeningLog(),
        [](const QList<ListeningEntry> &log) -> QString {
            return lines(
                log, [](const ListeningEntry &e) -> QString { return dateText(e.playedAt) + u": "_s + e.notes; });
        }));
    merged.setPlayNextOrder(m.field(u"Play Next"_s, std::mem_fn(&RecordItem::playNextOrder), value,
        [](std::optional<qint64> n) -> QString { return optionalNumber(n, u"Not queued"_s); }));
    merged.setDiscogsImportIdentity(m.field(u"Discogs copy link"_s, std::mem_fn(&RecordItem::discogsImportIdentity),
        value, [](const std::optional<QUuid> &id) -> QString { return id ? Text::uuidString(*id) : u"Not linked"_s; }));

    // Reads the pair as one value, so the two setters below always store an amount and a currency
    // from the same version.
    const auto purchase = [](const RecordItem &x) { return Purchase { x.purchasePrice(), x.purchaseCurrency() }; };
    const Purchase paid = m.field(u"Purchase"_s, purchase, value, [](const Purchase &p) -> QString {
        return (p.amount ? p.amount->toString() : u"Missing"_s) + u' ' + p.currency.value_or(QString());
    });
    merged.setPurchasePrice(paid.amount);
    merged.setPurchaseCurrency(paid.currency);

    const auto barcode = [](const RecordItem &x) {
        return BarcodeValue { x.barcodeOriginal(), x.barcodeNormalized() };
    };
    const BarcodeValue code = m.field(u"Barcode"_s, barcode, value,
        [](const BarcodeValue &v) -> QString { return v.original + u" / "_s + v.normalized; });
    merged.setBarcodeOriginal(code.original);
    merged.setBarcodeNormalized(code.normalized);

    // Also the key by which the provisional conflict is found again further down, hence one
    // constant for both uses.
    const QString linkedLabel = u"Linked edition and music"_s;
    const auto edition = [](const RecordItem &x) {
        return EditionMusic { x.musicBrainzReleaseID(), x.discogsReleaseID(), x.music() };
    };
    // Decides the edition as a whole first. If local links another release while remote only edits
    // genres, both changed this group and the user picks one side complete with its music.
    const EditionMusic chosen = m.field(linkedLabel, edition, value, describeEditionMusic);
    merged.setMusicBrainzReleaseID(chosen.mb);
    merged.setDiscogsReleaseID(chosen.discogs);
    MusicMetadata music = chosen.music;

    // If either side moved to another edition, the group decision above stands, because tracks or
    // credits of two releases must not be mixed.
    if (keepsBaseEdition(l, b) && keepsBaseEdition(r, b)) {
        // Same edition on every side: its music data merges field by field.
        QList<RecordFieldConflict> &found = m.conflicts();
        // Two sides that edited different music fields have just been recorded as one conflict. It
        // is dropped here, since the finer merge below reports conflicts only for the fields that
        // really clash: a style edit on one side and a genre edit on the other pass without any.
        found.erase(std::remove_if(found.begin(), found.end(),
                        [&](const RecordFieldConflict &c) { return c.field == linkedLabel; }),
            found.end());
        mergeMusicFields(m, b, l, r, music);
    }
    merged.setMusic(music);
    // The newer stamp wins whatever sides were chosen above, so this time never needs a choice.
    merged.setUpdatedAt(l.updatedAt() > r.updatedAt() ? l.updatedAt() : r.updatedAt());
    return Review { merged, std::move(m.conflicts()) };
}

} // namespace

Result<RecordItem, LibrarySyncError> merge(
    const RecordItem &base, const RecordItem &local, const RecordItem &remote, const SyncFieldChoices &choices)
{
    // Failure here means the ids differ; unsettled conflicts are detected only by the loop below.
    auto reviewed = review(base, local, remote, choices);
    if (!reviewed)
        return reviewed.error();
    for (const RecordFieldConflict &conflict : reviewed->conflicts) {
        // One missing choice rejects the whole merge, so provisional local values never leave this
        // function. Choices whose id matches no conflict are ignored.
        if (!choices.contains(conflict.id()))
            return LibrarySyncError::conflict;
    }
    // The edition links and the music data come from one side (or are the
    // same on every side), so music data that names another release was
    // already so on that side: a valid copy, kept as it is.
    return std::move(reviewed->record);
}

Result<QList<RecordFieldConflict>, LibrarySyncError> conflicts(
    const RecordItem &base, const RecordItem &local, const RecordItem &remote)
{
    // With no choices the merged record is provisional and is discarded. The conflicts are the
    // same ones merge() finds for these three versions, so their ids can be used directly as keys
    // for its choices.
    auto reviewed = review(base, local, remote, {});
    if (!reviewed)
        return reviewed.error();
    return std::move(reviewed->conflicts);
}

} // namespace RecordFieldMerge

} // namespace sleevebox
