/*
 * Checks buildSessionPlan, which turns rows of track name, source path and channel text into
 * distinct input files, unique output base names and a map from input channels to outputs. A
 * worked example pins every field of one plan. A table of edge cases pins the per-row files, the
 * output names and the channel map. Every plan must also pass verifyConsistency, which checks the
 * cross-field rules that any plan keeps.
 */
#include "SessionPlan.h"

#include "TestEnvironment.h"

#include <QSet>
#include <QtTest>

using Rows = QVector<QStringList>;
using ChannelMap = QVector<QVector<QPair<int, int>>>;

class SessionPlanTest : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void outputs_data();
    void outputs();
};

namespace {

// Checks what every plan must satisfy whatever its rows: per-row lists in row order, one
// owner per base name, and each output listed under exactly its own input.
void verifyConsistency(const SessionPlan &plan, const Rows &rows)
{
    // Both per-row lists have one entry per row, names are copied unchanged, and every row's file
    // is one of the outputs.
    QCOMPARE(plan.trackNames.size(), rows.size());
    QCOMPARE(plan.trackFiles.size(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        QCOMPARE(plan.trackNames.at(r), rows.at(r).at(0));
        QVERIFY(plan.outputNames.contains(plan.trackFiles.at(r)));
    }

    // inputIndex inverts inputFiles: path k maps back to k. An input with no outputs would fail
    // the second check.
    QCOMPARE(plan.inputIndex.size(), plan.inputFiles.size());
    QCOMPARE(plan.channelMap.size(), plan.inputFiles.size());
    for (int k = 0; k < plan.inputFiles.size(); ++k) {
        QCOMPARE(plan.inputIndex.value(plan.inputFiles.at(k), -1), k);
        QVERIFY2(!plan.channelMap.at(k).isEmpty(), "every input feeds an output");
    }

    // Building a set from outputNames drops duplicates, so equal sizes prove the names are unique.
    const QSet<QString> names(plan.outputNames.cbegin(), plan.outputNames.cend());
    QCOMPARE(names.size(), plan.outputNames.size());
    QCOMPARE(plan.usedNames.size(), plan.outputNames.size());
    QCOMPARE(plan.outputSource.size(), plan.outputNames.size());
    for (int o = 0; o < plan.outputNames.size(); ++o) {
        const int input = plan.outputSource.at(o);
        QVERIFY(input >= 0 && input < plan.inputFiles.size());
        // The owner of a name is the (input path, channel) that feeds it. The pair (channel,
        // output) must appear exactly once under that input and under no other input.
        const auto owner = plan.usedNames.value(plan.outputNames.at(o));
        QCOMPARE(owner.first, plan.inputFiles.at(input));
        for (int k = 0; k < plan.channelMap.size(); ++k)
            QCOMPARE(plan.channelMap.at(k).count({owner.second, o}), k == input ? 1 : 0);
    }
}

} // namespace

void SessionPlanTest::workedExample()
{
    // The fifth row repeats the third row's channel and name, so it reuses "Kick". The fourth row
    // has the same name on another file, so it gets "Kick_".
    const Rows rows = {
        {"Piano L", "/audio/piano.wav", "0"},
        {"Piano R", "/audio/piano.wav", "1"},
        {"Kick", "/audio/kick.wav", "0"},
        {"Kick", "/audio/kick2.wav", "0"},
        {"Kick", "/audio/kick.wav", "0"},
    };
    const SessionPlan plan = buildSessionPlan(rows);

    // Inputs keep the order in which the rows first name them.
    QCOMPARE(plan.inputFiles,
             QStringList({"/audio/piano.wav", "/audio/kick.wav", "/audio/kick2.wav"}));
    const QHash<QString, int> inputIndex = {
        {"/audio/piano.wav", 0}, {"/audio/kick.wav", 1}, {"/audio/kick2.wav", 2}};
    QCOMPARE(plan.inputIndex, inputIndex);
    QCOMPARE(plan.outputNames, QStringList({"Piano L", "Piano R", "Kick", "Kick_"}));
    QCOMPARE(plan.outputSource, QVector<int>({0, 0, 1, 2}));
    const QHash<QString, QPair<QString, int>> usedNames = {
        {"Piano L", {"/audio/piano.wav", 0}},
        {"Piano R", {"/audio/piano.wav", 1}},
        {"Kick", {"/audio/kick.wav", 0}},
        {"Kick_", {"/audio/kick2.wav", 0}},
    };
    QCOMPARE(plan.usedNames, usedNames);
    // piano.wav feeds Piano L from channel 0 and Piano R from channel 1. Each kick file feeds one
    // output from channel 0.
    QCOMPARE(plan.channelMap, ChannelMap({{{0, 0}, {1, 1}}, {{0, 2}}, {{0, 3}}}));
    QCOMPARE(plan.trackFiles, QStringList({"Piano L", "Piano R", "Kick", "Kick_", "Kick"}));
    QCOMPARE(plan.trackNames, QStringList({"Piano L", "Piano R", "Kick", "Kick", "Kick"}));
    verifyConsistency(plan, rows);
}

void SessionPlanTest::outputs_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("trackFiles");
    QTest::addColumn<QStringList>("outputNames");
    QTest::addColumn<ChannelMap>("channelMap");

    QTest::newRow("no rows") << Rows() << QStringList() << QStringList() << ChannelMap();
    // The third row's own name X_ is already taken by the second row's rename, so it moves on to
    // X__.
    QTest::newRow("collision chain X, X, X_")
        << Rows({{"X", "/s1.wav", "0"}, {"X", "/s2.wav", "0"}, {"X_", "/s3.wav", "0"}})
        << QStringList({"X", "X_", "X__"}) << QStringList({"X", "X_", "X__"})
        << ChannelMap({{{0, 0}}, {{0, 1}}, {{0, 2}}});
    // The last two rows repeat the first two, so each reuses the output already made for its
    // channel, including the renamed X_.
    QTest::newRow("renamed twin shares its own renamed output")
        << Rows({{"X", "/a.wav", "0"}, {"X", "/b.wav", "0"}, {"X", "/a.wav", "0"},
                 {"X", "/b.wav", "0"}})
        << QStringList({"X", "X_", "X", "X_"}) << QStringList({"X", "X_"})
        << ChannelMap({{{0, 0}}, {{0, 1}}});
    // Names that differ only in characters the sanitizer replaces collide just like equal names
    // do.
    QTest::newRow("alike names on different sources")
        << Rows({{"AC/DC", "/a.wav", "0"}, {"AC:DC", "/b.wav", "0"}, {"AC?DC", "/c.wav", "0"}})
        << QStringList({"AC_DC", "AC_DC_", "AC_DC__"})
        << QStringList({"AC_DC", "AC_DC_", "AC_DC__"})
        << ChannelMap({{{0, 0}}, {{0, 1}}, {{0, 2}}});
    // Equal sanitized names on different channels of one file still need distinct outputs.
    QTest::newRow("alike names on two channels of one source")
        << Rows({{"AC/DC", "/a.wav", "0"}, {"AC:DC", "/a.wav", "1"}})
        << QStringList({"AC_DC", "AC_DC_"}) << QStringList({"AC_DC", "AC_DC_"})
        << ChannelMap({{{0, 0}, {1, 1}}});
    // Same channel and same sanitized name give one shared output, and the whitespace differences
    // vanish in sanitizing.
    QTest::newRow("alike names on one channel share")
        << Rows({{"AC/DC", "/a.wav", "0"}, {"AC:DC", "/a.wav", "0"},
                 {"Lead  Vox", "/a.wav", "1"}, {" Lead\tVox ", "/a.wav", "1"}})
        << QStringList({"AC_DC", "AC_DC", "Lead Vox", "Lead Vox"})
        << QStringList({"AC_DC", "Lead Vox"}) << ChannelMap({{{0, 0}, {1, 1}}});
    // One channel may feed two outputs when their names differ, so its input lists two pairs.
    QTest::newRow("one channel under two names")
        << Rows({{"Vox", "/a.wav", "0"}, {"Lead", "/a.wav", "0"}})
        << QStringList({"Vox", "Lead"}) << QStringList({"Vox", "Lead"})
        << ChannelMap({{{0, 0}, {0, 1}}});
    // Blank names sanitize to empty. The second and third rows collide with it and get one and two
    // underscores.
    QTest::newRow("empty and all-space names on three sources")
        << Rows({{"", "/a.wav", "0"}, {"   ", "/b.wav", "0"}, {"\t \n", "/c.wav", "0"}})
        << QStringList({"", "_", "__"}) << QStringList({"", "_", "__"})
        << ChannelMap({{{0, 0}}, {{0, 1}}, {{0, 2}}});
    // Both names sanitize to empty on the same channel, so they share a single output.
    QTest::newRow("empty and all-space names on one channel share")
        << Rows({{"", "/a.wav", "0"}, {" ", "/a.wav", "0"}}) << QStringList({"", ""})
        << QStringList({""}) << ChannelMap({{{0, 0}}});
    // Output names compare case-sensitively.
    QTest::newRow("Kick and kick are two names")
        << Rows({{"Kick", "/a.wav", "0"}, {"kick", "/b.wav", "0"}})
        << QStringList({"Kick", "kick"}) << QStringList({"Kick", "kick"})
        << ChannelMap({{{0, 0}}, {{0, 1}}});
    // Input paths also compare case-sensitively, so the second file gets a renamed output.
    QTest::newRow("paths differing in case are two inputs")
        << Rows({{"Kick", "/a/kick.wav", "0"}, {"Kick", "/a/Kick.wav", "0"}})
        << QStringList({"Kick", "Kick_"}) << QStringList({"Kick", "Kick_"})
        << ChannelMap({{{0, 0}}, {{0, 1}}});
    // "left", the overflowing "99999999999", "" and "1.0" all read as channel 0, so the first four
    // rows share A. "1.0" then puts B on channel 0, which clashes with B on channel 1 and becomes
    // B_.
    QTest::newRow("channel text that is not an int counts as 0")
        << Rows({{"A", "/a.wav", "0"}, {"A", "/a.wav", "left"}, {"A", "/a.wav", "99999999999"},
                 {"A", "/a.wav", ""}, {"B", "/a.wav", "1"}, {"B", "/a.wav", "1.0"}})
        << QStringList({"A", "A", "A", "A", "B", "B_"}) << QStringList({"A", "B", "B_"})
        << ChannelMap({{{0, 0}, {1, 1}, {0, 2}}});
}

void SessionPlanTest::outputs()
{
    QFETCH(Rows, rows);
    QFETCH(QStringList, trackFiles);
    QFETCH(QStringList, outputNames);
    QFETCH(ChannelMap, channelMap);

    const SessionPlan plan = buildSessionPlan(rows);
    QCOMPARE(plan.trackFiles, trackFiles);
    QCOMPARE(plan.outputNames, outputNames);
    QCOMPARE(plan.channelMap, channelMap);
    verifyConsistency(plan, rows);
}

NORVANE_TEST_MAIN(SessionPlanTest)
#include "SessionPlanTest.moc"
