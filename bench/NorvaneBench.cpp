// norvane-bench: the real export path, timed. A NorvaneWindow on the offscreen platform gets the
// given files by a real drop event, then writeSession runs on a new folder while every modal box
// is answered from a timer. The last line of standard output is one set of key=value pairs:
//
//   export_s=… cpu_s=… peak_rss_mb=… max_event_gap_ms=… tracks=… samples=…
//
// export_s and cpu_s cover the writeSession call alone (wall time; user + system time of the
// process); peak_rss_mb is the process's peak resident set (VmHWM) in MiB over the whole run;
// max_event_gap_ms is the longest stretch, during the export, in which the event loop did not
// serve a 10 ms timer; tracks and samples are read back from the session description.
//
// Usage: norvane-bench --out NEW_FOLDER FILE...
// Exit status 0 only when the export showed its success box; 1 when it did not; 2 on bad usage.

#include "BoxRecorder.h"
#include "DropSimulation.h"
#include "NorvaneWindow.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

const char *const successTitle = "Information";
const char *const successText = "The following session was created:";

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// With NORVANE_BENCH_VERBOSE set: the resident set of the moment, split into anonymous and
// file-backed pages, on standard error.
void reportMemory(const char *stage)
{
    if (qEnvironmentVariableIsEmpty("NORVANE_BENCH_VERBOSE"))
        return;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QStringList fields;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM") || line.startsWith("VmRSS") || line.startsWith("RssAnon")
            || line.startsWith("RssFile"))
            fields << QString::fromLatin1(line.simplified());
    }
    std::fprintf(stderr, "norvane-bench: %s: %s\n", stage, qPrintable(fields.join(QStringLiteral(", "))));
    const QString smapsCopy = qEnvironmentVariable("NORVANE_BENCH_SMAPS");
    if (!smapsCopy.isEmpty()) {
        // /proc files report no size, so QFile::copy would copy nothing.
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        QFile copy(smapsCopy + QLatin1Char('.') + QString::fromLatin1(stage).replace(QLatin1Char(' '), QLatin1Char('-')));
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
            copy.write(smaps.readAll());
    }
}

int usage()
{
    std::fprintf(stderr, "usage: norvane-bench --out NEW_FOLDER FILE...\n");
    return 2;
}

// Serves a 10 ms timer and keeps the longest interval between two of its firings (and between
// the start and the first one, and the last one and the stop).
class GapMeter
{
public:
    GapMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }

    void stop()
    {
        tick();
        timer.stop();
    }

    double longestMs() const { return static_cast<double>(longest) / 1e6; }
    // The progress dialog's label when the longest gap ended (the stage that caused it).
    QString longestAt() const { return longestLabel; }

    // With NORVANE_BENCH_VERBOSE: the largest anonymous and file-backed resident sets seen at
    // the ticks, and the stage of the largest anonymous one.
    bool sampleMemory = false;
    qint64 maxAnonKb = 0;
    qint64 maxFileKb = 0;
    QString maxAnonAt;

private:
    void tick()
    {
        const qint64 now = clock.nsecsElapsed();
        if (sampleMemory)
            sampleResidentSet();
        if (now - last > longest) {
            longest = now - last;
            longestLabel = QStringLiteral("(no progress dialog)");
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QProgressDialog *>(widget))
                    longestLabel = dialog->labelText();
            }
        }
        last = now;
    }

    void sampleResidentSet()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "RssAnon:" && parts[1].toLongLong() > maxAnonKb) {
                maxAnonKb = parts[1].toLongLong();
                maxAnonAt.clear();
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (auto *dialog = qobject_cast<QProgressDialog *>(widget))
                        maxAnonAt = dialog->labelText();
                }
            }
            if (parts[0] == "RssFile:")
                maxFileKb = std::max(maxFileKb, parts[1].toLongLong());
        }
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QString longestLabel;
};

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform whatever the caller's environment says, and a private home so the
    // window's settings are neither read from nor written to the user's.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testenv::prepare();
    QApplication app(argc, argv);

    QString outFolder;
    QStringList files;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out")) {
            if (++i >= args.size())
                return usage();
            outFolder = args[i];
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            files << QFileInfo(args[i]).absoluteFilePath();
        }
    }
    if (outFolder.isEmpty() || files.isEmpty())
        return usage();
    outFolder = QFileInfo(outFolder).absoluteFilePath();
    if (QFileInfo::exists(outFolder)) {
        std::fprintf(stderr, "norvane-bench: %s exists already\n", qPrintable(outFolder));
        return 2;
    }

    reportMemory("application");
    NorvaneWindow window;
    window.show();
    QCoreApplication::processEvents();
    reportMemory("window shown");

    BoxRecorder recorder; // answers and records every modal box from here on
    const dropsim::Outcome dropped = dropsim::dropFiles(&window, files);
    QCoreApplication::processEvents(); // a queued "cannot read" box shows (and is answered) now
    recorder.waitForBoxes(1, 50);
    if (!dropped.dropAccepted || !recorder.boxes().isEmpty()) {
        std::fprintf(stderr, "norvane-bench: the drop was %s\n",
                     dropped.dropAccepted ? "accepted with a warning" : "refused");
        for (const BoxRecorder::Box &box : recorder.boxes())
            std::fprintf(stderr, "  box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
        return 1;
    }
    reportMemory("dropped");

    GapMeter gaps;
    gaps.sampleMemory = !qEnvironmentVariableIsEmpty("NORVANE_BENCH_VERBOSE");
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    gaps.start();
    wall.start();
    bool result = false;
    QMetaObject::invokeMethod(&window, "writeSession", Qt::DirectConnection, Q_RETURN_ARG(bool, result),
                              Q_ARG(QString, outFolder));
    const double exportSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    gaps.stop();
    const double cpuUsed = cpuSeconds() - cpuBefore;
    reportMemory("exported");
    if (!qEnvironmentVariableIsEmpty("NORVANE_BENCH_VERBOSE"))
        std::fprintf(stderr, "norvane-bench: longest event gap %.1f ms, ended at: %s\n", gaps.longestMs(),
                     qPrintable(gaps.longestAt()));
    if (gaps.sampleMemory)
        std::fprintf(stderr, "norvane-bench: during the export at most RssAnon %lld kB (at: %s), RssFile %lld kB\n",
                     gaps.maxAnonKb, qPrintable(gaps.maxAnonAt), gaps.maxFileKb);

    bool succeeded = false;
    for (const BoxRecorder::Box &box : recorder.boxes()) {
        if (box.title == QLatin1String(successTitle) && box.text.startsWith(QLatin1String(successText)))
            succeeded = true;
        else
            std::fprintf(stderr, "norvane-bench: box: %s: %s\n", qPrintable(box.title), qPrintable(box.text));
    }
    succeeded = succeeded && result;

    qint64 tracks = 0;
    qint64 samples = 0;
    QFile description(QDir(outFolder).filePath(QStringLiteral(".kalvorisession")));
    if (description.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(description.readAll()).object();
        tracks = object.value(QStringLiteral("names")).toArray().size();
        samples = static_cast<qint64>(object.value(QStringLiteral("lengthSamples")).toDouble());
    }

    std::fflush(stdout);
    std::printf("export_s=%.3f cpu_s=%.3f peak_rss_mb=%.1f max_event_gap_ms=%.1f tracks=%lld samples=%lld\n",
                exportSeconds, cpuUsed, peakRssMiB(), gaps.longestMs(), static_cast<long long>(tracks),
                static_cast<long long>(samples));
    std::fflush(stdout);
    if (!succeeded)
        std::fprintf(stderr, "norvane-bench: the export did not show its success box\n");
    return succeeded ? 0 : 1;
}
