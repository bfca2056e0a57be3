/*
 * Checks the words a failed file operation gives the user, from the lookup of one error code up to
 * a log or a save that can't open its target. The table tests pass codes to systemReason,
 * fileReason and errnoReason and compare the texts; codes outside the table must keep the system's
 * wording. The last test makes a target on disk that can't be written, then tries RunningLog and
 * saveFileWhole on the same path and expects the same reason from both, except for a pipe. Rows
 * whose obstacle can't be set up on the machine are skipped.
 */
#include "core/files/runninglog.h"
#include "core/files/savetarget.h"
#include "core/files/systemreason.h"
#include "core/texts.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ostrel;

// Failure reasons in the program's own words: the table, and what a user meets when a file
// can't be opened for a log or a save.
class TestSystemReason : public QObject
{
    Q_OBJECT
private slots:
    void shouldWordTheErrorsAUserMeets_data();
    void shouldWordTheErrorsAUserMeets();
    void shouldKeepTheSystemsWordsForTheRest();
    void shouldWordTheSpillFilesErrnoOnEveryPlatform_data();
    void shouldWordTheSpillFilesErrnoOnEveryPlatform();
    void shouldSayInChineseWhyATargetCantBeWritten_data();
    void shouldSayInChineseWhyATargetCantBeWritten();
};

namespace {

// Two Latin letters in a row count as a word, so a lone letter passes. It catches a reason left in
// the system's English.
bool hasLatinWord(const QString &text)
{
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")));
}

} // namespace

// The codes are those systemReason takes on the platform: errno values on Unix, the system's own
// error numbers elsewhere, which is why the second half uses plain numbers.
void TestSystemReason::shouldWordTheErrorsAUserMeets_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_UNIX
    QTest::newRow("EACCES") << EACCES << texts::kReasonNoPermission;
    QTest::newRow("EPERM") << EPERM << texts::kReasonNotAllowed;
    QTest::newRow("EROFS") << EROFS << texts::kReasonReadOnly;
    QTest::newRow("ENOSPC") << ENOSPC << texts::kReasonDiskFull;
    QTest::newRow("EDQUOT") << EDQUOT << texts::kReasonQuota;
    QTest::newRow("ENOENT") << ENOENT << texts::kReasonNotFound;
    QTest::newRow("ENOTDIR") << ENOTDIR << texts::kReasonNotAFolder;
    QTest::newRow("EISDIR") << EISDIR << texts::kReasonIsAFolder;
    QTest::newRow("ENXIO") << ENXIO << texts::kReasonNoReader;
    QTest::newRow("EPIPE") << EPIPE << texts::kReasonReaderGone;
    QTest::newRow("EIO") << EIO << texts::kReasonIoError;
    QTest::newRow("EFBIG") << EFBIG << texts::kReasonTooLarge;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << texts::kReasonNameTooLong;
    QTest::newRow("EBUSY") << EBUSY << texts::kReasonBusy;
    QTest::newRow("ETXTBSY") << ETXTBSY << texts::kReasonInUse;
    QTest::newRow("ELOOP") << ELOOP << texts::kReasonLinkLoop;
    QTest::newRow("EMFILE") << EMFILE << texts::kReasonTooManyOpen;
#else
    QTest::newRow("access denied") << 5 << texts::kReasonNoPermission;
    QTest::newRow("disk full") << 112 << texts::kReasonDiskFull;
    QTest::newRow("sharing violation") << 32 << texts::kReasonInUse;
    // Codes 3 and 2 share one text, so a missing folder and a missing file read the same.
    QTest::newRow("path not found") << 3 << texts::kReasonNotFound;
    QTest::newRow("file not found") << 2 << texts::kReasonNotFound;
    QTest::newRow("write protected") << 19 << texts::kReasonReadOnly;
    QTest::newRow("pipe closed") << 109 << texts::kReasonReaderGone;
    QTest::newRow("network name gone") << 64 << texts::kReasonConnectionLost;
#endif
}

void TestSystemReason::shouldWordTheErrorsAUserMeets()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QCOMPARE(systemReason(code), reason);
    // A QFile's reason is the system's words for the same error.
    QCOMPARE(fileReason(qt_error_string(code)), reason);
    // By now reason equals both results, so this tests the wording of the table's texts.
    QVERIFY2(!hasLatinWord(reason), qPrintable(reason));
}

void TestSystemReason::shouldKeepTheSystemsWordsForTheRest()
{
#ifdef Q_OS_UNIX
    // EDOM has no row in the table above, so the lookup has to fall back to qt_error_string.
    QCOMPARE(systemReason(EDOM), qt_error_string(EDOM));
#endif
    QCOMPARE(fileReason(u"Unknown error"_qs), u"Unknown error"_qs);
}

// The spill file reports errno values on Windows too, where the system's own codes differ.
void TestSystemReason::shouldWordTheSpillFilesErrnoOnEveryPlatform_data()
{
    // The expected words are written out here instead of taken from texts, so a change of wording
    // fails this test though it passes the table above.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("EIO") << EIO << u"读写设备时出错"_qs;
    QTest::newRow("ENOSPC") << ENOSPC << u"磁盘已满"_qs;
    QTest::newRow("EACCES") << EACCES << u"没有权限"_qs;
}

void TestSystemReason::shouldWordTheSpillFilesErrnoOnEveryPlatform()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    // The number alone doesn't tell the error: errno 5 is EIO, while 5 in the non-Unix table above
    // is access denied. An errno passed to systemReason there would get the wrong words.
    QCOMPARE(errnoReason(error), reason);
}

void TestSystemReason::shouldSayInChineseWhyATargetCantBeWritten_data()
{
    // The target is both a file name under the temporary folder and the key by which the test
    // picks its setup, so a change here needs the same change there. "missing/log.txt" needs no
    // setup: nothing makes the folder "missing".
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a read-only file system") << "read-only mount" << texts::kReasonReadOnly;
    QTest::newRow("a missing folder") << "missing/log.txt" << texts::kReasonNotFound;
    // Unix only: under Wine run by root, Windows' read-only flag holds nobody back.
#ifdef Q_OS_UNIX
    QTest::newRow("a read-only file") << "read-only file" << texts::kReasonNoPermission;
    QTest::newRow("a pipe nobody reads") << "fifo" << texts::kReasonNoReader;
#endif
}

void TestSystemReason::shouldSayInChineseWhyATargetCantBeWritten()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(target);
    bool mounted = false;
    // Declared after dir, so it runs before dir's destructor and the folder is no longer a mount
    // point when it is removed. It reads mounted by reference at exit, which also covers the early
    // returns of QSKIP and a failed check.
    const auto unmount = qScopeGuard([&] {
#ifdef Q_OS_LINUX
        if (mounted)
            ::umount(QFile::encodeName(dir.path()).constData());
#endif
    });
    if (target == "read-only mount") {
#ifdef Q_OS_LINUX
        // The empty read-only tmpfs covers the temporary folder itself, so creating a file in it
        // fails with EROFS. Mounting needs privileges, hence the skip below.
        mounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", MS_RDONLY,
                          "size=64k")
                  == 0;
#endif
        if (!mounted)
            QSKIP("a read-only file system can't be mounted here");
        path = dir.filePath("log.txt");
    }
#ifdef Q_OS_UNIX
    if (target == "fifo") {
        // Nothing opens the fifo for reading, so the log must report that at once instead of
        // waiting for a reader.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    // Permission bits don't hold root back: the log would start and the row would fail.
    if (target == "read-only file" && ::geteuid() == 0)
        QSKIP("root writes to a read-only file");
#endif
    // The file has to exist before it loses its write permission, so it is created empty first.
    if (target == "read-only file") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    RunningLog log;
    // The failed start must leave the target as it was, since the save below meets the same path.
    QVERIFY(!log.start(path));
    QCOMPARE(log.errorString(), reason);
    QString error;
    // The writer itself would succeed, as "data" is 4 bytes, so a failure can only come from the
    // target.
    const bool saved = saveFileWhole(
        path, [](QIODevice &out, QString *) { return out.write("data") == 4; }, &error);
    QVERIFY(!saved);
    // A save refuses a pipe before it opens anything.
    QCOMPARE(error, target == "fifo" ? texts::kNotRegularFileReason : reason);
}

QTEST_GUILESS_MAIN(TestSystemReason)
#include "tst_systemreason.moc"
