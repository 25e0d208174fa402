#include "IntakeTestKit.h"
#include "intake/ArchiveEntry.h"
#include "intake/ArchiveTools.h"
#include "intake/ExternalTools.h"
#include "net/MyDAO.h"
#include "support/TestPaths.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace intaketest;

namespace {

struct Answer
{
    QString text;
    bool ok = false;
    int count = 0;
    QStringList warnings;
};

// Starts one archive operation and collects its answer and the warnings it announced;
// with `watchForSecond`, waits a little longer so that a wrong second answer would show.
Answer answerOf(const std::function<void(TEXT_OK_CALLBACK)>& start, bool watchForSecond)
{
    Answer a;
    QSignalSpy spy(MyDAO::instance(), &MyDAO::s_archive_warning);
    start([&a](QString text, bool ok) {
        a.text = text;
        a.ok = ok;
        ++a.count;
    });
    if (!QTest::qWaitFor([&a]() { return a.count > 0; }, 120000))
        return a;
    if (watchForSecond)
        QTest::qWait(50);
    for (const auto& args : spy)
        a.warnings.append(args.at(0).toString());
    return a;
}

Answer readArchiveAndWait(const QString& path)
{
    return answerOf([&](TEXT_OK_CALLBACK cb) { MyDAO::instance()->readArchive(path, cb); }, true);
}

Answer repackAndWait(const QString& path)
{
    return answerOf([&](TEXT_OK_CALLBACK cb) { MyDAO::instance()->repackArchive(path, cb); }, false);
}

QStringList tmpSubfolders()
{
    return QDir(MyDAO::tmpDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

const QString kEncrypted = QString::fromUtf8("解析失败，文件%1\r\n无法解压加密文件");
const QString kDamaged = QString::fromUtf8("解析失败，文件%1\r\n无法解压，文档可能损坏");
const QString kNested = QString::fromUtf8("压缩包：%1，\r\n含有其他压缩包，不允许嵌套压缩包\r\n请重新压缩后上传");
const QString kEmpty = QString::fromUtf8("文档%1，\r\n空压缩包不上上传提交");
const QString kTooMany
    = QString::fromUtf8("压缩包内文件数：%1，目录数：%2\r\n单个压缩包最多1000个文件或目录\r\n请重新压缩后上传！");
const QString kExtractFailed = QString::fromUtf8(
    "压缩文件解析失败(err:x001)，可能原因：\r\n文件目录太深或目录名文件名过长，解析失败\r\n试试精简一下\r\n"
    "其他未知错误，请联系客服。");
const QString kRepackFailed = QString::fromUtf8("压缩文件解析失败(err:x002)，\r\b请重新压缩后上传，\r\n");
const QString kHoldsLinks
    = QString::fromUtf8("压缩文件含有链接(快捷方式)，无法上传(err:x003)，\r\n请去掉链接后重新压缩上传");
const QString kWindowsPaths
    = QString::fromUtf8("压缩文件内的文件名含有反斜杠或盘符路径，无法上传，\r\n请重新压缩后上传");
const QString kOverTwoGiB
    = QString::fromUtf8("压缩包：%1，\r\n解压后共3GB，超过2G，不能上传\r\n请分成几个压缩包后再上传");
const QString kStoppedExtracting
    = QString::fromUtf8("压缩文件解压后超过2G或磁盘空间不足，已停止解压，\r\n请重新压缩后上传");

} // namespace

class TestArchiveTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void readArchive_data();
    void readArchive();
    void entryNamesKeepTheirBlanks();
    void namesThatLookLikeSwitches();
    void freeName_data();
    void freeName();
    void zipFolderPacksAndNamesFreely();
    void repack_data();
    void repack();
    void tmpZipIsNotRepackedAgain();
    void unsafeEntriesStayInside();
    void linkEntriesAreRefused_data();
    void linkEntriesAreRefused();
    void missingSevenZip();
    void hangingSevenZipIsKilled();
    void runGoneWithTheProgramStopsTheTool();
    void failedRepackRemovesWorkFolder();
    void sizeBudget_data();
    void sizeBudget();
    void windowsPathsAreRefused_data();
    void windowsPathsAreRefused();

private:
    QTemporaryDir work;
    QString makeArchive(const QString& kind);
};

void TestArchiveTools::initTestCase()
{
    QVERIFY(work.isValid());
    qputenv("VANTREL_APPDIR", testBinDir().toUtf8());
    QVERIFY2(!sevenZipProgram().isEmpty(), "7-Zip is needed");
    MyDAO::instance();
    QDir().mkpath(MyDAO::tmpDir());
}

void TestArchiveTools::cleanup()
{
    qputenv("VANTREL_APPDIR", testBinDir().toUtf8());
    setSevenZipTimeoutMs(10 * 60 * 1000);
}

// Builds an archive of the named kind under the work folder and returns its path.
QString TestArchiveTools::makeArchive(const QString& kind)
{
    const QString dir = work.filePath(kind);
    const QString src = dir + "/src";
    QDir().mkpath(src);
    const QString out = dir + "/" + kind.section(':', 1);
    if (kind.startsWith("readme:")) {
        writeFile(src + "/readme.txt", "read me\n");
        sevenZip({ "a", out, src + "/*" });
    } else if (kind.startsWith("enc7z:")) {
        writeFile(src + "/a.docx", "secret");
        sevenZip({ "a", "-psecret", "-mhe=on", out, src + "/*" });
    } else if (kind.startsWith("enczip:")) {
        writeFile(src + "/a.docx", "secret");
        sevenZip({ "a", "-psecret", out, src + "/*" });
    } else if (kind.startsWith("broken:")) {
        QByteArray junk(4000, 'x');
        writeFile(out, "PK\x03\x04" + junk);
    } else if (kind.startsWith("truncated:")) {
        QByteArray data(200000, 0);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        writeFile(src + "/data.pdf", data);
        sevenZip({ "a", out + ".full.7z", src + "/*" });
        QFile full(out + ".full.7z");
        full.open(QIODevice::ReadOnly);
        writeFile(out, full.read(full.size() / 2));
    } else if (kind.startsWith("nested:")) {
        writeFile(src + "/a.txt", "a");
        writeFile(src + "/docs/inner.rar", rartest::rar4({ rartest::rarFile("x.txt", "x") }));
        writeFile(src + "/zz.txt", "z");
        sevenZip({ "a", out, src + "/*", "-r" });
    } else if (kind.startsWith("empty:")) {
        writeFile(out, storedZip({}));
    } else if (kind.startsWith("limit:")) {
        for (int i = 0; i < 1000; ++i)
            writeFile(QString("%1/d%2/f.txt").arg(src).arg(i), "f");
        sevenZip({ "a", out, src + "/*", "-r" });
    } else if (kind.startsWith("files1001:")) {
        for (int i = 0; i < 1001; ++i)
            writeFile(QString("%1/f%2.txt").arg(src).arg(i), "f");
        sevenZip({ "a", out, src + "/*" });
    } else if (kind.startsWith("dirs1001:")) {
        for (int i = 0; i < 1001; ++i)
            QDir().mkpath(QString("%1/d%2").arg(src).arg(i));
        sevenZip({ "a", out, src + "/*", "-r" });
    } else if (kind.startsWith("plain7z:")) {
        writeFile(src + "/a.txt", "hello");
        writeFile(src + "/sub/my notes.docx", "notes");
        sevenZip({ "a", out, src + "/*", "-r" });
    } else if (kind.startsWith("holds:")) {
        // "holds:<entry name>:<archive name>": a stored zip with a.txt and that entry.
        writeFile(dir + "/" + kind.section(':', 2),
                  storedZip({ { "a.txt", "a" }, { kind.section(':', 1, 1).toUtf8(), "x" } }));
        return dir + "/" + kind.section(':', 2);
    } else if (kind.startsWith("wildcard:")) {
        // The archive's name matches its sibling's too.
        writeFile(dir + "/report*.zip", storedZip({ { "readme.txt", "read me" } }));
        writeFile(dir + "/report-private.zip", storedZip({ { "decoy-private.txt", "private" } }));
        return dir + "/report*.zip";
    } else if (kind.startsWith("rar:")) {
        writeFile(out,
                  rartest::rar4({ rartest::rarDir("docs"), rartest::rarFile("docs/inner.txt", "inner text"),
                                  rartest::rarFile("top.docx", "top") }));
    }
    return out;
}

void TestArchiveTools::readArchive_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("warning"); // %1 = archive path; empty = none
    QTest::newRow("readme only") << "readme:r.zip" << true << "";
    QTest::newRow("encrypted 7z headers") << "enc7z:e.7z" << false << kEncrypted;
    QTest::newRow("encrypted zip entries") << "enczip:e.zip" << false << kEncrypted;
    QTest::newRow("not an archive") << "broken:b.zip" << false << kDamaged;
    QTest::newRow("truncated 7z") << "truncated:t.7z" << false << kDamaged;
    QTest::newRow("nested rar") << "nested:n.zip" << false << kNested;
    QTest::newRow("empty zip") << "empty:empty.zip" << false << kEmpty;
    QTest::newRow("1000 files and 1000 folders") << "limit:l.zip" << true << "";
    QTest::newRow("1001 files") << "files1001:f.zip" << false << kTooMany.arg(1001).arg(0);
    QTest::newRow("1001 folders") << "dirs1001:d.7z" << false << kTooMany.arg(0).arg(1001);
    QTest::newRow("rar with a folder") << "rar:pack.rar" << true << "";
    QTest::newRow("nested, trailing dot") << "holds:docs/inner.rar.:d.zip" << false << kNested;
    QTest::newRow("nested, trailing blank") << "holds:inner.zip :b.zip" << false << kNested;
    QTest::newRow("nested tgz") << "holds:data.tgz:t.zip" << false << kNested;
    QTest::newRow("nested tar.xz") << "holds:backup.tar.xz:x.zip" << false << kNested;
    QTest::newRow("wildcard archive name") << "wildcard:" << true << "";
}

void TestArchiveTools::readArchive()
{
    QFETCH(QString, kind);
    QFETCH(bool, ok);
    QFETCH(QString, warning);
    const QString path = makeArchive(kind);
    QVERIFY(QFileInfo::exists(path));
    const Answer a = readArchiveAndWait(path);
    QCOMPARE(a.count, 1);
    QCOMPARE(a.ok, ok);
    if (warning.isEmpty())
        QCOMPARE(a.warnings, QStringList());
    else
        QCOMPARE(a.warnings, QStringList { warning.contains("%1") ? warning.arg(path) : warning });

    if (kind.startsWith("readme:")) {
        QVERIFY(!a.text.contains('\n'));
        QVERIFY(a.text.endsWith("  readme.txt"));
        const auto entries = parseArchiveEntries(a.text);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, QString("readme.txt"));
        QCOMPARE(entries.first().size, qint64(8));
        QVERIFY(!entries.first().isDir());
    } else if (kind.startsWith("nested:")) {
        // The walk stops at the inner archive: the later zz.txt is not in the text.
        QVERIFY(a.text.endsWith("docs/inner.rar"));
        QVERIFY(!a.text.contains("zz.txt"));
    } else if (kind.startsWith("limit:")) {
        QCOMPARE(a.text.count("\r\n") + 1, 2000);
        QCOMPARE(parseArchiveEntries(a.text).size(), 1001);
    } else if (kind.startsWith("empty:")) {
        QCOMPARE(a.text, QString());
    } else if (kind.startsWith("wildcard:")) {
        QCOMPARE(parseArchiveEntries(a.text).size(), 1);
        QVERIFY(!a.text.contains("decoy"));
    } else if (kind.startsWith("rar:")) {
        QCOMPARE(parseArchiveEntries(a.text).size(), 3);
        QVERIFY(a.text.endsWith("  top.docx"));
    }
}

void TestArchiveTools::entryNamesKeepTheirBlanks()
{
    // Solid 7z archives leave the compressed column blank after the first file.
    const QString path = makeArchive("plain7z:p.7z");
    const Answer a = readArchiveAndWait(path);
    QVERIFY(a.ok);
    QMap<QString, ArchiveEntry> byName;
    for (const auto& e : parseArchiveEntries(a.text))
        byName.insert(e.name, e);
    QCOMPARE(byName.keys(), QStringList({ "a.txt", "sub", "sub/my notes.docx" }));
    QVERIFY(byName.value("sub").isDir());
    const ArchiveEntry notes = byName.value("sub/my notes.docx");
    QCOMPARE(notes.size, qint64(5));
    QCOMPARE(notes.attr, QString("....A"));
    QVERIFY(!notes.isDir());
    QCOMPARE(notes.date.size(), 10);
    QCOMPARE(notes.time.size(), 8);
}

void TestArchiveTools::namesThatLookLikeSwitches()
{
    // Relative names starting with "@" or "-" would read as a list file or a switch.
    const QString readme = makeArchive("readme:s.zip");
    const QString old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFileInfo(readme).absolutePath()));
    QVERIFY(QFile::copy(readme, "@s.zip"));
    QVERIFY(QFile::copy(readme, "-s.zip"));
    const Answer at = readArchiveAndWait("@s.zip");
    const Answer dash = readArchiveAndWait("-s.zip");
    const Answer repacked = repackAndWait("-s.zip");
    QDir::setCurrent(old);
    QVERIFY(at.ok);
    QVERIFY(at.text.endsWith("readme.txt"));
    QVERIFY(dash.ok);
    QVERIFY(repacked.ok);
    QVERIFY(archiveNames(repacked.text).contains("readme.txt"));
}

void TestArchiveTools::freeName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::newRow("nothing there") << QStringList() << "Notes"
                                   << "Notes.zip";
    QTest::newRow("plain taken") << QStringList { "Notes.zip" } << "Notes"
                                 << "Notes(1).zip";
    QTest::newRow("largest number wins") << QStringList { "Notes.zip", "Notes(7).zip", "Notes(2).zip" } << "Notes"
                                         << "Notes(8).zip";
    QTest::newRow("only a numbered one") << QStringList { "Notes(3).zip" } << "Notes"
                                         << "Notes(4).zip";
    QTest::newRow("base compared literally") << QStringList { "aab.zip", "ab.zip" } << "a+b"
                                             << "a+b.zip";
    QTest::newRow("plus sign found") << QStringList { "a+b.zip" } << "a+b"
                                     << "a+b(1).zip";
    QTest::newRow("brackets found") << QStringList { "[x](2).zip" } << "[x]"
                                    << "[x](3).zip";
    QTest::newRow("folder named like a zip") << QStringList { "x.zip" } << "x.zip"
                                             << "x.zip.zip";
    QTest::newRow("not a number") << QStringList { "Notes(x).zip", "Notes (1).zip", "Notes(1)(2).zip" } << "Notes"
                                  << "Notes.zip";
    QTest::newRow("int limit") << QStringList { "Notes.zip", "Notes(2147483647).zip" } << "Notes"
                               << "Notes(2147483648).zip";
    QTest::newRow("digits past any number")
        << QStringList { "Notes(99999999999999999999).zip", "Notes(1).zip" } << "Notes"
        << "Notes(2).zip";
}

void TestArchiveTools::freeName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, base);
    QFETCH(QString, name);
    QTemporaryDir dir;
    for (const QString& e : existing)
        QVERIFY(writeFile(dir.filePath(e), "x"));
    QCOMPARE(freeZipName(dir.path(), base), name);
}

void TestArchiveTools::zipFolderPacksAndNamesFreely()
{
    const QString folder = work.filePath("drop/Notes");
    QVERIFY(writeFile(folder + "/a.docx", "a"));
    QVERIFY(writeFile(folder + "/sub/b.pdf", "b"));
    QVERIFY(writeFile(folder + "/not-listed.pdf", "n"));
    QVERIFY(writeFile(work.filePath("outside/secret.txt"), "secret"));
    const QStringList files { folder + "/a.docx", folder + "/sub/b.pdf" };

    QString first;
    QVERIFY(zipFolder(folder, files, MyDAO::tmpDir(), first));
    QCOMPARE(first, MyDAO::tmpDir() + "Notes.zip");
    // Exactly the listed files, with their paths below the folder.
    QStringList names = archiveNames(first);
    names.sort();
    QCOMPARE(names, (QStringList { "a.docx", "sub/b.pdf" }));

    QString second;
    QVERIFY(zipFolder(folder + "/", files, MyDAO::tmpDir(), second)); // a trailing slash names the same folder
    QCOMPARE(second, MyDAO::tmpDir() + "Notes(1).zip");

    QString none;
    QVERIFY(!zipFolder("/", files, MyDAO::tmpDir(), none));
    QVERIFY(!zipFolder(QString(), files, MyDAO::tmpDir(), none));
    // A path outside the folder is never packed.
    QVERIFY(!zipFolder(folder, { work.filePath("outside/secret.txt") }, MyDAO::tmpDir(), none));
}

void TestArchiveTools::repack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected"); // names that must be in the new zip
    QTest::newRow("zip") << "readme:r.zip" << QStringList { "readme.txt" };
    QTest::newRow("7z") << "plain7z:p.7z" << QStringList { "a.txt", "sub/my notes.docx" };
    // The RAR program extracts into a folder named after the archive.
    QTest::newRow("rar") << "rar:pack.rar" << QStringList { "pack/docs/inner.txt", "pack/top.docx" };
    QTest::newRow("wildcard archive name") << "wildcard:" << QStringList { "readme.txt" };
}

void TestArchiveTools::repack()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    const QString path = makeArchive(kind);
    const Answer a = repackAndWait(path);
    QCOMPARE(a.warnings, QStringList());
    QVERIFY2(a.ok, qPrintable(a.text));
    QVERIFY(a.text.startsWith(MyDAO::tmpDir()));
    QVERIFY(a.text.endsWith(".zip"));
    QVERIFY(QRegularExpression("/\\d{6,8}_\\d{1,2}_\\d+\\.zip$").match(a.text).hasMatch());
    const QStringList names = archiveNames(a.text);
    for (const QString& n : expected)
        QVERIFY2(names.contains(n), qPrintable(names.join(", ")));
    QVERIFY2(!names.join(' ').contains("decoy"), qPrintable(names.join(", ")));
    QCOMPARE(tmpSubfolders(), QStringList()); // the extraction folder is gone
}

void TestArchiveTools::tmpZipIsNotRepackedAgain()
{
    const QString inTmp = MyDAO::tmpDir() + "ready.zip";
    QVERIFY(writeFile(inTmp, storedZip({ { "a.txt", "a" } })));
    int answers = 0;
    QString got;
    MyDAO::instance()->repackArchive(inTmp, [&](QString text, bool ok) {
        got = ok ? text : QString();
        ++answers;
    });
    QCOMPARE(answers, 1); // answered before returning: nothing was run
    QCOMPARE(got, inTmp);

    // The same kind of zip outside the tmp directory is repacked.
    const QString outside = work.filePath("ready.zip");
    QVERIFY(writeFile(outside, storedZip({ { "a.txt", "a" } })));
    const Answer a = repackAndWait(outside);
    QVERIFY(a.ok);
    QVERIFY(a.text != outside);
}

void TestArchiveTools::unsafeEntriesStayInside()
{
    const QString path = work.filePath("slip.zip");
    QVERIFY(
        writeFile(path, storedZip({ { "../../evil1.txt", "x" }, { "/tmp/evil2.txt", "x" }, { "ok.txt", "fine" } })));
    const Answer a = repackAndWait(path);
    const QString home = QDir::homePath();
    QDirIterator it(home, { "evil*.txt" }, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
    QVERIFY(!QFileInfo::exists("/tmp/evil2.txt"));
    QCOMPARE(tmpSubfolders(), QStringList());
    if (a.ok)
        QVERIFY(archiveNames(a.text).contains("ok.txt"));
}

void TestArchiveTools::linkEntriesAreRefused_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("onPath"); // 7-Zip from PATH instead of <appdir>/7zip/7z
    QTest::newRow("tar, 7-Zip beside the program") << "tar" << false;
    QTest::newRow("zip, 7-Zip beside the program") << "zip" << false;
    QTest::newRow("tar, 7-Zip from PATH") << "tar" << true;
    QTest::newRow("zip, 7-Zip from PATH") << "zip" << true;
}

void TestArchiveTools::linkEntriesAreRefused()
{
    QFETCH(QString, type);
    QFETCH(bool, onPath);
    // A link to a private file outside the archive and one to a folder inside it.
    const QString outside = work.filePath("home/.ssh/id_key");
    QVERIFY(writeFile(outside, "-----BEGIN PRIVATE KEY-----"));
    const QString src = work.filePath("hostile-" + type + QString::number(onPath) + "/src");
    QVERIFY(writeFile(src + "/sub/a.txt", "a"));
    QVERIFY(QFile::link(outside, src + "/key"));
    QVERIFY(QFile::link("sub", src + "/docs"));
    const QString archive = QFileInfo(src).absolutePath() + "/hostile." + type;
    QVERIFY(!sevenZip({ "a", "-snl", "-t" + type, archive, "key", "docs", "sub" }, src).isEmpty());
    QVERIFY(sevenZip({ "l", "-slt", archive }).contains(type == "tar" ? "Symbolic Link = " + outside : "lrwx"));

    QTemporaryDir empty;
    if (onPath)
        qputenv("VANTREL_APPDIR", empty.path().toUtf8());
    QVERIFY(onPath ? QFileInfo(sevenZipProgram()).fileName() == "7zz" : sevenZipProgram().endsWith("/7zip/7z"));

    const QStringList before = QDir(MyDAO::tmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Answer a = repackAndWait(archive);
    QVERIFY(!a.ok);
    QCOMPARE(a.warnings, QStringList { kHoldsLinks });
    // No zip that could carry the private file's bytes, no work folder left.
    QCOMPARE(QDir(MyDAO::tmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestArchiveTools::missingSevenZip()
{
    const QString archive = makeArchive("readme:m.zip");
    QVERIFY(QFileInfo::exists(archive));
    QTemporaryDir appdir;
    qputenv("VANTREL_APPDIR", appdir.path().toUtf8());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", appdir.path().toUtf8());
    QCOMPARE(sevenZipProgram(), QString());

    const Answer r = readArchiveAndWait(archive);
    QCOMPARE(r.count, 1);
    QVERIFY(!r.ok);
    const Answer p = repackAndWait(archive);
    QCOMPARE(p.count, 1);
    QVERIFY(!p.ok);
    QCOMPARE(p.text, QString::fromUtf8("解压失败"));
    QCOMPARE(p.warnings, QStringList { kExtractFailed });
    QString zip;
    QVERIFY(!zipFolder(work.filePath("readme:m.zip/src"), {}, MyDAO::tmpDir(), zip));
    qputenv("PATH", path);
}

void TestArchiveTools::hangingSevenZipIsKilled()
{
    QTemporaryDir appdir;
    QVERIFY(writeScript(appdir.path(), "7zip/7z", "echo working; exec sleep 300"));
    qputenv("VANTREL_APPDIR", appdir.path().toUtf8());
    QCOMPARE(sevenZipProgram(), appdir.path() + "/7zip/7z");
    setSevenZipTimeoutMs(1000);

    const QString archive = work.filePath("hang.zip");
    QVERIFY(writeFile(archive, storedZip({ { "a.txt", "a" } })));
    const Answer r = readArchiveAndWait(archive);
    QCOMPARE(r.count, 1);
    QVERIFY(!r.ok);
    QCOMPARE(r.warnings, QStringList { kDamaged.arg(archive) });

    const Answer p = repackAndWait(archive);
    QCOMPARE(p.count, 1);
    QCOMPARE(p.text, QString::fromUtf8("解压失败"));
    QCOMPARE(tmpSubfolders(), QStringList());

    QString zip;
    QVERIFY(writeFile(work.filePath("hangdir/a.pdf"), "a"));
    QVERIFY(!zipFolder(work.filePath("hangdir"), { work.filePath("hangdir/a.pdf") }, MyDAO::tmpDir(), zip));
}

void TestArchiveTools::runGoneWithTheProgramStopsTheTool()
{
    // A run of the main thread belongs to the application object; when the program ends
    // before the tool does, the tool is stopped and nobody is answered.
    const QString marker = work.filePath("tool-went-on");
    bool answered = false;
    ToolRun* run = ToolRun::start("/bin/sh", { "-c", "sleep 1; touch '" + marker + "'" }, 0,
                                  [&answered](const QByteArray&, bool) { answered = true; });
    QCOMPARE(run->parent(), QCoreApplication::instance());
    delete run;
    QTest::qWait(1500);
    QVERIFY(!answered);
    QVERIFY(!QFile::exists(marker));
}

void TestArchiveTools::failedRepackRemovesWorkFolder()
{
    // Extraction reports success and leaves a file; packing fails.
    QTemporaryDir appdir;
    QVERIFY(writeScript(appdir.path(), "7zip/7z",
                        "case \"$1\" in\n"
                        "x) dir=${2#-o}; echo data > \"$dir/file.txt\"; echo 'Everything is Ok' ;;\n"
                        "*) echo 'ERROR: disk full'; exit 2 ;;\n"
                        "esac"));
    qputenv("VANTREL_APPDIR", appdir.path().toUtf8());
    const QString archive = work.filePath("pack-fails.zip");
    QVERIFY(writeFile(archive, storedZip({ { "a.txt", "a" } })));
    const Answer p = repackAndWait(archive);
    QVERIFY(!p.ok);
    QCOMPARE(p.text, QString::fromUtf8("zip压缩失败"));
    QCOMPARE(p.warnings, QStringList { kRepackFailed });
    QCOMPARE(tmpSubfolders(), QStringList());
}

void TestArchiveTools::sizeBudget_data()
{
    // A 7-Zip whose test passes and whose listing and extraction are given per row.
    QTest::addColumn<QByteArray>("tool");
    QTest::addColumn<bool>("repack"); // else: check
    QTest::addColumn<QString>("warning");
    const QByteArray testPasses = "t) echo 'Everything is Ok'; echo 'Files: 1' ;;\n";
    const QByteArray sep = QByteArray(kListingSeparator);
    QTest::newRow("listing declares 3 GiB") << testPasses + "l) echo '" + sep
            + "'; echo '2024-01-01 10:00:00 ....A   3221225472         1000  big.pdf'; echo '" + sep
            + "' ;;\n" << false << kOverTwoGiB;
    // The listing can lie: the extraction is watched as well (a sparse file costs no disk).
    QTest::newRow("extraction writes 3 GiB")
        << QByteArray("x) dir=${2#-o}; truncate -s 3G \"$dir/big.pdf\"; exec sleep 60 ;;\n") << true
        << kStoppedExtracting;
}

void TestArchiveTools::sizeBudget()
{
    QFETCH(QByteArray, tool);
    QFETCH(bool, repack);
    QFETCH(QString, warning);
    QTemporaryDir appdir;
    QVERIFY(writeScript(appdir.path(), "7zip/7z",
                        "case \"$1\" in\n" + tool + "*) echo 'ERROR: unexpected'; exit 2 ;;\nesac"));
    qputenv("VANTREL_APPDIR", appdir.path().toUtf8());
    const QString archive = work.filePath("budget.zip");
    QVERIFY(writeFile(archive, storedZip({ { "big.pdf", "x" } })));
    const QStringList before = QDir(MyDAO::tmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Answer a = repack ? repackAndWait(archive) : readArchiveAndWait(archive);
    QVERIFY(!a.ok);
    QCOMPARE(a.warnings, QStringList { warning.contains("%1") ? warning.arg(archive) : warning });
    // Nothing of it stays in tmp.
    QCOMPARE(QDir(MyDAO::tmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void TestArchiveTools::windowsPathsAreRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("parent folders") << QByteArray("..\\..\\evil.txt");
    QTest::newRow("drive") << QByteArray("C:\\evil.txt");
    QTest::newRow("share") << QByteArray("\\\\server\\share\\evil.txt");
    QTest::newRow("drive, forward slash") << QByteArray("C:/evil.txt");
    QTest::newRow("deeper") << QByteArray("docs/..\\evil.txt");
}

void TestArchiveTools::windowsPathsAreRefused()
{
    QFETCH(QByteArray, name);
    const QString archive = work.filePath("winpath.zip");
    QVERIFY(writeFile(archive, storedZip({ { "ok.txt", "fine" }, { name, "x" } })));
    const QStringList before = QDir(MyDAO::tmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const Answer a = repackAndWait(archive);
    QVERIFY(!a.ok);
    QCOMPARE(a.warnings, QStringList { kWindowsPaths });
    QCOMPARE(QDir(MyDAO::tmpDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

QTEST_GUILESS_MAIN(TestArchiveTools)
#include "TestArchiveTools.moc"
