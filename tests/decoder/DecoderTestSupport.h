#pragma once

// Helpers shared by the decoder tests: running a decoder to its end, reading its output, and
// measuring a decode's peak memory in a process of its own.

#include "AudioDecoder.h"
#include "StdoutCapture.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVector>

#include <cstddef>
#include <memory>
#include <vector>

namespace decodertest {

// One decodeNext call: its result, the floats it appended and, when the run captured per
// call, what it printed.
struct Call
{
    bool result = false;
    std::size_t appended = 0;
    QByteArray printed;
};

struct Run
{
    std::vector<float> out; // everything appended, in order
    QVector<Call> calls;    // every call up to and including the first false
    QByteArray printed;     // everything printed during the run
    bool ended = false;     // a call returned false before the call limit
};

// A decoder on the heap, constructed with its standard output captured into *printed.
inline std::unique_ptr<AudioDecoder> openDecoder(const QString &path, QByteArray *printed = nullptr,
                                                 int rate = 48000)
{
    StdoutCapture capture;
    auto decoder = std::make_unique<AudioDecoder>(path, rate);
    const QByteArray text = capture.finish();
    if (printed)
        *printed = text;
    return decoder;
}

// Calls decodeNext until it returns false (or maxCalls calls), appending to `out`, which may
// already hold frames. With perCall every call's output is captured on its own.
inline Run decodeAll(AudioDecoder &decoder, std::vector<float> out = {}, bool perCall = false,
                     int maxCalls = 2000000)
{
    Run run;
    run.out = std::move(out);
    StdoutCapture whole;
    for (int i = 0; i < maxCalls; ++i) {
        Call call;
        const std::size_t before = run.out.size();
        if (perCall) {
            StdoutCapture one;
            call.result = decoder.decodeNext(run.out);
            call.printed = one.finish();
            run.printed += call.printed;
        } else {
            call.result = decoder.decodeNext(run.out);
        }
        call.appended = run.out.size() - before;
        run.calls.append(call);
        if (!call.result) {
            run.ended = true;
            break;
        }
    }
    if (perCall) {
        const QByteArray rest = whole.finish();
        Q_UNUSED(rest);
    } else {
        run.printed = whole.finish();
    }
    return run;
}

// The number of lines in `text` equal to `line` (which ends with its line feed).
inline int countLines(const QByteArray &text, const QByteArray &line)
{
    int count = 0;
    for (int at = text.indexOf(line); at >= 0; at = text.indexOf(line, at + line.size()))
        if (at == 0 || text.at(at - 1) == '\n')
            ++count;
    return count;
}

// What the peak-memory probe (decoder_peak_probe) reports for one file, decoded to its end in
// a process of its own.
struct Probe
{
    bool ok = false;
    qint64 frames = -1;
    qint64 peakKib = -1;
};

inline Probe probe(const QString &program, const QString &path)
{
    QProcess process;
    // Under AddressSanitizer freed blocks sit in a quarantine, so resident memory would grow
    // with every allocation whatever the decoder keeps; the child runs without one. Other
    // builds ignore the variable.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=0"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {path});
    Probe result;
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return result;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        if (fields[0] == "frames")
            result.frames = fields[1].toLongLong();
        else if (fields[0] == "peak-kib")
            result.peakKib = fields[1].toLongLong();
    }
    result.ok = result.frames >= 0 && result.peakKib > 0;
    return result;
}

} // namespace decodertest
