/*
 * Checks composeSessionDescription, which turns per-row track names and base file names, plus a
 * length in samples, into a fixed JSON text. Whole texts are compared byte for byte, using plans
 * from buildSessionPlan, so key order, indentation and number format all matter. Further rows look
 * for fragments of the output to probe how the length is printed, the cap on described rows and
 * the escaping of names.
 */
#include "SessionDescription.h"
#include "SessionPlan.h"

#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

using Rows = QVector<QStringList>;

class SessionDescriptionTest : public QObject
{
    Q_OBJECT

private slots:
    void wholeText_data();
    void wholeText();
    void numbers_data();
    void numbers();
    void rowCount_data();
    void rowCount();
    void strings_data();
    void strings();
};

namespace {

// One identifier per described row, in order: twenty "i." entries followed by two "l." entries.
// rowCount expects the first min(names, files, 22) of them.
const QStringList mappingIdentifiers = {
    "i.0",  "i.1",  "i.2",  "i.3",  "i.4",  "i.5",  "i.6",  "i.7",  "i.8",  "i.9",  "i.10",
    "i.11", "i.12", "i.13", "i.14", "i.15", "i.16", "i.17", "i.18", "i.19", "l.0",  "l.1",
};

// Builds prefix0 up to prefix(count-1), so numbered("Track ", 2) gives "Track 0" and "Track 1". A
// count of zero gives an empty list.
QStringList numbered(const QString &prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(prefix + QString::number(i));
    return list;
}

// A missing key or a value that is not an array gives an empty list, because toArray() on a
// non-array returns an empty array.
QStringList stringsOf(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &v : array.toArray())
        list.append(v.toString());
    return list;
}

} // namespace

void SessionDescriptionTest::wholeText_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<qint64>("maxLen");
    QTest::addColumn<QByteArray>("text");

    // Even with no rows, every key is written in alphabetical order with four-space indents. Empty
    // arrays keep their brackets on separate lines, and a length of 0 prints as a bare 0.
    QTest::newRow("empty track list") << Rows() << qint64(0)
                                      << QByteArray("{\n"
                                                    "    \"complete\": true,\n"
                                                    "    \"ext\": \".flac\",\n"
                                                    "    \"files\": [\n"
                                                    "    ],\n"
                                                    "    \"lengthSamples\": 0,\n"
                                                    "    \"lengthSeconds\": 0,\n"
                                                    "    \"mapping\": [\n"
                                                    "    ],\n"
                                                    "    \"names\": [\n"
                                                    "    ],\n"
                                                    "    \"sampleRate\": 48000\n"
                                                    "}\n");

    // A row is track name, source path and channel text. The two piano rows read channels 0 and 1
    // of one stereo file.
    const QStringList pianoL = {"Piano L", "/audio/piano.wav", "0"};
    const QStringList pianoR = {"Piano R", "/audio/piano.wav", "1"};
    const QStringList kick = {"Kick", "/audio/kick.wav", "0"};
    // At the 48000 rate, 120000 samples give lengthSeconds 2.5. The names are already unique after
    // sanitizing, so files equal names.
    QTest::newRow("stereo and mono") << Rows({pianoL, pianoR, kick}) << qint64(120000)
                                     << QByteArray("{\n"
                                                   "    \"complete\": true,\n"
                                                   "    \"ext\": \".flac\",\n"
                                                   "    \"files\": [\n"
                                                   "        \"Piano L\",\n"
                                                   "        \"Piano R\",\n"
                                                   "        \"Kick\"\n"
                                                   "    ],\n"
                                                   "    \"lengthSamples\": 120000,\n"
                                                   "    \"lengthSeconds\": 2.5,\n"
                                                   "    \"mapping\": [\n"
                                                   "        \"i.0\",\n"
                                                   "        \"i.1\",\n"
                                                   "        \"i.2\"\n"
                                                   "    ],\n"
                                                   "    \"names\": [\n"
                                                   "        \"Piano L\",\n"
                                                   "        \"Piano R\",\n"
                                                   "        \"Kick\"\n"
                                                   "    ],\n"
                                                   "    \"sampleRate\": 48000\n"
                                                   "}\n");

    // Shared file, renamed twin from another source and an all-space name, in one session.
    QTest::newRow("shared, renamed and blank rows")
        << Rows({kick, kick, {"Kick", "/audio/kick2.wav", "0"}, {"  ", "/audio/room.wav", "0"}})
        << qint64(96000)
        << QByteArray("{\n"
                      "    \"complete\": true,\n"
                      "    \"ext\": \".flac\",\n"
                      "    \"files\": [\n"
                      "        \"Kick\",\n"
                      "        \"Kick\",\n"
                      "        \"Kick_\",\n"
                      "        \"\"\n"
                      "    ],\n"
                      "    \"lengthSamples\": 96000,\n"
                      "    \"lengthSeconds\": 2,\n"
                      "    \"mapping\": [\n"
                      "        \"i.0\",\n"
                      "        \"i.1\",\n"
                      "        \"i.2\",\n"
                      "        \"i.3\"\n"
                      "    ],\n"
                      "    \"names\": [\n"
                      "        \"Kick\",\n"
                      "        \"Kick\",\n"
                      "        \"Kick\",\n"
                      "        \"  \"\n"
                      "    ],\n"
                      "    \"sampleRate\": 48000\n"
                      "}\n");
}

void SessionDescriptionTest::wholeText()
{
    QFETCH(Rows, rows);
    QFETCH(qint64, maxLen);
    QFETCH(QByteArray, text);

    // The description is fed from a real plan, so its names and files come from the same step that
    // SessionPlanTest checks.
    const SessionPlan plan = buildSessionPlan(rows);
    QCOMPARE(composeSessionDescription(plan.trackNames, plan.trackFiles, maxLen), text);
}

void SessionDescriptionTest::numbers_data()
{
    QTest::addColumn<qint64>("maxLen");
    QTest::addColumn<QByteArray>("lengthSeconds");

    // lengthSeconds is maxLen / 48000. The rows show exponent form below 1e-4 and positional form
    // from 1e-4 up: here 1 / 48000 = 2.0833…e-05.
    QTest::newRow("one sample") << qint64(1) << QByteArray("2.0833333333333333e-05");
    // 3 / 48000 is exactly 6.25e-05, so no trailing digits appear.
    QTest::newRow("three samples") << qint64(3) << QByteArray("6.25e-05");
    QTest::newRow("four samples") << qint64(4) << QByteArray("8.333333333333333e-05");
    // 5 / 48000 ≈ 1.04e-4 is just over 1e-4, so it prints positionally, while 4 samples (8.3e-05)
    // stay in exponent form.
    QTest::newRow("five samples, positional") << qint64(5) << QByteArray("0.00010416666666666667");
    QTest::newRow("tenth of a second") << qint64(4800) << QByteArray("0.1");
    // Whole seconds print without a decimal point: 96000 / 48000 = 2.
    QTest::newRow("two seconds, no decimal point") << qint64(96000) << QByteArray("2");
    QTest::newRow("ten hours") << qint64(48000) * 36000 << QByteArray("36000");
    // 2^53 + 1 has no exact double. The expected text equals 2^53 / 48000 = 187649984473.770666…,
    // while lengthSamples is still compared with every digit.
    QTest::newRow("beyond 2^53 samples") << (qint64(1) << 53) + 1
                                         << QByteArray("187649984473.77066");
    // The largest qint64 divided by 48000 is about 1.92e14, which still prints positionally with
    // no exponent.
    QTest::newRow("largest length")
        << std::numeric_limits<qint64>::max() << QByteArray("192153584101141.16");
}

void SessionDescriptionTest::numbers()
{
    QFETCH(qint64, maxLen);
    QFETCH(QByteArray, lengthSeconds);

    // One row is enough here. The searched fragment includes the newline before the number and the
    // comma and newline after it, so the whole number text is pinned, not just a prefix.
    const QByteArray text = composeSessionDescription({"Kick"}, {"Kick"}, maxLen);
    const QByteArray expected = "\n    \"lengthSamples\": " + QByteArray::number(maxLen)
                                + ",\n    \"lengthSeconds\": " + lengthSeconds + ",\n";
    QVERIFY2(text.contains(expected), text.constData());
}

void SessionDescriptionTest::rowCount_data()
{
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("described");

    // 22 rows is the most described, so a 23rd is dropped. With lists of unequal length, only as
    // many rows as the shorter list holds are described: 3 names and 2 files give 2.
    QTest::newRow("full track list") << 22 << 22 << 22;
    QTest::newRow("a 23rd row stays out") << 23 << 23 << 22;
    QTest::newRow("fewer files than names") << 3 << 2 << 2;
    QTest::newRow("fewer names than files") << 1 << 4 << 1;
}

void SessionDescriptionTest::rowCount()
{
    QFETCH(int, names);
    QFETCH(int, files);
    QFETCH(int, described);

    // maxLen 0 keeps the length fields fixed. The text is parsed back with QJsonDocument, so these
    // checks also need it to be valid JSON.
    const QByteArray text =
        composeSessionDescription(numbered("Track ", names), numbered("File ", files), 0);
    const QJsonObject description = QJsonDocument::fromJson(text).object();
    QCOMPARE(stringsOf(description.value("names")), numbered("Track ", described));
    QCOMPARE(stringsOf(description.value("files")), numbered("File ", described));
    QCOMPARE(stringsOf(description.value("mapping")), mappingIdentifiers.mid(0, described));
    if (described == 22)
        QVERIFY(text.contains("        \"i.19\",\n        \"l.0\",\n        \"l.1\"\n    ],\n"));
}

void SessionDescriptionTest::strings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("json");

    // Quote and backslash get a backslash before them. The raw literal keeps the expected escapes
    // as written.
    QTest::newRow("quotes and backslashes")
        << "Say \"hi\" \\ bye" << QByteArray(R"("Say \"hi\" \\ bye")");
    QTest::newRow("short escapes") << "\b\f\n\r\t" << QByteArray(R"("\b\f\n\r\t")");
    QTest::newRow("other controls as \\u00XX")
        << QStringLiteral("\x00\x01\x0b\x1a\x1f") << QByteArray(R"("\u0000\u0001\u000b\u001a\u001f")");
    // Neither '/' nor DEL is escaped.
    QTest::newRow("slash and DEL unchanged") << "a/b\x7f" << QByteArray("\"a/b\x7f\"");
    QTest::newRow("non-ASCII as UTF-8")
        << QStringLiteral("Ünï ドラム 🥁") << QByteArray("\"\xc3\x9cn\xc3\xaf \xe3\x83\x89\xe3\x83\xa9"
                                                  "\xe3\x83\xa0 \xf0\x9f\xa5\x81\"");
    // A surrogate without its partner becomes '?'. In the last row, the valid pair after a stray
    // high surrogate still encodes as one character.
    QTest::newRow("lone high surrogate")
        << QString("a") + QChar(0xd800) << QByteArray("\"a?\"");
    QTest::newRow("lone low surrogate")
        << QString(QChar(0xdc00)) + "b" << QByteArray("\"?b\"");
    QTest::newRow("pair in the wrong order")
        << QString(QChar(0xdc00)) + QChar(0xd800) << QByteArray("\"??\"");
    QTest::newRow("high surrogate before a pair")
        << QString(QChar(0xd83e)) + QChar(0xd83e) + QChar(0xdd41)
        << QByteArray("\"?\xf0\x9f\xa5\x81\"");
}

void SessionDescriptionTest::strings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, json);

    // Base names never need escaping, but the writer must not depend on that.
    const QByteArray text = composeSessionDescription({name}, {name}, 0);
    // With one row, the element sits alone between the bracket lines, indented by eight spaces.
    const QByteArray element = "[\n        " + json + "\n    ],\n";
    QVERIFY2(text.contains("\"names\": " + element), text.constData());
    QVERIFY2(text.contains("\"files\": " + element), text.constData());
}

NORVANE_TEST_MAIN(SessionDescriptionTest)
#include "SessionDescriptionTest.moc"
