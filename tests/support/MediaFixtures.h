#pragma once

#include <QString>
#include <QStringList>

// Test media made at test time with the ffmpeg command-line tool; nothing is taken from
// elsewhere. Every function returns the path it wrote, or an empty string when ffmpeg failed.
namespace fixtures {

// Runs ffmpeg quietly, overwriting outputs, with the given arguments. True on exit code 0.
bool runFfmpeg(const QStringList &arguments);

// A WAV file of `frames` frames at `rate` Hz with `channels` channels, each channel a sine of
// its own frequency, stored in `codec` (pcm_s16le, pcm_s24le, pcm_f32le...).
QString toneWav(const QString &path, int channels, int rate, qint64 frames,
                const QString &codec = QStringLiteral("pcm_s16le"));

} // namespace fixtures
