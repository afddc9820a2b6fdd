/*
 * Kills a child process in the middle of its writes, 200 times over in one folder, and checks that
 * nothing it had acknowledged is lost. The parent test starts PhoneLibraryCrashChild with the
 * folder and the round number in environment variables. The child opens the library, counts down
 * atomic-write stages and notes each finished operation in a text file. After each round the
 * parent reopens the library and compares it with that file, which keeps growing, so later rounds
 * check earlier lines again.
 */
#include "phone_samples.h"

#include "core/phone/phone_library.h"
#include "core/store/atomic_file.h"
#include "core/values/text.h"
#include "support/killed_child.h"

#include <QRandomGenerator>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

constexpr const char *folderVariable = "SLEEVEBOX_PHONE_CRASH_FOLDER";
constexpr const char *seedVariable = "SLEEVEBOX_PHONE_CRASH_SEED";
const QString ackFile = u"acknowledged.txt"_s;

// Kills the child at the n-th stage of any atomic write.
int stagesLeft = 0;
void killAtCountedStage(AtomicFile::Stage, const QString &)
{
    // Set to n, the counter reaches 0 at the n-th call and the process ends there.
    if (--stagesLeft == 0)
        test::killThisProcess();
}

// One line per acknowledged operation, on disk before the next one starts.
void acknowledge(const QString &folder, const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    // Plain file calls are used instead of AtomicFile, so writing a line uses up no stage and the
    // child is never killed halfway through one. O_APPEND keeps the lines of earlier rounds.
    const int fd
        = ::open(QDir(folder).filePath(ackFile).toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::fsync(fd);
    ::close(fd);
}

QString barcodeFor(quint32 n)
{
    // Eight digits, unique per number: no check digit is tested.
    return u"%1"_s.arg(10'000'000 + n % 90'000'000);
}

// Runs random operations on the folder's phone library until a write is killed.
TEST(PhoneLibraryCrashChild, Operations)
{
    // In an ordinary test run the variable is not set and the child does nothing.
    const QString folder = qEnvironmentVariable(folderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of PhoneLibraryCrashTest";
    // The seed settles the order of operations and the stage of the kill, so a failing round can
    // be run again with the same choices. Only the ids of new records differ.
    const quint32 seed = qEnvironmentVariable(seedVariable).toUInt();
    QRandomGenerator random(seed);
    // Each round starts two hours after the one before: round 0 at 12:00, round 3 at 18:00.
    test::ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC).addSecs(qint64(seed) * 7200));
    PhoneLibrary library(folder, clock);
    auto opened = library.open().result();
    ASSERT_TRUE(opened) << opened.error().message().toStdString();
    PhoneLibrarySnapshot current = opened.value();
    // The upper bound is exclusive, so the kill comes at stage 1 to 13. The hook is set after the
    // library is open, so stages of the opening do not count.
    stagesLeft = int(random.bounded(1, 14));
    AtomicFile::setStageHook(killAtCountedStage);
    for (int step = 0; step < 12; ++step) {
        // Steps stay below 100, so tags do not repeat between rounds: round 5, step 3 gives 503,
        // and the barcode 10000503.
        const quint32 tag = seed * 100 + quint32(step);
        PhoneLibraryResult result = current;
        QString line;
        switch (random.bounded(5)) {
        case 0:
            line = u"location L%1"_s.arg(tag);
            result = library.addLocation(u"L%1"_s.arg(tag)).result();
            break;
        case 1:
            line = u"scan "_s + barcodeFor(tag);
            result = library.capture(barcodeFor(tag)).result();
            break;
        case 2: {
            RecordItem copy = record(1);
            copy.setId(QUuid::createUuid());
            line = u"record "_s + Text::uuidString(copy.id());
            result = library.saveRecord(copy, std::nullopt).result();
            break;
        }
        case 3: {
            // A cloud document that turns a queued scan into a copy.
            if (current.scans.isEmpty())
                continue;
            const PhoneScan &scan = current.scans.at(qsizetype(random.bounded(quint32(current.scans.size()))));
            if (scan.status == PhoneScan::Status::saved)
                continue;
            // The copy takes the id of the scan, and that is how the library links the two. Scans
            // already saved were skipped above.
            RecordItem copy = record(2);
            copy.setId(scan.id);
            LibraryDocument merged = current.document;
            merged.setRecords(merged.records() + QList<RecordItem> { copy });
            line = u"record "_s + Text::uuidString(copy.id());
            result = library.applyCloudDocument(merged, current.document).result();
            break;
        }
        default: {
            if (current.scans.isEmpty())
                continue;
            const PhoneScan &scan = current.scans.first();
            line = u"removed "_s + scan.barcode;
            // A removal killed after its rename happened without an acknowledgement.
            acknowledge(folder, u"removing "_s + scan.barcode);
            result = library.removeScan(scan.id).result();
            break;
        }
        }
        // The line is written only after the operation reports success. An operation killed on its
        // way leaves no line, and the parent demands nothing of it.
        ASSERT_TRUE(result) << result.error().message().toStdString();
        acknowledge(folder, line);
        current = result.value();
    }
    // Reached when the twelve steps used fewer stages than the counter held. The parent expects a
    // killed child in every round, so the child ends itself the same way.
    test::killThisProcess();
}

TEST(PhoneLibraryCrashTest, KilledTwoHundredTimesLosesNothingAcknowledged)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::ManualClock clock;
    const QString queuePath = folder.filePath(PhoneLibraryStore::queueFileName);
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(test::runKilledChild(u"PhoneLibraryCrashChild.Operations"_s,
            { { folderVariable, folder.path() }, { seedVariable, QString::number(round) } }))
            << "round " << round;

        // Every tenth round the test damages the queue file itself.
        const QByteArray queue = readFile(queuePath);
        // This concerns rounds 9, 19, 29 and so on, provided a queue file has been written by
        // then.
        const bool damaged = round % 10 == 9 && QFile::exists(queuePath);
        if (damaged)
            writeFile(queuePath, queue.left(queue.size() / 2));
        PhoneLibraryStore store(folder.path(), clock);
        const auto reopened = store.open();
        if (damaged) {
            ASSERT_FALSE(reopened);
            ASSERT_TRUE(reopened.error().is(PhoneLibraryError::damagedQueue)) << "round " << round;
            // A queue that cannot be read must be left exactly as found, not replaced by an empty
            // one. Putting the full bytes back then has to make the library open again.
            ASSERT_EQ(readFile(queuePath), queue.left(queue.size() / 2));
            writeFile(queuePath, queue);
            ASSERT_TRUE(store.open());
            continue;
        }
        ASSERT_TRUE(reopened) << "round " << round << ": " << reopened.error().message().toStdString();

        QSet<QString> locations(reopened->document.savedLocations().begin(), reopened->document.savedLocations().end());
        QSet<QString> copies;
        for (const RecordItem &copy : reopened->document.records())
            copies.insert(Text::uuidString(copy.id()));
        QSet<QString> barcodes;
        for (const PhoneScan &scan : reopened->scans) {
            barcodes.insert(scan.barcode);
            // The queue says saved only once the copy is in the library.
            if (scan.status == PhoneScan::Status::saved)
                ASSERT_TRUE(copies.contains(Text::uuidString(scan.id))) << "round " << round;
        }
        QSet<QString> removed;
        const QStringList lines
            = QString::fromUtf8(readFile(folder.filePath(ackFile))).split(u'\n', Qt::SkipEmptyParts);
        // The removals are collected in a pass of their own, because a barcode's scan line stands
        // before its removing line in the file.
        for (const QString &line : lines) {
            if (line.startsWith(u"removing "))
                removed.insert(line.section(u' ', 1));
        }
        for (const QString &line : lines) {
            const QString value = line.section(u' ', 1);
            // The child never removes locations or records, so each acknowledged one must still be
            // there, whatever its round. A scan is exempt once its removal was begun, since the
            // kill may have come before or after the removal took effect.
            if (line.startsWith(u"location "))
                ASSERT_TRUE(locations.contains(value)) << line.toStdString();
            else if (line.startsWith(u"record "))
                ASSERT_TRUE(copies.contains(value)) << line.toStdString();
            else if (line.startsWith(u"scan ") && !removed.contains(value))
                ASSERT_TRUE(barcodes.contains(value)) << line.toStdString();
        }
    }
}

} // namespace
