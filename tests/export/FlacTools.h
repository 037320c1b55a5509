#pragma once

#include <QString>
#include <QVector>

// Reads FLAC and media files back with tools that nobody here wrote: flac, metaflac, ffmpeg.
namespace flactools {

// `flac -t`: the file decodes without error and its MD5 signature matches.
bool passesTest(const QString &path);

struct StreamInfo
{
    bool read = false;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 totalSamples = -1;
    QString tags; // what metaflac exports as tags; empty when there are none
};

// The stream information block and the tags, as metaflac reports them.
StreamInfo streamInfo(const QString &path);

// The samples of a mono 24-bit FLAC file, decoded by flac.
QVector<qint32> decodeFlac(const QString &path);

// Every channel of a media file as 24-bit integers, decoded by ffmpeg without conversion for a
// 24-bit source.
QVector<QVector<qint32>> decodeChannels(const QString &path, int channels);

} // namespace flactools
