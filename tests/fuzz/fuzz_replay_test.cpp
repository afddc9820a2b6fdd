#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace sleevebox::test {
struct FuzzEntry {
    const char *name;
    int (*run)(const uint8_t *, size_t);
};
extern const FuzzEntry fuzzEntries[];
extern const size_t fuzzEntryCount;

// Test names and failures show the target's name, not its address.
inline void PrintTo(const FuzzEntry *entry, std::ostream *out)
{
    *out << entry->name;
}
} // namespace sleevebox::test

using namespace sleevebox::test;

namespace {

std::vector<const FuzzEntry *> allEntries()
{
    std::vector<const FuzzEntry *> result;
    for (size_t i = 0; i < fuzzEntryCount; ++i)
        result.push_back(&fuzzEntries[i]);
    return result;
}

QDir corpusRoot()
{
    return QDir(QStringLiteral(SLEEVEBOX_FUZZ_CORPUS));
}

class FuzzReplay : public ::testing::TestWithParam<const FuzzEntry *> { };

} // namespace

// A target without seeds is fuzzed blind and replays nothing here.
TEST_P(FuzzReplay, EveryCorpusFileRunsCleanly)
{
    const FuzzEntry &entry = *GetParam();
    const QDir folder(corpusRoot().filePath(QString::fromLatin1(entry.name)));
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << "no seed corpus in " << qPrintable(folder.path());
    for (const QFileInfo &info : files) {
        SCOPED_TRACE(info.fileName().toStdString());
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A failed check inside the target aborts, which fails this test too.
        EXPECT_EQ(entry.run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
    }
    // The empty input, which every target must take.
    EXPECT_EQ(entry.run(reinterpret_cast<const uint8_t *>(""), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(allEntries()),
    [](const ::testing::TestParamInfo<const FuzzEntry *> &info) { return std::string(info.param->name); });

TEST(FuzzCorpus, EveryCorpusFolderBelongsToATarget)
{
    QStringList names;
    for (const FuzzEntry *entry : allEntries())
        names.append(QString::fromLatin1(entry->name));
    for (const QString &folder : corpusRoot().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(names.contains(folder)) << "fuzz/corpus/" << qPrintable(folder) << " has no fuzz_"
                                            << qPrintable(folder) << ".cpp";
}
