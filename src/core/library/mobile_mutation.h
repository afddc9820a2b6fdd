#pragma once

#include "core/base/result.h"
#include "core/library/library_document.h"
#include "core/library/mobile_copy_edit.h"
#include "core/library/mobile_mutation_error.h"
#include "core/library/mobile_mutation_kind.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/model/edition_fingerprint.h"
#include "core/model/media_format.h"
#include "core/model/record_photo.h"
#include "core/values/coding_error.h"
#include "core/values/decimal.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace sleevebox {

// Why applying a phone action failed: the action's own error, or a check of
// the library's data (a listening log or photo list), a fingerprint that could
// not be computed or the photo preparer's failure, passed on unchanged.
using MobileApplyError = std::variant<MobileMutationError, CodingError>;
QString errorMessage(const MobileApplyError &error);

struct MobileMutationDelivery;
struct MobileMutationOutcome;
struct MobileMutationsApplied;

// One action taken in the phone companion: add or buy a wanted release, log a
// listening, add a photo, or edit a copy's everyday fields. Exactly one
// payload, the one of its kind, makes it valid.
struct MobileMutation {
    using Kind = MobileMutationKind;

    // The largest action JSON read: a photo's 12 MiB as Base64 and 64 KiB more.
    static constexpr qsizetype maximumPhotoBytes = 12'582'912;
    static constexpr qsizetype maximumBase64PhotoBytes = maximumPhotoBytes / 3 * 4;
    static constexpr qsizetype maximumJsonBytes = maximumBase64PhotoBytes + 65'536;

    struct Want {
        QString artist;
        QString title;
        MediaFormat format = MediaFormat::vinyl;
        QString barcode;
        QString catalogNumber;
        QString notes;
        void encode(JsonWriter &writer) const;
        static Want decode(const JsonObjectReader &reader);
        friend bool operator==(const Want &a, const Want &b);
    };
    struct Purchase {
        QUuid wantedID;
        QString expected; // fingerprint() of the wanted release as the phone saw it
        QString location;
        std::optional<QString> amount; // as typed: "." or "," as separator
        QString currency;
        void encode(JsonWriter &writer) const;
        static Purchase decode(const JsonObjectReader &reader);
        friend bool operator==(const Purchase &a, const Purchase &b);
    };
    struct Listen {
        QUuid recordID;
        QString expected; // editionFingerprint() of the copy as the phone saw it
        QString notes;
        std::optional<qint64> rating;
        void encode(JsonWriter &writer) const;
        static Listen decode(const JsonObjectReader &reader);
        friend bool operator==(const Listen &a, const Listen &b);
    };
    struct Photo {
        QUuid recordID;
        QString expected;
        RecordPhotoCategory category = RecordPhotoCategory::other;
        QString caption;
        QString sha256; // digest() of the photo's bytes, which travel beside the action
        qint64 bytes = 0;
        void encode(JsonWriter &writer) const;
        static Photo decode(const JsonObjectReader &reader);
        friend bool operator==(const Photo &a, const Photo &b);
    };

    qint64 version = 1;
    QUuid id;
    qint64 createdAtMs = 0; // milliseconds since 1970-01-01T00:00:00Z
    Kind kind = Kind::want;
    std::optional<Want> want;
    std::optional<Purchase> purchase;
    std::optional<Listen> listen;
    std::optional<Photo> photo;
    std::optional<MobileCopyEdit> edit;

    // The digests of core/model's MobileMutationDigests, under this name.
    static QString digest(QByteArrayView bytes) { return MobileMutationDigests::digest(bytes); }
    template <class T> static CodingResult<QString> fingerprint(const T &value)
    {
        return MobileMutationDigests::fingerprint(value);
    }
    static std::optional<QString> editionFingerprint(const RecordItem &record)
    {
        return MobileMutationDigests::editionFingerprint(record);
    }
    static bool sameEdition(const RecordItem &a, const RecordItem &b)
    {
        return MobileMutationDigests::sameEdition(a, b);
    }

    // Whether the text is a digest text: 64 of 0-9 and a-f.
    static bool validHash(QStringView text) { return isValidMutationHash(text); }

    // Members in declared order (sorted when the writer sorts, as fingerprints do).
    void encode(JsonWriter &writer) const;
    // The shape only (validate() judges the values): required keys, JSON types,
    // whole 64-bit numbers, exact kind, format and category texts, UUIDs.
    static MobileMutation decode(const JsonObjectReader &reader);
    QByteArray toJson() const;
    // Refuses more than maximumJsonBytes before parsing.
    static CodingResult<MobileMutation> fromJson(const QByteArray &bytes);
    // A photo's bytes sent as strict Base64; the length is checked before decoding.
    static std::optional<QByteArray> photoDataFromBase64(QByteArrayView base64);

    // invalid unless the version is 1, the creation time is at most 300 s after
    // `at` and not before 1970, exactly the payload of the kind is present and
    // its fields are within their limits (characters counted as graphemes).
    std::optional<MobileMutationError> validate(Timestamp at) const;

    struct Applied {
        LibraryDocument document;
        MobileMutationReceipt receipt;
        bool repeated = false; // the same action from this device was applied before
    };
    // Turns received photo bytes into the bytes stored in the copy.
    using PhotoPreparer = std::function<Result<QByteArray, CodingError>(const QByteArray &)>;

    // The document with the action applied and its receipt appended, or, for
    // an action this device delivered before, the document unchanged with the
    // stored receipt. Reads no clock and no file; `at` is the moment of
    // application. The document's own validation is left to the caller.
    Result<Applied, MobileApplyError> applying(const LibraryDocument &to, const QUuid &deviceID,
        const std::optional<QByteArray> &photoData, const PhotoPreparer &preparePhoto, Timestamp at) const;

    // Several deliveries (an action and the photo bytes beside it), each
    // applied as applying() would to the document the ones before left; a
    // refused action changes nothing and the next goes on. Costs what the
    // actions' own copies cost, not a pass over the library each.
    using Delivery = MobileMutationDelivery;
    using Outcome = MobileMutationOutcome;
    using AppliedEach = MobileMutationsApplied;
    static AppliedEach applyingEach(const QList<Delivery> &deliveries, const LibraryDocument &to, const QUuid &deviceID,
        const PhotoPreparer &preparePhoto, Timestamp at);

    // A purchase amount as validation reads it: at most 20 characters, trimmed,
    // digits with one optional "." or "," and more digits; nothing otherwise.
    static std::optional<Decimal> purchaseAmount(const QString &text);

    friend bool operator==(const MobileMutation &, const MobileMutation &) = default;
};

// An action as it arrives, with the photo bytes sent beside it.
struct MobileMutationDelivery {
    MobileMutation mutation;
    std::optional<QByteArray> photoData;
};

struct MobileMutationOutcome {
    MobileMutationReceipt receipt;
    bool repeated = false;
};

struct MobileMutationsApplied {
    LibraryDocument document;
    QList<Result<MobileMutationOutcome, MobileApplyError>> outcomes; // one per delivery, in order
};

} // namespace sleevebox
