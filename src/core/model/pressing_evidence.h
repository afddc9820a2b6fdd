#pragma once

#include "core/model/provider_sites.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>

namespace sleevebox {

// One inscription read in the runout area of one side of one disc.
struct RunoutObservation {
    enum class Method {
        unknown,
        etched,
        stamped,
    };

    QUuid id;
    qint64 disc = 1;
    QString side;
    QString inscription;
    Method method = Method::unknown;

    // A fresh observation: new id, disc 1, side "A", empty inscription, unknown method.
    RunoutObservation();
    RunoutObservation(const QUuid &id, qint64 disc, const QString &side, const QString &inscription, Method method);

    void encode(JsonWriter &writer) const;
    static RunoutObservation decode(const JsonObjectReader &reader);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const RunoutObservation &a, const RunoutObservation &b);
};

QString toString(RunoutObservation::Method method);
std::optional<RunoutObservation::Method> runoutMethodFromString(QStringView text);
inline constexpr std::array<RunoutObservation::Method, 3> allRunoutMethods = {
    RunoutObservation::Method::unknown,
    RunoutObservation::Method::etched,
    RunoutObservation::Method::stamped,
};

// One matrix or runout identifier that Discogs lists for a release.
struct PressingIdentifier {
    QString value {};
    QString description {};

    void encode(JsonWriter &writer) const;
    static PressingIdentifier decode(const JsonObjectReader &reader);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const PressingIdentifier &a, const PressingIdentifier &b);
};

// One Discogs release kept for comparison.
struct PressingReference {
    qint64 id = 0; // the Discogs release id
    QString title {};
    QString country {};
    std::optional<qint64> year {};
    QList<PressingIdentifier> identifiers {};
    Timestamp checkedAt {};

    // The release page on the Discogs web site.
    QUrl sourceURL(const ProviderSites &sites = ProviderSites::publicSites()) const;

    // Fails with a corrupt-data coding error when a limit is broken.
    void validate() const;

    void encode(JsonWriter &writer) const;
    static PressingReference decode(const JsonObjectReader &reader);

    // Texts compare as canonically equivalent (NFC) text.
    friend bool operator==(const PressingReference &a, const PressingReference &b);
};

// What the owner recorded to pin down the pressing of one copy. Copies share
// their data until changed.
class PressingEvidence {
public:
    // The empty evidence: nothing observed, selected or confirmed.
    PressingEvidence();
    PressingEvidence(const PressingEvidence &other);
    PressingEvidence(PressingEvidence &&other) noexcept;
    PressingEvidence &operator=(const PressingEvidence &other);
    PressingEvidence &operator=(PressingEvidence &&other) noexcept;
    ~PressingEvidence();

    const QList<RunoutObservation> &observations() const;
    const QString &labelText() const;
    const QString &notes() const;
    const QList<PressingReference> &references() const;
    std::optional<qint64> selectedReferenceID() const;
    // Set only by decoding and by confirming; read-only to editors.
    const std::optional<QString> &confirmationDigest() const;
    std::optional<Timestamp> confirmedAt() const;
    // The seal of a confirmation (both or neither); for the confirming code only.
    void setConfirmation(const std::optional<QString> &digest, std::optional<Timestamp> at);

    void setObservations(const QList<RunoutObservation> &observations);
    void setLabelText(const QString &text);
    void setNotes(const QString &notes);
    void setReferences(const QList<PressingReference> &references);
    void setSelectedReferenceID(std::optional<qint64> id);

    // The first reference whose id is the selected one.
    std::optional<PressingReference> selectedReference() const;

    // The label text after keeping reviewed recognized text: the non-empty of
    // `labelText` and `recognized`, in that order, joined by a line feed; none
    // when that is longer than label text may be.
    static std::optional<QString> labelTextKeeping(const QString &labelText, const QString &recognized);

    // Inscriptions, label text and notes joined by spaces (for the collection search).
    QString searchableText() const;

    // Fails with a corrupt-data coding error when a limit is broken.
    void validate() const;

    // Every required key always; the three optional keys only when present.
    void encode(JsonWriter &writer) const;
    static PressingEvidence decode(const JsonObjectReader &reader);

    bool operator==(const PressingEvidence &other) const;
    bool operator!=(const PressingEvidence &other) const { return !(*this == other); }

private:
    class Data;
    QSharedDataPointer<Data> d;
};

} // namespace sleevebox
