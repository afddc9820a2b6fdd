/*
 * Validates a disc's track layout, derives its MusicBrainz disc id and picks the library's CD
 * records that may be the disc. make() is the gate: the id code relies on its bounds without
 * checking them again. The record search needs no AudioCD; it brings titles and artists to one
 * folded form, tries the lookup candidates first and the drive's volume name second. The volume
 * name is compared word by word, the candidates by their whole folded text.
 */
#include "core/audiocd/audio_cd.h"

#include "core/values/text.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString errorMessage(AudioCDReadError error)
{
    switch (error) {
    case AudioCDReadError::invalidTOC:
        return u"This CD's track layout could not be identified. Find the record by artist or title instead."_s;
    case AudioCDReadError::noAudio:
        return u"No audio tracks were found on this disc."_s;
    case AudioCDReadError::noDrive:
        return u"This is not a CD drive. Choose your drive (such as /dev/sr0) in Settings > Audio CDs > "
               u"Find CD in Drive…, or connect a CD or DVD drive."_s;
    case AudioCDReadError::noDisc:
        return u"There is no disc in the drive. Insert the audio CD, close the tray and try again."_s;
    case AudioCDReadError::noPermission:
        return u"You are not allowed to read this drive. Add your user to the group that owns it (often "
               u"\"cdrom\" or \"optical\", see ls -l /dev/sr0), log out and in again, then retry."_s;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new case gets no text.
    return {};
}

Result<AudioCD, AudioCD::ReadError> AudioCD::make(qint64 firstTrack, const QList<qint64> &offsets, qint64 leadOut)
{
    if (firstTrack < 1 || firstTrack >= 100)
        return ReadError::invalidTOC;
    // Keeps lastTrack() at 99 or below: first track 98 allows 100 - 98 = 2 offsets, for tracks 98
    // and 99. Refusing an empty list here also makes offsets.last() below valid.
    if (offsets.isEmpty() || offsets.size() > 100 - firstTrack)
        return ReadError::invalidTOC;
    for (const qint64 offset : offsets) {
        if (offset < minimumSector || offset > maximumSector)
            return ReadError::invalidTOC;
    }
    // Equal neighbours fail too, so every track has a length of at least one sector.
    for (qsizetype i = 0; i + 1 < offsets.size(); ++i) {
        if (offsets[i] >= offsets[i + 1])
            return ReadError::invalidTOC;
    }
    // The lead-out needs no lower bound of its own: it must lie above the last offset, which is
    // already at least minimumSector.
    if (offsets.last() >= leadOut || leadOut > maximumSector)
        return ReadError::invalidTOC;
    AudioCD cd;
    cd.m_firstTrack = int(firstTrack);
    cd.m_offsets = offsets;
    cd.m_leadOut = leadOut;
    return cd;
}

namespace {

// Writes exactly `digits` upper-case digits, highest first, with leading zeros; bits above them
// are dropped. Value 11 with 2 digits takes shift 4 for "0", then shift 0 for "B", giving "0B".
void appendHex(QByteArray &text, quint64 value, int digits)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text.append(hex[(value >> shift) & 0xf]);
}

} // namespace

QString AudioCD::discID() const
{
    QByteArray text;
    // Two track numbers of 2 digits, the lead-out of 8 and 99 slots of 8: 4 + 8 + 792 = 804.
    text.reserve(804);
    appendHex(text, quint64(m_firstTrack), 2);
    appendHex(text, quint64(lastTrack()), 2);
    appendHex(text, quint64(m_leadOut), 8);
    // The hashed text has 99 slots placed by track number, not by list position. With first track
    // 2, track 1 has index -1 and writes eight zeros, track 2 takes offsets[0], and the tracks
    // after the last are zeros again. Leaving out the unused slots would change the id.
    for (int track = 1; track <= 99; ++track) {
        const qsizetype index = track - m_firstTrack;
        appendHex(text, index >= 0 && index < m_offsets.size() ? quint64(m_offsets[index]) : 0, 8);
    }
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    // The 20-byte digest becomes 28 Base64 characters ending in one "=". MusicBrainz uses its own
    // replacements for the three characters that have a meaning in URLs, not those of the usual
    // URL-safe Base64.
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

namespace {

// Both sides of a comparison must pass through this, or case, accents and outer spaces would make
// equal names differ.
QString matchingForm(const QString &text)
{
    return Text::folded(Text::trimmed(text), Text::Fold::caseAndDiacriticInsensitive, Text::posixLocale());
}

// Letters, marks and numbers of every kind.
bool isAlphanumeric(char32_t c)
{
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Hands the title key of a matching form (its words, runs of alphanumerics,
// joined by one space) to `piece` in order, a word or a space at a time, so
// a key can be compared without being made. False when `piece` stopped it.
template <typename Piece> bool forEachTitleKeyPiece(QStringView form, Piece &&piece)
{
    bool first = true;
    qsizetype i = 0;
    while (i < form.size()) {
        // The word starting at or after i.
        qsizetype start = i;
        // While end equals start no word has begun, and both move past each separator. Once end is
        // greater, the next separator ends the word. For "ok, go" the first round yields 0 to 2
        // and leaves i on the comma; the second skips the comma and the space and yields 4 to 6.
        qsizetype end = i;
        while (i < form.size()) {
            char32_t c = form[i].unicode();
            qsizetype length = 1;
            // A surrogate pair is judged as one character of length 2. A lone surrogate keeps
            // length 1, is no letter, mark or number, and so separates words.
            if (form[i].isHighSurrogate() && i + 1 < form.size() && form[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(form[i], form[i + 1]);
                length = 2;
            }
            if (isAlphanumeric(c)) {
                end = i + length;
            } else if (end > start) {
                break;
            } else {
                start = i + length;
                end = start;
            }
            i += length;
        }
        // Only separators were left, so the key ends without a trailing space.
        if (end == start)
            break;
        if (!first && !piece(QStringView(u" ")))
            return false;
        first = false;
        if (!piece(form.sliced(start, end - start)))
            return false;
    }
    return true;
}

QString titleKeyOfForm(QStringView form)
{
    QString key;
    // The key is never longer than the form, because each joining space stands for at least one
    // separator.
    key.reserve(form.size());
    forEachTitleKeyPiece(form, [&](QStringView piece) {
        key.append(piece);
        return true;
    });
    return key;
}

// Whether the matching form's title key is `key`, stopping at the first difference.
bool hasTitleKey(QStringView form, QStringView key)
{
    qsizetype at = 0;
    const bool same = forEachTitleKeyPiece(form, [&](QStringView piece) {
        // The length is tested first because sliced() must stay inside the key.
        if (key.size() - at < piece.size() || key.sliced(at, piece.size()) != piece)
            return false;
        at += piece.size();
        return true;
    });
    // A form that ends early meets no difference, so the length decides: "abbey" against "abbey
    // road" stops with at = 5 of 10 and is no match.
    return same && at == key.size();
}

// The candidates' matching forms, made once.
struct CandidateForms {
    QString artist;
    QString title;
};

// `title` is the record's matching form of its title; its artist's is made
// only when a candidate's title is the same.
bool matchesCandidate(const RecordItem &record, const QString &title, const QList<LookupCandidate> &candidates,
    const std::vector<CandidateForms> &forms)
{
    // An equal release id is enough whatever the title and artist say; a different or absent id
    // still leaves the comparison by name.
    if (const std::optional<QString> &id = record.musicBrainzReleaseID()) {
        for (const LookupCandidate &candidate : candidates) {
            if (candidate.musicBrainzReleaseID && *id == *candidate.musicBrainzReleaseID)
                return true;
        }
    }
    if (title.isEmpty())
        return false;
    std::optional<QString> artist;
    for (const CandidateForms &candidate : forms) {
        if (candidate.title != title)
            continue;
        if (!artist)
            artist = matchingForm(record.artist());
        // An empty artist matches nothing, so two missing names do not count as the same artist.
        if (!artist->isEmpty() && candidate.artist == *artist)
            return true;
    }
    return false;
}

} // namespace

QList<RecordItem> AudioCD::matchingRecords(
    const QList<RecordItem> &records, const QList<LookupCandidate> &candidates, const QString &volumeName)
{
    static const QSet<QString> ignored { u"audio cd"_s, u"audio disc"_s, u"cd audio"_s, u"untitled"_s, u"unknown"_s,
        u"cd"_s };
    // "AUDIO_CD" folds to "audio_cd"; the underscore separates words, so the key is "audio cd" and
    // is ignored below. Such placeholder names say nothing about the record, and an empty key
    // switches off the title comparison.
    QString volumeKey = titleKeyOfForm(matchingForm(volumeName));
    if (ignored.contains(volumeKey))
        volumeKey.clear();
    if (candidates.isEmpty() && volumeKey.isEmpty())
        return {};
    std::vector<CandidateForms> forms;
    forms.reserve(size_t(candidates.size()));
    for (const LookupCandidate &candidate : candidates)
        forms.push_back({ matchingForm(candidate.artist), matchingForm(candidate.title) });

    // One pass, each title folded once; the volume name's matches follow the
    // candidates' ones.
    QList<RecordItem> result;
    QList<RecordItem> byVolumeName;
    for (const RecordItem &record : records) {
        if (record.format() != MediaFormat::cd)
            continue;
        const QString title = matchingForm(record.title());
        // The candidates have precedence: a record they match is not tried against the volume
        // name, and one they refuse still is.
        if (!candidates.isEmpty() && matchesCandidate(record, title, candidates, forms))
            result.append(record);
        else if (!volumeKey.isEmpty() && hasTitleKey(title, volumeKey))
            byVolumeName.append(record);
    }
    if (byVolumeName.isEmpty())
        return result;
    // Each copy once: one already matched by a candidate is not listed again.
    QSet<QUuid> matched;
    for (const RecordItem &record : std::as_const(result))
        matched.insert(record.id());
    for (const RecordItem &record : std::as_const(byVolumeName)) {
        if (!matched.contains(record.id()))
            result.append(record);
    }
    return result;
}

} // namespace sleevebox
