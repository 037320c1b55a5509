#include <juce_audio_formats/juce_audio_formats.h>

#include "FileHandle.h"
#include "FileIdentity.h"
#include "FileSync.h"
#include "FlacOutputs.h"
#include "HandleOutputStream.h"
#include "SessionFolder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Four samples at once, to the same values as toLeftJustified24: the product is exact, NaN
// becomes +0, the clamp comes before the rounding, and the conversion rounds in the current
// rounding mode (to nearest, ties to even) as lrint does.
inline __m128i toLeftJustified24(__m128 samples)
{
    __m128 scaled = _mm_mul_ps(samples, _mm_set1_ps(8388608.0f));
    scaled = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
    scaled = _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-8388608.0f)), _mm_set1_ps(8388607.0f));
    return _mm_slli_epi32(_mm_cvtps_epi32(scaled), 8);
}
#endif

// Converts in[0], in[stride], ... (count of them) into out. One pass, no call per sample;
// mono and stereo sources, the common interleaves, load whole vectors.
void convertChannel(const float *in, std::size_t stride, int count, int *out)
{
    int i = 0;
#if defined(__SSE2__)
    auto *dst = reinterpret_cast<__m128i *>(out);
    if (stride == 1) {
        for (; i + 8 <= count; i += 8, in += 8) {
            _mm_storeu_si128(dst++, toLeftJustified24(_mm_loadu_ps(in)));
            _mm_storeu_si128(dst++, toLeftJustified24(_mm_loadu_ps(in + 4)));
        }
    } else if (stride == 2) {
        for (; i + 4 <= count; i += 4, in += 8) {
            const __m128 a = _mm_loadu_ps(in);     // x0 y0 x1 y1
            const __m128 b = _mm_loadu_ps(in + 4); // x2 y2 x3 y3
            _mm_storeu_si128(dst++, toLeftJustified24(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
        }
    } else {
        for (; i + 4 <= count; i += 4, in += 4 * stride)
            _mm_storeu_si128(dst++, toLeftJustified24(_mm_set_ps(in[3 * stride], in[2 * stride], in[stride], in[0])));
    }
#endif
    for (; i < count; ++i, in += stride)
        out[i] = toLeftJustified24(*in);
}

} // namespace

struct FlacOutputs::File
{
    // The file as this export created it, held open for as long as the output lives: the
    // writer's stream, the write-out, the sync, the size check and the final check of what
    // stands at its name all go through this handle, so they concern this file and not whatever
    // its name may lead to by then. Declared before the writer, as is the record, so that both
    // outlive the writer's stream.
    const QString name;
    FileHandle handle;
    FileIdentity identity;
    StreamRecord record;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    explicit File(QString name)
        : name(std::move(name))
    {
    }

    // Deleting the writer completes the FLAC stream and writes out the stream's buffer. The file
    // must then reach the furthest byte handed over: that catches a file cut short after the
    // last write into its end (another program's truncation, say). A truncation followed by
    // later writes of the export leaves a file of full size with a hole, which no size tells.
    bool finish()
    {
        if (!writer)
            return true;
        writer.reset();
        return !record.failed && sizeOfHandle(handle.get()) >= record.end;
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

bool FlacOutputs::add(const SessionFolder &folder, const QString &fileName)
{
    // Created here, new and exclusively: on a volume that ignores letter case "kick.flac" is the
    // file that "Kick.flac" has just created, and opening it again would let two writers share
    // it and lose one output's audio without a word. A link at the name, even a dangling one, is
    // refused the same way; nothing that exists already is touched.
    auto output = std::make_unique<File>(fileName);
    output->handle = folder.createFile(fileName);
    if (!output->handle.isOpen())
        return false;
    output->identity = FileIdentity::ofHandle(output->handle.get());

    auto stream = std::make_unique<HandleOutputStream>(output->handle.get(), streamBufferBytes, output->record);
    output->writer.reset(format->createWriterFor(stream.get(), sampleRate, channelCount, bitsPerSample,
                                                 juce::StringPairArray(), qualityOptionIndex));
    if (!output->writer) {
        // Without a writer the stream is still ours; the empty file it leaves is removed.
        stream.reset();
        folder.removeIfHolds(fileName, output->identity);
        return false;
    }
    stream.release(); // the writer owns it now
    files.push_back(std::move(output));
    return true;
}

bool FlacOutputs::write(int output, const float *samples, int count)
{
    return writeChannel(output, samples, 1, count);
}

bool FlacOutputs::writeChannel(int output, const float *samples, int stride, int count)
{
    if (count <= 0)
        return true;
    // JUCE's own float path scales by 2^31 - 1 and truncates, which turns about half of the
    // positive samples of a 24-bit source one step too low. The samples are rounded to 24 bits
    // here instead, clipped to the range, and handed over left-justified as the writer expects
    // its integers (it shifts them back down by 8 bits).
    if (intBuffer.size() < static_cast<size_t>(count))
        intBuffer.resize(static_cast<size_t>(count));
    convertChannel(samples, static_cast<std::size_t>(std::max(stride, 1)), count, intBuffer.data());
    return writeConverted(output, intBuffer.data(), count);
}

bool FlacOutputs::writeSilence(int output, int count)
{
    if (count <= 0)
        return true;
    if (zeroBuffer.size() < static_cast<size_t>(count))
        zeroBuffer.assign(static_cast<size_t>(count), 0);
    return writeConverted(output, zeroBuffer.data(), count);
}

bool FlacOutputs::writeConverted(int output, const int *samples, int count)
{
    const int *const channels[] = {samples, nullptr};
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

int FlacOutputs::finishAll(const std::function<void()> &betweenFiles)
{
    // Completing a file ends in a flush that waits until the file is on the disk. Most of that
    // wait is for the data written so far (and, the first time, the disk's cache), so those go
    // out first for all files at once while events go on; each flush then finds little left.
    std::vector<int> handles;
    std::vector<File *> synced;
    for (const auto &file : files) {
        if (file->writer) {
            handles.push_back(file->handle.get());
            synced.push_back(file.get());
        }
    }
    const std::vector<bool> results = syncFileData(handles, betweenFiles);
    for (size_t i = 0; i < synced.size(); ++i) {
        if (!results[i])
            synced[i]->record.failed = true; // the data did not reach the disk
    }

    int firstFailure = -1;
    for (size_t o = 0; o < files.size(); ++o) {
        const bool open = static_cast<bool>(files[o]->writer);
        if (!files[o]->finish() && firstFailure < 0)
            firstFailure = static_cast<int>(o);
        if (open && betweenFiles)
            betweenFiles();
    }
    return firstFailure;
}

int FlacOutputs::firstNotInPlace(const SessionFolder &folder) const
{
    for (size_t o = 0; o < files.size(); ++o) {
        if (!folder.holds(files[o]->name, files[o]->identity))
            return static_cast<int>(o);
    }
    return -1;
}
