/*
 * Proves that a backup file can be read back and keeps the result as a receipt. check() reads the
 * whole file between two stamps, compares it with the expected collection if there is one, and
 * keeps only counts, times and the stamp. isCurrent() later compares that stamp with the file,
 * without reading its contents. The receipt travels as JSON: encode and decode must agree on the
 * keys, and decode reports bad input by throwing, which readReceipt and decodeReceipt turn into no
 * receipt.
 */
#include "core/backup/backup_verification.h"

#include "core/base/main_thread.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/folder.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString BackupVerification::receiptFileName = u"VerifiedBackup.json"_s;

Result<BackupVerification, CollectionBackupFailure> BackupVerification::check(const QString &path, Timestamp at,
    std::stop_token stop, const Clock &clock, const CollectionBackup *expected, const QList<RecordItem> &known,
    const std::optional<LibraryEncoding> &written)
{
    if (stop.stop_requested())
        return FileError::cancelled();
    // Taken before the read and compared with a second stamp after it, so the receipt describes
    // one state of the file, not a mixture.
    auto before = FileStamp::read(path);
    if (!before)
        return before.error();
    // What earlier work freed goes back to the system before a library-sized
    // file comes in, so the allocator's leftovers and the file never add up.
    releaseFreedMemory();
    BackupVerification receipt;
    {
        // Shared only once found equal, so the comparison below is unchanged.
        const QList<RecordItem> &sharing = known.isEmpty() && expected ? expected->document().records() : known;
        auto backup
            = CollectionBackup::read(path, clock, stop, CollectionBackup::MissingImages::refuse, sharing, written);
        if (!backup)
            return backup.error();
        // Asked again after the long read, so a stop requested meanwhile wins over the findings
        // below.
        if (stop.stop_requested())
            return FileError::cancelled();
        auto after = FileStamp::read(path);
        if (!after)
            return after.error();
        // Comes before the comparison with `expected`: a file replaced during the read is reported
        // as changed, not as an invalid backup.
        if (*before != *after)
            return CollectionBackupError::Kind::CollectionChanged;
        if (expected && !(*backup == *expected))
            return CollectionBackupError::Kind::Invalid;

        const LibraryDocument &document = backup->document();
        // Plain counts are copied out because `backup` and its document end with this block,
        // before releaseFreedMemory() runs again.
        receipt.records = document.records().size();
        receipt.wanted = document.wantlist().size();
        receipt.sales = document.sales().size();
        receipt.loans = document.loans().size();
        receipt.unavailableCovers = backup->unavailableCoverCount();
    }
    // The library read back is gone: its pages go back to the system rather
    // than stay with the allocator of this worker, a library's size each.
    releaseFreedMemory();
    receipt.path = path;
    receipt.verifiedAt = at;
    // Holds whole seconds only; isCurrent() must build its value the same way, or the fallback
    // comparison would fail for an untouched file.
    receipt.fileModifiedAt = Timestamp::fromUnixSeconds(double(before->modifiedSeconds));
    // Only the part after the last dot counts, in any case: "Monday.SleeveboxSnapshot" gives true,
    // "Monday.sleeveboxsnapshot.zip" false.
    receipt.requiresSharedArtwork = QFileInfo(path).suffix().toLower() == u"sleeveboxsnapshot"_s;
    // `before` and `after` are equal at this point, so either would do.
    receipt.stamp = *before;
    return receipt;
}

// A file whose stamp can't be read, such as a deleted one, becomes no stamp and so is not current.
bool BackupVerification::isCurrent() const
{
    auto now = FileStamp::read(path);
    return isCurrent(now ? std::optional<FileStamp>(*now) : std::nullopt);
}

bool BackupVerification::isCurrent(const std::optional<FileStamp> &now) const
{
    if (!now)
        return false;
    // A stored stamp decides alone. It also holds device, inode, size and change time, so a file
    // replaced by another with the same modification time is noticed. Only a receipt without a
    // stamp falls back on the modification time.
    if (stamp)
        return *now == *stamp;
    return Timestamp::fromUnixSeconds(double(now->modifiedSeconds)) == fileModifiedAt;
}

void BackupVerification::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("url");
    writer.writeUrl(QUrl::fromLocalFile(path));
    writer.key("verifiedAt");
    writer.writeTimestamp(verifiedAt);
    writer.key("fileModifiedAt");
    writer.writeTimestamp(fileModifiedAt);
    writer.field("records", records);
    writer.field("wanted", wanted);
    writer.field("sales", sales);
    writer.field("loans", loans);
    writer.field("unavailableCovers", unavailableCovers);
    writer.field("requiresSharedArtwork", requiresSharedArtwork);
    // The stamp's seven fields are written together or not at all; decode() relies on this when it
    // looks for just one of them.
    if (stamp) {
        writer.key("fileDevice");
        writer.writeUnsigned(quint64(stamp->device));
        writer.key("fileInode");
        writer.writeUnsigned(stamp->inode);
        writer.field("fileSize", stamp->size);
        writer.field("fileModifiedSeconds", stamp->modifiedSeconds);
        writer.field("fileModifiedNanoseconds", stamp->modifiedNanoseconds);
        writer.field("fileChangedSeconds", stamp->changedSeconds);
        writer.field("fileChangedNanoseconds", stamp->changedNanoseconds);
    }
    writer.endObject();
}

namespace {

// Device and inode numbers are unsigned 64-bit; the reader's integers are
// signed, so they are written as unsigned and read back through their text.
quint64 unsignedField(const JsonObjectReader &reader, QAnyStringView key)
{
    const JsonValueReader value = reader.at(key, u"a number"_s);
    const QByteArrayView text = value.numberText();
    // Admits digits alone, which keeps out signs, fractions and exponents. Twenty is the length of
    // the largest value, 18446744073709551615.
    const bool digits = !text.isEmpty() && text.size() <= 20
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool ok = false;
    const quint64 number = digits ? text.toULongLong(&ok) : 0;
    // `ok` is still false when the digit test failed, and toULongLong clears it on overflow:
    // 99999999999999999999 has 20 digits but doesn't fit.
    if (!ok)
        value.corrupt(u"Not an unsigned integer."_s);
    return number;
}

} // namespace

BackupVerification BackupVerification::decode(const JsonObjectReader &reader)
{
    BackupVerification receipt;
    const QUrl url = reader.required<QUrl>("url");
    // toLocalFile() gives an empty path for a URL of another scheme, so that is reported as
    // corrupt data before the path is taken.
    if (!url.isLocalFile())
        throw CodingError(CodingError::Kind::dataCorrupted, reader.codingPath(), u"Not a file URL."_s);
    receipt.path = url.toLocalFile();
    receipt.verifiedAt = reader.required<Timestamp>("verifiedAt");
    receipt.fileModifiedAt = reader.required<Timestamp>("fileModifiedAt");
    receipt.records = reader.required<qint64>("records");
    receipt.wanted = reader.required<qint64>("wanted");
    receipt.sales = reader.required<qint64>("sales");
    receipt.loans = reader.required<qint64>("loans");
    receipt.unavailableCovers = reader.required<qint64>("unavailableCovers");
    receipt.requiresSharedArtwork = reader.required<bool>("requiresSharedArtwork");
    // The inode key stands for the whole stamp: without it the receipt has none and isCurrent()
    // uses the modification time; with it the other fields are read as well.
    if (reader.contains("fileInode")) {
        FileStamp stamp;
        stamp.device = dev_t(unsignedField(reader, "fileDevice"));
        stamp.inode = unsignedField(reader, "fileInode");
        stamp.size = reader.required<qint64>("fileSize");
        stamp.modifiedSeconds = reader.required<qint64>("fileModifiedSeconds");
        stamp.modifiedNanoseconds = reader.required<qint64>("fileModifiedNanoseconds");
        stamp.changedSeconds = reader.required<qint64>("fileChangedSeconds");
        stamp.changedNanoseconds = reader.required<qint64>("fileChangedNanoseconds");
        receipt.stamp = stamp;
    }
    return receipt;
}

std::optional<BackupVerification> BackupVerification::readReceipt(const QString &path)
{
    // The size limit applies to the read itself, so an oversized file is not loaded first. A
    // missing or unreadable receipt is the same as none.
    auto bytes = BoundedFile::read(path, maximumReceiptBytes);
    if (!bytes)
        return std::nullopt;
    return decodeReceipt(*bytes);
}

std::optional<BackupVerification> BackupVerification::decodeReceipt(const QByteArray &bytes)
{
    // Repeated here because this function can be called with bytes that did not come through
    // readReceipt().
    if (bytes.size() > maximumReceiptBytes)
        return std::nullopt;
    auto receipt = decodeJson<BackupVerification>(bytes);
    // A receipt for a backup that needs shared artwork counts as none, even when its JSON is
    // sound. writeReceipt() does not test for this, so such a receipt can be written but is not
    // read back.
    if (!receipt || receipt->requiresSharedArtwork)
        return std::nullopt;
    return *receipt;
}

FileStatus BackupVerification::writeReceipt(const QString &path, const BackupVerification &receipt)
{
    // The folder comes first because the write below needs one to put the file in; if it can't be
    // made, nothing is written.
    if (FileStatus failed = Folder::makePath(QFileInfo(path).absolutePath()))
        return failed;
    // Keeps the keys in the order encode() writes them, so the same receipt gives the same bytes.
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    receipt.encode(writer);
    return AtomicFile::write(path, writer.takeBytes(), AtomicFile::Access::Private);
}

} // namespace sleevebox
