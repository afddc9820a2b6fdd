#include "core/audiocd/audio_cd.h"

#include "core/values/text.h"

#include <QCryptographicHash>
#include <QSet>
#include <QUuid>

#include <array>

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
    return {};
}

Result<AudioCD, AudioCD::ReadError> AudioCD::make(qint64 firstTrack, const QList<qint64> &offsets, qint64 leadOut)
{
    if (firstTrack < 1 || firstTrack >= 100)
        return ReadError::invalidTOC;
    if (offsets.isEmpty() || offsets.size() > 100 - firstTrack)
        return ReadError::invalidTOC;
    for (const qint64 offset : offsets) {
        if (offset < minimumSector || offset > maximumSector)
            return ReadError::invalidTOC;
    }
    for (qsizetype i = 0; i + 1 < offsets.size(); ++i) {
        if (offsets[i] >= offsets[i + 1])
            return ReadError::invalidTOC;
    }
    if (offsets.last() >= leadOut || leadOut > maximumSector)
        return ReadError::invalidTOC;
    AudioCD cd;
    cd.m_firstTrack = int(firstTrack);
    cd.m_offsets = offsets;
    cd.m_leadOut = leadOut;
    return cd;
}

namespace {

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
    text.reserve(804);
    appendHex(text, quint64(m_firstTrack), 2);
    appendHex(text, quint64(lastTrack()), 2);
    appendHex(text, quint64(m_leadOut), 8);
    for (int track = 1; track <= 99; ++track) {
        const qsizetype index = track - m_firstTrack;
        appendHex(text, index >= 0 && index < m_offsets.size() ? quint64(m_offsets[index]) : 0, 8);
    }
    QByteArray id = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

namespace {

QString matchingForm(const QString &text)
{
    return Text::folded(Text::trimmed(text), Text::Fold::caseAndDiacriticInsensitive, Text::posixLocale());
}

// Letters, marks and numbers of every kind.
bool isAlphanumeric(char32_t c)
{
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

// The matching form's words (runs of alphanumerics) joined by one space.
QString titleKey(const QString &text)
{
    const QString form = matchingForm(text);
    QString key;
    key.reserve(form.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < form.size();) {
        char32_t c = form[i].unicode();
        qsizetype length = 1;
        if (form[i].isHighSurrogate() && i + 1 < form.size() && form[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(form[i], form[i + 1]);
            length = 2;
        }
        if (isAlphanumeric(c)) {
            if (pendingSpace && !key.isEmpty())
                key.append(u' ');
            pendingSpace = false;
            key.append(QStringView(form).mid(i, length));
        } else {
            pendingSpace = true;
        }
        i += length;
    }
    return key;
}

bool matchesCandidate(const RecordItem &record, const QString &artist, const QString &title,
    const QList<LookupCandidate> &candidates, std::vector<std::array<QString, 2>> &candidateForms)
{
    const bool byName = !artist.isEmpty() && !title.isEmpty();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const LookupCandidate &candidate = candidates[i];
        if (record.musicBrainzReleaseID() && candidate.musicBrainzReleaseID
            && *record.musicBrainzReleaseID() == *candidate.musicBrainzReleaseID)
            return true;
        if (!byName)
            continue;
        if (candidateForms[i][0].isNull()) {
            candidateForms[i][0] = matchingForm(candidate.artist);
            candidateForms[i][1] = matchingForm(candidate.title);
        }
        if (candidateForms[i][0] == artist && candidateForms[i][1] == title)
            return true;
    }
    return false;
}

} // namespace

QList<RecordItem> AudioCD::matchingRecords(
    const QList<RecordItem> &records, const QList<LookupCandidate> &candidates, const QString &volumeName)
{
    QList<RecordItem> result;
    QSet<QUuid> matched;
    if (!candidates.isEmpty()) {
        // Folded once each, and only when a copy asks.
        std::vector<std::array<QString, 2>> candidateForms(candidates.size());
        for (const RecordItem &record : records) {
            if (record.format() != MediaFormat::cd)
                continue;
            const QString artist = matchingForm(record.artist());
            const QString title = matchingForm(record.title());
            if (matchesCandidate(record, artist, title, candidates, candidateForms)) {
                result.append(record);
                matched.insert(record.id());
            }
        }
    }

    static const QSet<QString> ignored { u"audio cd"_s, u"audio disc"_s, u"cd audio"_s, u"untitled"_s, u"unknown"_s,
        u"cd"_s };
    const QString volumeKey = titleKey(volumeName);
    if (volumeKey.isEmpty() || ignored.contains(volumeKey))
        return result;
    for (const RecordItem &record : records) {
        if (record.format() != MediaFormat::cd || matched.contains(record.id()))
            continue;
        if (titleKey(record.title()) == volumeKey)
            result.append(record);
    }
    return result;
}

} // namespace sleevebox
