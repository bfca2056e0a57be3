/*
 * Checks saveFileWhole against real file system objects in a fresh temporary folder. Each data row
 * sets up a target, hands over a writer from writerOf, and then inspects the result, the error
 * text and what is left on disk. The three tests cover targets refused before the writer runs,
 * saves that go through symbolic links, and writes that fail halfway and must leave the old
 * contents in place. The `ran` flag tells a refusal before writing from a failure during it.
 */
#include "core/files/savetarget.h"
#include "core/files/systemreason.h"
#include "filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ostrel;

namespace {

// Differs from the data being saved, so an untouched file can be told from a replaced one.
const QByteArray kOld = "what was there before\n";

// A writer for saveFileWhole that writes data in pieces and notes that it ran.
std::function<bool(QIODevice &, QString *)> writerOf(const QByteArray &data, bool *ran)
{
    // Holds its own QByteArray but only a pointer to the flag, so `ran` must outlive the save.
    return [data, ran](QIODevice &out, QString *error) {
        *ran = true;
        // Several pieces let a failure strike partway: 300000 bytes make three writes, and 274489
        // make two full ones and a last of 74489.
        constexpr qsizetype kPieceBytes = 100000;
        for (qsizetype at = 0; at < data.size(); at += kPieceBytes) {
            const QByteArray piece = data.mid(at, kPieceBytes);
            // A short write counts as failure just as -1 does, and the device's own error text is
            // passed on.
            if (out.write(piece) != piece.size()) {
                *error = out.errorString();
                return false;
            }
        }
        return true;
    };
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // The marker keeps an unreadable file from passing as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

mode_t typeOf(const QString &path)
{
    struct stat st = {};
    // lstat looks at a link itself instead of its target, so a kept link shows as S_IFLNK. A
    // missing path gives 0, which matches no file type.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Makes a node of the kind named at path; false with the reason when this machine won't.
bool makeNode(const QString &kind, const QString &path, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    // Stays -1 unless a call below succeeds, so a kind not listed here counts as a failure.
    int rc = -1;
    if (kind == "fifo") {
        rc = ::mkfifo(native.constData(), 0600);
    } else if (kind == "directory") {
        rc = ::mkdir(native.constData(), 0700);
    } else if (kind == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The strict comparison leaves room for a closing NUL, which the zeroed address already
        // holds.
        if (fd >= 0 && size_t(native.size()) < sizeof(address.sun_path)) {
            std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
            rc = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        }
        // The node that bind made stays in the folder after the descriptor is closed.
        if (fd >= 0)
            ::close(fd);
    } else if (kind == "character device") {
        // A copy of the null device, as a save by root would have replaced it.
        rc = ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3));
    }
    if (rc != 0)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    return rc == 0;
}

} // namespace

// Where a save may write, and the reasons it gives when it can't.
class TestSaveTarget : public QObject
{
    Q_OBJECT
private slots:
    void shouldRefuseWhatIsNotARegularFileBeforeWriting_data();
    void shouldRefuseWhatIsNotARegularFileBeforeWriting();
    void shouldSaveThroughSymbolicLinksAndKeepThem_data();
    void shouldSaveThroughSymbolicLinksAndKeepThem();
    void shouldGiveTheFailingCallsOwnReason_data();
    void shouldGiveTheFailingCallsOwnReason();
};

void TestSaveTarget::shouldRefuseWhatIsNotARegularFileBeforeWriting_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<int>("type");
    // Each kind gives two rows, direct and through a link, so eight in all. Only the first entry
    // spells out std::pair; the type of the others follows from it.
    for (const auto &[kind, type] : {std::pair{"fifo", S_IFIFO},
                                     {"directory", S_IFDIR},
                                     {"socket", S_IFSOCK},
                                     {"character device", S_IFCHR}}) {
        QTest::addRow("%s", kind) << QString(kind) << false << int(type);
        QTest::addRow("link to %s", kind) << QString(kind) << true << int(type);
    }
}

void TestSaveTarget::shouldRefuseWhatIsNotARegularFileBeforeWriting()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    QFETCH(int, type);

    // A new folder for each row, so the entry count at the end covers only what this row made.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString node = dir.filePath("node");
    QString why;
    if (!makeNode(kind, node, &why)) {
        // Only the device node needs privileges, so failing to make any other kind is a real
        // failure and not a skip.
        if (::geteuid() != 0 && kind == "character device")
            QSKIP("making a device node needs root");
        QFAIL(qPrintable(why));
    }
    QString path = node;
    if (throughLink) {
        path = dir.filePath("link");
        // The target is relative and resolves against the link's own folder.
        QVERIFY(QFile::link("node", path));
    }

    bool ran = false;
    QString error;
    QVERIFY(!saveFileWhole(path, writerOf("data", &ran), &error));
    QCOMPARE(error, QStringLiteral("不是普通文件"));
    QVERIFY2(!ran, "nothing may be written");
    // A save that renamed a new file over the node would have turned it into a regular file.
    QCOMPARE(int(typeOf(node)), type);
    if (throughLink)
        QCOMPARE(int(typeOf(path)), int(S_IFLNK));
    // No temporary file left beside it either.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
        throughLink ? 2 : 1);
}

void TestSaveTarget::shouldSaveThroughSymbolicLinksAndKeepThem_data()
{
    QTest::addColumn<QStringList>("links"); // each the target of the one before; the last a file
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("one relative link") << QStringList{"link", "file"} << true;
    QTest::newRow("a chain into a folder") << QStringList{"link", "second", "sub/file"} << true;
    // The link dangles at first, so the save has to create the file it names and not put one in
    // the link's place.
    QTest::newRow("a link to a file not made yet") << QStringList{"link", "file"} << false;
    QTest::newRow("no link") << QStringList{"file"} << true;
    QTest::newRow("a new file") << QStringList{"file"} << false;
}

void TestSaveTarget::shouldSaveThroughSymbolicLinksAndKeepThem()
{
    QFETCH(QStringList, links);
    QFETCH(bool, fileExists);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString file = dir.filePath(links.last());
    if (fileExists)
        QVERIFY(writeFile(file, kOld));
    // Links each name to the next: link to second, then second to sub/file. A list of one name
    // makes no link.
    for (int i = 0; i + 1 < links.size(); ++i)
        QVERIFY(QFile::link(dir.filePath(links.at(i + 1)), dir.filePath(links.at(i))));

    bool ran = false;
    QString error;
    const QByteArray data(300000, 'x');
    QVERIFY2(saveFileWhole(dir.filePath(links.first()), writerOf(data, &ran), &error),
             qPrintable(error));
    QVERIFY(ran);
    QCOMPARE(contents(file), data);
    QCOMPARE(int(typeOf(file)), int(S_IFREG));
    for (int i = 0; i + 1 < links.size(); ++i) {
        // Each link along the chain must survive with its old target; a save that replaced the
        // first one would leave a regular file there.
        QCOMPARE(int(typeOf(dir.filePath(links.at(i)))), int(S_IFLNK));
        QCOMPARE(QFileInfo(dir.filePath(links.at(i))).symLinkTarget(),
                 dir.filePath(links.at(i + 1)));
    }
}

void TestSaveTarget::shouldGiveTheFailingCallsOwnReason_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("errorCode");
    // Both make the system write less than asked, and then fail the next write.
    QTest::newRow("a full disk") << "tmpfs" << ENOSPC;
    QTest::newRow("the file size limit") << "rlimit" << EFBIG;
}

void TestSaveTarget::shouldGiveTheFailingCallsOwnReason()
{
    QFETCH(QString, limit);
    QFETCH(int, errorCode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 65536 bytes, less than a single piece from writerOf, so the first piece already goes over
    // the limit.
    constexpr rlim_t kLimitBytes = 64 * 1024;
    if (limit == "tmpfs") {
        const QByteArray options = "size=" + QByteArray::number(quint64(kLimitBytes));
        // Mounted over the temporary folder, so everything made in it from here on lands on the
        // small file system. Mounting needs privileges, hence the skip.
        if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                    options.constData())
            != 0)
            QSKIP(qPrintable("a small file system can't be mounted here: "
                             + QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Declared after `dir`, so it runs first and the folder is free of the mount when
    // QTemporaryDir removes it. It also runs when a check returns early.
    const auto unmount = qScopeGuard([&] {
        if (limit == "tmpfs")
            ::umount(QFile::encodeName(dir.path()).constData());
    });
    const QString path = dir.filePath("saved.txt");
    // Written before the size limit is set; its 22 bytes fit on the small file system as well.
    QVERIFY(writeFile(path, kOld));

    // Stays empty in the tmpfs row, so each row meets just one limit.
    std::optional<FileSizeLimit> sizeLimit;
    if (limit == "rlimit")
        QVERIFY(sizeLimit.emplace(kLimitBytes).isValid());

    bool ran = false;
    QString error;
    // Not a multiple of the piece size nor of a page, so one write is cut short.
    const QByteArray data(kLimitBytes * 4 + 12345, 'x');
    QVERIFY(!saveFileWhole(path, writerOf(data, &ran), &error));
    // The reason must be that of the write that failed, ENOSPC or EFBIG, and not of some later
    // call.
    QCOMPARE(error, systemReason(errorCode));
    QCOMPARE(contents(path), kOld);
    // Only saved.txt may remain. Hidden files are counted too, so a leftover temporary file with a
    // leading dot would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

QTEST_GUILESS_MAIN(TestSaveTarget)
#include "tst_savetarget.moc"
