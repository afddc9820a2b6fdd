/*
 * Writes large reports in child processes that either die at a chosen point or report their peak
 * memory, and judges from the parent what they left. The parent starts its own test binary again,
 * filtered to one test, and passes a mode and a target path in two environment variables. The
 * child reads the mode, arms a kill or a measurement, and runs the same generation the app uses.
 * The parent has to wait for a child before it reads the child's exit status, output or file.
 */
#include "report_fixture.h"

#include "app/reports/collection_report.h"
#include "core/base/main_thread.h"
#include "core/store/atomic_file.h"
#include "support/killed_child.h"
#include "support/pdf_tools.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Unset in an ordinary run, which is how the child test knows to skip itself.
const char *modeVariable = "SLEEVEBOX_REPORT_CHILD";
const char *pathVariable = "SLEEVEBOX_REPORT_PATH";
// The middle kill point (5000 / 2 = 2500) and the fewest pages accepted (more than 5000 / 10 =
// 500) are both derived from this count.
constexpr int largeReport = 5000;

QByteArray coverBytes()
{
    // Mostly noise, so the document embeds a cover of some size for each entry
    // and holding it would show.
    QImage image(120, 120, QImage::Format_RGB32);
    // The fixed seed gives the same cover in every process, so runs of different sizes stay
    // comparable.
    QRandomGenerator random(5);
    // Rows 0 to 79 are noise, which PNG can hardly shrink; the last 40 are a gradient. The doubled
    // coordinates reach 238 at most, within a colour channel.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, y < 80 ? random.generate() : qRgb(x * 2, y * 2, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

CollectionReport reportOf(int count)
{
    const QByteArray cover = coverBytes();
    CollectionReport report;
    report.scope = u"Entire collection"_s;
    report.createdAt = Timestamp(790000000);
    for (int n = 1; n <= count; ++n) {
        // Artists repeat after 97 copies: copy 97 gets "Artist 0" and copy 98 gets "Artist 1"
        // again.
        RecordItem record = makeRecord(n, u"Album %1"_s.arg(n), u"Artist %1"_s.arg(n % 97));
        record.setCustomCoverData(cover);
        report.records.append(record);
    }
    return report;
}

// Runs a generation to its end; the outcome.
CollectionReportGeneration::Outcome generate(CollectionReport report, const QString &path,
    const std::function<void(qsizetype)> &onProgress = {})
{
    CollectionReportGeneration generation(std::move(report), nullptr, path);
    std::optional<CollectionReportGeneration::Outcome> outcome;
    // Connected before start(), so an outcome is caught however early it comes.
    QObject::connect(&generation, &CollectionReportGeneration::finished,
        [&](CollectionReportGeneration::Outcome ended, const QString &) { outcome = ended; });
    if (onProgress)
        QObject::connect(&generation, &CollectionReportGeneration::progress, onProgress);
    generation.start();
    // Generation needs the event loop to move on. The call sleeps until there is an event, and the
    // loop is skipped if the outcome is already there.
    while (!outcome)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *outcome;
}

// Stays at -1 in stage mode, so the progress callback matches no count and the child lives until
// its stage.
qsizetype g_killAtEntry = -1;

// Runs only as a child of the tests below: "entry:N" or "stage:N" writes the
// large report and kills itself there; "memory:N" writes a report of N copies
// and prints its peak resident size.
TEST(CollectionReportChild, Run)
{
    const QString mode = QString::fromUtf8(qgetenv(modeVariable));
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash and memory tests";
    const QString path = QString::fromUtf8(qgetenv(pathVariable));
    // "entry:2500" gives "entry" and 2500. A mode without a colon gives the number 0, because
    // value(1) is then an empty string.
    const QStringList parts = mode.split(u':');
    const int number = parts.value(1).toInt();
    if (parts[0] == u"memory"_s) {
        // The app's own heaps: glibc's default makes a heap per busy thread on
        // a loaded machine, and the peak would measure the load.
        setUpAllocator();
        // A failure here returns before the peak is printed, and the parent then finds no figure
        // and gets -1.
        ASSERT_EQ(generate(reportOf(number), path), CollectionReportGeneration::Outcome::saved);
        // The kernel keeps the highest resident size of the process's whole life, so asking after
        // the generation still catches a peak in the middle of it.
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        printf("peak-kib %ld\n", usage.ru_maxrss);
        fflush(stdout);
        return;
    }
    if (parts[0] == u"stage"_s) {
        // Set before the generation starts, so that even the first stage of the write meets the
        // hook.
        AtomicFile::setStageHook(killAt(AtomicFile::Stage(number)));
    } else {
        g_killAtEntry = number;
    }
    // If neither kill fires, the exit code 3 below counts as a normal exit and fails the parent's
    // check for a crash.
    generate(reportOf(largeReport), path, [](qsizetype done) {
        if (done == g_killAtEntry)
            killThisProcess();
    });
    ::_exit(3); // not reached
}

// The process has no parent object, so the caller owns it. It inherits the whole environment and
// gets the two variables on top.
QProcess *startChild(const QString &mode, const QString &path)
{
    auto *child = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(modeVariable), mode);
    environment.insert(QString::fromLatin1(pathVariable), path);
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=CollectionReportChild.Run"_s });
    return child;
}

// Waits for up to 600000 ms, ten minutes; the caller owns the result here too.
QProcess *runChild(const QString &mode, const QString &path)
{
    QProcess *child = startChild(mode, path);
    child->waitForFinished(600000);
    return child;
}

// The header alone would not do, since the earlier report in the crash test starts with "%PDF-" as
// well. The end marker and the page count tell a whole large report from that one or from a cut
// one.
bool isCompleteReport(const QString &path)
{
    const QByteArray bytes = fileBytes(path);
    return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF")
        && pdfInfo(path).value(u"Pages"_s).toInt() > largeReport / 10;
}

// Five children die at five moments, in the order a write passes them. Up to and including the
// written stage the old bytes must still stand; after the rename the complete new report must.
TEST(CollectionReportCrash, AKilledWriteLeavesTheOldOrTheNewReport)
{
    const QByteArray old = "%PDF-1.5 an earlier report";
    const QString renamed = u"stage:%1"_s.arg(int(AtomicFile::Stage::Renamed));
    const QStringList moments { u"stage:%1"_s.arg(int(AtomicFile::Stage::Created)), u"entry:1"_s,
        u"entry:%1"_s.arg(largeReport / 2), u"stage:%1"_s.arg(int(AtomicFile::Stage::Written)), renamed };
    // One folder per moment, so the children run side by side.
    std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    // Declared after the folders and so destroyed before them: a child still running when an
    // assertion ends the test is killed before its folder is removed.
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &moment : moments) {
        dirs.push_back(std::make_unique<QTemporaryDir>());
        const QString path = dirs.back()->filePath(u"Sleevebox Collection Report.pdf"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
        file.close();
        children.emplace_back(startChild(moment, path));
    }
    for (qsizetype i = 0; i < moments.size(); ++i) {
        const QString &moment = moments[i];
        const QString path = dirs[size_t(i)]->filePath(u"Sleevebox Collection Report.pdf"_s);
        children[size_t(i)]->waitForFinished(600000);
        // Qt reports death by a signal as a crash exit, so this also proves that the child reached
        // its moment.
        EXPECT_EQ(children[size_t(i)]->exitStatus(), QProcess::CrashExit) << moment.toStdString();
        if (moment == renamed) {
            EXPECT_TRUE(isCompleteReport(path)) << moment.toStdString();
        } else {
            EXPECT_EQ(fileBytes(path), old) << moment.toStdString();
        }
        // The next write leaves nothing of the killed one behind.
        ASSERT_EQ(generate(reportOf(2), path), CollectionReportGeneration::Outcome::saved);
        // The listing includes hidden entries, so a temporary file left by the killed child would
        // show up here.
        EXPECT_EQ(folderEntries(dirs[size_t(i)]->path()), QStringList { u"Sleevebox Collection Report.pdf"_s })
            << moment.toStdString();
        EXPECT_EQ(pdfInfo(path).value(u"Pages"_s), u"2"_s);
    }
}

// Returns -1 when the child crashed or printed no figure, which the caller's checks for a value
// above 0 turn into a failure.
qint64 peakKiB(int copies, const QString &path)
{
    std::unique_ptr<QProcess> child(runChild(u"memory:%1"_s.arg(copies), path));
    const QString output = QString::fromUtf8(child->readAllStandardOutput());
    const qsizetype at = output.indexOf(u"peak-kib "_s);
    if (child->exitStatus() != QProcess::NormalExit || at < 0)
        return -1;
    // The label is 9 characters long, so "peak-kib 81234" followed by a newline yields 81234. It
    // is searched for because the test framework prints its own text around it.
    return output.sliced(at + 9).section(u'\n', 0, 0).toLongLong();
}

TEST(CollectionReportCrash, PeakMemoryDoesNotGrowWithTheEntries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"report.pdf"_s);
    // Both runs write to the same path one after the other, so the size read below is that of the
    // large report.
    const qint64 small = peakKiB(500, path);
    const qint64 large = peakKiB(largeReport, path);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    const qint64 fileKiB = QFileInfo(path).size() / 1024;
    // The copies themselves take a few MiB more; the document (tens of MiB) is never held.
    EXPECT_LT(large - small, 16 * 1024) << "500: " << small << " KiB, 5000: " << large << " KiB, file " << fileKiB
                                        << " KiB";
    // 3 * 16 * 1024 KiB is 48 MiB, three times the growth allowed above. Without a file this
    // large, a writer that held the whole document could pass that check too.
    EXPECT_GT(fileKiB, 3 * 16 * 1024);
}

} // namespace
