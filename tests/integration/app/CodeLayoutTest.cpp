#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The functions that start-up and the panel run are linked side by side at the
// front of the application's code (cmake/ZvCodeOrder.cmake), so that the
// kernel maps less than half of the text instead of nearly all of it.
TEST(CodeLayout, TheListedFunctionsExistAndSitTogetherInTheExecutable) {
#ifndef ZV_CODE_ORDER_LIST
    GTEST_SKIP() << "this build does not order the application's code";
#else
    QFile listFile(QStringLiteral(ZV_CODE_ORDER_LIST));
    ASSERT_TRUE(listFile.open(QIODevice::ReadOnly));
    QList<QByteArray> listed;
    for (const QByteArray& line : listFile.readAll().split('\n')) {
        const QByteArray name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith('#'))
            listed << name;
    }
    ASSERT_GT(listed.size(), 100);

    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-S"), QStringLiteral("--defined-only"),
                                    QStringLiteral(ZV_BUNDLE_DIR "/bin/zelvarnis")});
    ASSERT_TRUE(nm.waitForFinished(60000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    struct Symbol {
        quint64 address;
        quint64 size;
    };
    QHash<QByteArray, Symbol> functions;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 4 || !QByteArray("tTwW").contains(fields[2]))
            continue;
        bool addressOk = false, sizeOk = false;
        const Symbol symbol{fields[0].toULongLong(&addressOk, 16), fields[1].toULongLong(&sizeOk, 16)};
        if (addressOk && sizeOk && !functions.contains(fields[3]))
            functions.insert(fields[3], symbol);
    }

    quint64 low = UINT64_MAX, high = 0, total = 0;
    qsizetype present = 0;
    for (const QByteArray& name : listed) {
        const auto it = functions.constFind(name);
        if (it == functions.cend())
            continue;
        ++present;
        low = std::min(low, it->address);
        high = std::max(high, it->address + it->size);
        total += it->size;
    }
    // Renamed or removed functions fall out of the list; past a fifth of it
    // the list no longer describes the program.
    EXPECT_GE(present * 5, listed.size() * 4)
        << present << " of " << listed.size() << " listed functions remain: run scripts/update-code-order.sh";
    // Packed, they span little more than their own size (alignment between
    // them); left where the compiler put them, they spread over the whole text.
    ASSERT_GT(total, 0u);
    EXPECT_LE(high - low, total + total / 4)
        << "the listed functions span " << (high - low) << " bytes for " << total << " bytes of code";
#endif
}

} // namespace
