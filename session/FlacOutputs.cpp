#include <juce_audio_formats/juce_audio_formats.h>

#include "CheckedOutputStream.h"
#include "FlacOutputs.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const double sampleRate = 48000.0;
const unsigned int channelCount = 1;
const int bitsPerSample = 24;
const int qualityOptionIndex = 1; // libFLAC compression level 1
const size_t streamBufferBytes = 32768;

// One float sample (full scale at +-1.0) as a 24-bit value in the upper bits of an int.
inline int toLeftJustified24(float sample)
{
    float scaled = sample * 8388608.0f; // exact: a power of two
    if (!(scaled == scaled))            // NaN: silence rather than an undefined conversion
        scaled = 0.0f;
    scaled = std::min(std::max(scaled, -8388608.0f), 8388607.0f);
    return static_cast<int>(std::lrint(scaled)) * 256;
}

juce::File juceFile(const QString &path)
{
    return juce::File(juce::String::fromUTF8(path.toUtf8().constData(), -1));
}

} // namespace

struct FlacOutputs::File
{
    QString path;
    // Declared before the writer so that it outlives it: the writer's stream reports into it
    // until the writer has deleted that stream.
    StreamRecord record;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    // Deleting the writer completes the FLAC stream and closes the file. Some losses show only
    // as a file shorter than what was handed over, so the size is compared once it is closed.
    bool finish()
    {
        if (!writer)
            return true;
        writer.reset();
        return !record.failed && QFileInfo(path).size() >= record.end;
    }
};

FlacOutputs::FlacOutputs()
    : format(std::make_unique<juce::FlacAudioFormat>())
{
}

FlacOutputs::~FlacOutputs()
{
    for (auto &file : files)
        file.reset();
}

bool FlacOutputs::add(const QString &path)
{
    auto output = std::make_unique<File>();
    output->path = path;
    const juce::File target = juceFile(path);
    std::unique_ptr<juce::FileOutputStream> stream = target.createOutputStream(streamBufferBytes);
    if (!stream)
        return false;

    auto checked = std::make_unique<CheckedOutputStream>(std::move(stream), output->record);
    output->writer.reset(format->createWriterFor(checked.get(), sampleRate, channelCount, bitsPerSample,
                                                 juce::StringPairArray(), qualityOptionIndex));
    if (!output->writer) {
        // Without a writer the stream is still ours: closing it leaves an empty file behind.
        checked.reset();
        target.deleteFile();
        return false;
    }
    checked.release(); // the writer owns it now
    files.push_back(std::move(output));
    return true;
}

bool FlacOutputs::write(int output, const float *samples, int count)
{
    if (count <= 0)
        return true;
    // JUCE's own float path scales by 2^31 - 1 and truncates, which turns about half of the
    // positive samples of a 24-bit source one step too low. The samples are rounded to 24 bits
    // here instead, clipped to the range, and handed over left-justified as the writer expects
    // its integers (it shifts them back down by 8 bits).
    if (intBuffer.size() < static_cast<size_t>(count))
        intBuffer.resize(static_cast<size_t>(count));
    int *out = intBuffer.data();
    for (int i = 0; i < count; ++i)
        out[i] = toLeftJustified24(samples[i]);
    const int *const channels[] = {out, nullptr};
    return files[static_cast<size_t>(output)]->writer->write(const_cast<const int **>(channels), count);
}

void FlacOutputs::flush(int output)
{
    if (const auto &writer = files[static_cast<size_t>(output)]->writer)
        writer->flush();
}

void FlacOutputs::flushAll()
{
    for (int o = 0; o < count(); ++o)
        flush(o);
}

int FlacOutputs::finishAll()
{
    int firstFailure = -1;
    for (size_t o = 0; o < files.size(); ++o) {
        if (!files[o]->finish() && firstFailure < 0)
            firstFailure = static_cast<int>(o);
    }
    return firstFailure;
}
