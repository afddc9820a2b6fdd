/*
 * Provides the sample values and the fixture that the phone tests share. The fixture pins the
 * locale, then opens a store on a temporary folder; tests reach its files through the path helpers
 * and can replace the store with reopen() after writing to them. The small number passed to the
 * builders fixes the ids, so a scan and a record built from the same number match.
 */
#pragma once

#include "core/model/record_item.h"
#include "core/phone/phone_library_store.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sleevebox::phonesamples {

// Pads n to twelve decimal digits, so uuid(7) ends in 000000000007 and the same n gives the same
// id in every test.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The barcode goes into both the original and the normalised field unchanged, so pass it already
// normalised.
inline RecordItem record(int n, const QString &title = QStringLiteral("Title"),
    const QString &artist = QStringLiteral("Artist"), const QString &barcode = QString())
{
    RecordItem::Init init;
    init.id = uuid(n);
    init.createdAt = Timestamp(1000.0 * n);
    init.updatedAt = Timestamp(1000.0 * n);
    init.title = title;
    init.artist = artist;
    init.barcodeOriginal = barcode;
    init.barcodeNormalized = barcode;
    init.value.currency = QStringLiteral("EUR");
    return RecordItem(init);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper only; the calling test carries on after a failed open.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A phone library in a fresh folder, opened, with a pinned locale and clock.
class PhoneStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        ASSERT_TRUE(m_folder.isValid());
        reopen();
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    // A new store on the same folder, opened (which may fail).
    PhoneLibraryResult reopen()
    {
        // The new store is constructed before the assignment destroys the old one.
        store = std::make_unique<PhoneLibraryStore>(m_folder.path(), clock);
        return store->open();
    }
    QString path(const QString &name) const { return QDir(m_folder.path()).filePath(name); }
    QString libraryPath() const { return path(PhoneLibraryStore::libraryFileName); }
    QString queuePath() const { return path(PhoneLibraryStore::queueFileName); }
    // Needs a store that opened successfully, as does scans(). Either call takes a snapshot and so
    // raises the revision.
    LibraryDocument document() { return store->snapshot()->document; }
    QList<PhoneScan> scans() { return store->snapshot()->scans; }

    // Expects success and gives the snapshot.
    PhoneLibrarySnapshot ok(const PhoneLibraryResult &result)
    {
        // Records the failure without ending the test, which goes on with an empty snapshot.
        EXPECT_TRUE(result) << (result ? std::string() : result.error().message().toStdString());
        return result ? result.value() : PhoneLibrarySnapshot {};
    }
    static bool fails(const PhoneLibraryResult &result, PhoneLibraryError error)
    {
        return !result && result.error().is(error);
    }

    // Declared before the store so that it outlives it: members are destroyed in reverse order.
    test::ManualClock clock;
    std::unique_ptr<PhoneLibraryStore> store;

private:
    QTemporaryDir m_folder;
    // Holds the default locale from when the fixture was constructed, before SetUp replaces it, so
    // that TearDown can put it back.
    QLocale m_locale;
};

} // namespace sleevebox::phonesamples
