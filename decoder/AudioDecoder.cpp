#include "AudioDecoder.h"

#include "AllocationLimit.h"
#include "FfmpegInit.h"

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// The 100th read error in a row ends reading.
constexpr int readErrorLimit = 100;

// A converter drain delivers what it holds in a bounded number of conversions; the cap only
// guards against a converter that never reports its end.
constexpr int maxDrainConversions = 1 << 16;

// Output frames offered to the converter per call. FFmpeg's converter sizes its internal
// buffers after the output space it is offered (twice of it, per channel): offering the whole
// conversion buffer cost a megabyte per stereo source, of which a packet uses a few kilobytes.
// Output beyond one chunk stays in the converter and comes out of further calls that give it
// no new input; the samples are the same.
constexpr int conversionChunkFrames = 8192;

// What the entries of AudioDecoder::noInput point at. A conversion of 0 input frames reads no
// sample, but the converter takes the pointers, and a null input array would flush it.
const uint8_t noInputSample = 0;

// Bytes of seek index that the demuxer may keep per stream (FFmpeg's default is 1 MiB).
constexpr unsigned int maxSeekIndexBytes = 4096;

// The highest input rate accepted, as a multiple of the output rate (3072000 Hz for 48000 Hz
// output; real media goes up to 768000 Hz). FFmpeg's resampler needs time and memory in
// proportion to the ratio when it downsamples: a hostile header claiming 1.4 GHz made
// swr_init run for over 20 seconds and take 2 GB. A higher rate counts as a converter that
// cannot be created.
constexpr double maxRateRatio = 64.0;

// Every nested open is refused. The decoder reads exactly one file, through its own I/O
// context; a hostile file must not make a demuxer (concat, HLS, DASH, image sequences, mov
// references...) open other files or URLs behind it. Demuxers that open through the format
// context's io_open meet this function; those that open a nested input of their own (concat)
// inherit the protocol whitelist, which names no protocol (see open()).
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

// A layout that names exactly its channel count in a usable order, or the default layout of
// that count. False when there are no channels at all.
bool settledLayout(const AVChannelLayout &candidate, AVChannelLayout &result)
{
    av_channel_layout_uninit(&result);
    if (candidate.nb_channels <= 0)
        return false;
    if (candidate.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&candidate)
        && av_channel_layout_copy(&result, &candidate) == 0)
        return true;
    av_channel_layout_default(&result, candidate.nb_channels);
    return result.nb_channels == candidate.nb_channels;
}

bool isSampleFormat(int format)
{
    return format > AV_SAMPLE_FMT_NONE && format < AV_SAMPLE_FMT_NB;
}

// Asks the decoder for a stereo downmix before it opens. FFmpeg 5.1 still
// reads the deprecated request field; later releases only know the decoders' own option.
void requestStereo(AVCodecContext *context)
{
#if FF_API_OLD_CHANNEL_LAYOUT
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    context->request_channel_layout = AV_CH_LAYOUT_STEREO;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#else
    av_opt_set(context, "downmix", "stereo", AV_OPT_SEARCH_CHILDREN);
#endif
}

} // namespace

AudioDecoder::AudioDecoder(const QString &path, int outputRate)
    : outputRate(outputRate)
    , allocationLimit(allocationLimitFor(0))
{
    // Step 1: the members start as their initialisers say; the file gets its name.
    sourceFile.setFileName(path);
    open(path.toUtf8());
}

void AudioDecoder::open(const QByteArray &utf8Path)
{
    const char *const name = utf8Path.constData();
    initFfmpeg();

    // Step 2.
    if (!sourceFile.open(QIODevice::ReadOnly)) {
        printf("player: couldn't open file %s\n", name);
        return;
    }
    // The limit follows the size of the file as it is opened; from here on, FFmpeg works for
    // this source under it.
    allocationLimit = allocationLimitFor(sourceFile.size());
    const ScopedAllocationLimit limit(allocationLimit);

    // Step 3: the custom I/O context over sourceFile; its failure is the one silent failure.
    auto *ioBuffer = static_cast<unsigned char *>(av_malloc(ioBufferBytes));
    if (!ioBuffer)
        return;
    ioContext = avio_alloc_context(ioBuffer, ioBufferBytes, 0, this, &AudioDecoder::avioRead, nullptr,
                                   &AudioDecoder::avioSeek);
    if (!ioContext) {
        av_free(ioBuffer);
        return;
    }

    // Frees the I/O context and the buffer that it holds now (FFmpeg may have replaced it).
    const auto releaseIo = [this] {
        av_freep(&ioContext->buffer);
        avio_context_free(&ioContext);
    };

    // Step 4.
    formatContext = avformat_alloc_context();
    if (!formatContext) {
        releaseIo();
        printf("player: couldn't open avstream %s\n", name);
        return;
    }
    formatContext->pb = ioContext;
    formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The decoder reads straight through and never seeks by time, so it needs no seek index;
    // demuxers with a generic index (WAV among them) would otherwise add an entry for every
    // packet, up to a megabyte per source, and memory would grow with the length of the input.
    formatContext->max_index_size = maxSeekIndexBytes;
    formatContext->io_open = &refuseNestedOpen;
    if (av_opt_set(formatContext, "protocol_whitelist", "none", 0) < 0) {
        avformat_free_context(formatContext);
        formatContext = nullptr;
        releaseIo();
        printf("player: couldn't open avstream %s\n", name);
        return;
    }

    // Step 5: on failure FFmpeg has freed the format context and cleared the pointer.
    if (avformat_open_input(&formatContext, "", nullptr, nullptr) != 0) {
        formatContext = nullptr;
        releaseIo();
        printf("player: couldn't open avstream %s\n", name);
        return;
    }

    // Step 6.
    if (avformat_find_stream_info(formatContext, nullptr) < 0) {
        printf("player: couldn't find stream information for %s\n", name);
        return;
    }

    // Steps 7 to 9.
    av_dump_format(formatContext, 0, name, 0);
    buildDisplayName();
    duration = static_cast<double>(formatContext->duration) / 1000000.0;

    // Step 10.
    const AVCodec *found = nullptr;
    streamIndex = av_find_best_stream(formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &found, 0);
    codec = found;
    if (streamIndex < 0) {
        printf("player: couldn't find audio stream in %s\n", name);
        return;
    }
    if (!codec) {
        printf("player: couldn't find audio codec for %s\n", name);
        return;
    }
    if (static_cast<unsigned>(streamIndex) >= formatContext->nb_streams || !formatContext->streams[streamIndex]
        || !formatContext->streams[streamIndex]->codecpar) {
        printf("player: codec stream parameters not found for %s\n", name);
        return;
    }
    const AVStream *stream = formatContext->streams[streamIndex];
    const AVCodecParameters *parameters = stream->codecpar;

    // Step 11. A context whose parameters could not be copied is not opened.
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext || avcodec_parameters_to_context(codecContext, parameters) < 0) {
        printf("player: couldn't open codec for %s\n", name);
        return;
    }
    codecContext->pkt_timebase = stream->time_base;
    codecContext->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    requestStereo(codecContext);
    if (avcodec_open2(codecContext, codec, nullptr) < 0) {
        printf("player: couldn't open codec for %s\n", name);
        return;
    }

    // Steps 12 and 13: the layout of the decoded audio, settled so that it names exactly the
    // decoder's channel count. The decoder's own layout serves when it has one; else the
    // stream's, but only with the same count (a decoder that downmixes has fewer channels than
    // the stream); else the default layout of that count.
    const int channels = codecContext->ch_layout.nb_channels;
    channelCount = channels;
    bool layoutSettled = false;
    if (channels > 0) {
        if (codecContext->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            layoutSettled = settledLayout(codecContext->ch_layout, outputLayout);
        else if (parameters->ch_layout.nb_channels == channels)
            layoutSettled = settledLayout(parameters->ch_layout, outputLayout);
        else
            layoutSettled = settledLayout(codecContext->ch_layout, outputLayout);
    }

    // Step 14: same layout on both sides, so only the sample format and the rate change.
    if (layoutSettled && channels <= sampleBufferFloats) {
        conversionBound = sampleBufferFloats / channels;
        resampler = createConverter(outputLayout, codecContext->sample_fmt, codecContext->sample_rate);
    }
    if (!resampler) {
        printf("player: unable to create software converter for %s\n", name);
        return;
    }
    adoptConverterInput(channels, codecContext->sample_fmt, codecContext->sample_rate);

    // Step 15, with the packet that decodeNext reads into.
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!frame || !packet) {
        printf("player: couldn't open codec for %s\n", name);
        return;
    }
    valid = true;
}

void AudioDecoder::buildDisplayName()
{
    // A tag counts when its value, trimmed, is not empty; a counted value is used untrimmed.
    const auto countedTag = [this](const char *key, QString &value) {
        const AVDictionaryEntry *entry = av_dict_get(formatContext->metadata, key, nullptr, 0);
        if (!entry || !entry->value || !*entry->value)
            return false;
        value = QString::fromUtf8(entry->value);
        return !value.trimmed().isEmpty();
    };

    QString artist;
    if (countedTag("artist", artist))
        displayName = artist;
    if (!displayName.isEmpty())
        displayName += QStringLiteral(" - ");

    QString title;
    if (countedTag("title", title)) {
        displayName += title;
    } else {
        QString fromFile = QFileInfo(sourceFile.fileName()).completeBaseName();
        fromFile.replace(QLatin1Char('_'), QLatin1Char(' '));
        fromFile = fromFile.trimmed();
        if (!fromFile.isEmpty())
            fromFile = fromFile.left(1).toUpper() + fromFile.mid(1);
        displayName += fromFile;
    }
    displayName = displayName.trimmed();
}

SwrContext *AudioDecoder::createConverter(const AVChannelLayout &inLayout, int inFormat, int inRate) const
{
    if (!isSampleFormat(inFormat) || inRate <= 0 || outputRate < 1.0
        || outputRate > static_cast<double>(std::numeric_limits<int>::max())
        || static_cast<double>(inRate) > maxRateRatio * outputRate)
        return nullptr;
    // FFmpeg 5.1 takes the layouts through non-const pointers; it only copies them.
    SwrContext *created = nullptr;
    if (swr_alloc_set_opts2(&created, const_cast<AVChannelLayout *>(&outputLayout), AV_SAMPLE_FMT_FLT,
                            static_cast<int>(outputRate), const_cast<AVChannelLayout *>(&inLayout),
                            static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr)
            < 0
        || !created) {
        swr_free(&created);
        return nullptr;
    }
    if (swr_init(created) != 0) {
        swr_free(&created);
        return nullptr;
    }
    return created;
}

AudioDecoder::~AudioDecoder()
{
    // Release order: converter, decoder, I/O buffer, demuxer and I/O context, frame, file.
    const ScopedAllocationLimit limit(allocationLimit);
    if (resampler)
        swr_free(&resampler);
    if (codecContext)
        avcodec_free_context(&codecContext);
    if (ioContext && ioContext->buffer)
        av_freep(&ioContext->buffer);
    if (formatContext)
        avformat_close_input(&formatContext); // leaves the custom I/O context alone
    if (ioContext)
        avio_context_free(&ioContext);
    if (frame)
        av_frame_free(&frame);
    if (packet)
        av_packet_free(&packet);
    av_channel_layout_uninit(&outputLayout);
    if (sourceFile.isOpen())
        sourceFile.close();
}

bool AudioDecoder::isValid() const
{
    return valid && sourceFile.isOpen() && ioContext != nullptr;
}

int AudioDecoder::avioRead(void *opaque, uint8_t *buf, int buf_size)
{
    auto *decoder = static_cast<AudioDecoder *>(opaque);
    if (!decoder || !decoder->sourceFile.isOpen())
        return AVERROR_EOF;
    if (!buf || buf_size <= 0)
        return AVERROR_EOF;
    const qint64 bytes = decoder->sourceFile.read(reinterpret_cast<char *>(buf), buf_size);
    if (bytes <= 0)
        return AVERROR_EOF;
    return static_cast<int>(bytes);
}

int64_t AudioDecoder::avioSeek(void *opaque, int64_t offset, int whence)
{
    auto *decoder = static_cast<AudioDecoder *>(opaque);
    if (!decoder || !decoder->sourceFile.isOpen())
        return 0;
    QFile &file = decoder->sourceFile;

    // A target that cannot be a position (negative, or past the range of the sum) is refused
    // like any seek that the file refuses: the position stays where it was. A target past the
    // end of the file goes to the end: reading there finds the end of the file, just as it
    // would at the target, and a target far beyond (which the file system would refuse, with a
    // warning from Qt) cannot leave the position behind.
    const auto seekFrom = [&file](qint64 base, int64_t delta) {
        qint64 target = 0;
        if (!__builtin_add_overflow(base, delta, &target) && target >= 0)
            file.seek(std::min<qint64>(target, file.size()));
        return static_cast<int64_t>(file.pos());
    };

    switch (whence) {
    case SEEK_SET:
        return seekFrom(0, offset);
    case SEEK_CUR:
        return seekFrom(file.pos(), offset);
    case SEEK_END:
        return seekFrom(file.size(), offset);
    case AVSEEK_SIZE:
        return static_cast<int64_t>(file.size());
    default:
        return static_cast<int64_t>(file.pos());
    }
}

bool AudioDecoder::decodeNext(std::vector<float> &out)
{
    if (!isValid())
        return false;
    // Another decoder may have opened since this one last read: a demuxer that extends its
    // index while it reads (fragmented MP4) needs this source's limit, not the other's.
    const ScopedAllocationLimit limit(allocationLimit);

    // What the conversion bound held back comes out before another packet adds to it; this
    // call reads nothing, so it is no read for the read-error count either.
    if (deliverBacklog(out))
        return true;

    const int readResult = av_read_frame(formatContext, packet);
    if (readResult < 0) {
        if (readResult != AVERROR_EOF && !avio_feof(ioContext)) {
            if (readErrors < std::numeric_limits<int>::max())
                ++readErrors;
            return readErrors < readErrorLimit;
        }
        return endOfInput(out);
    }
    readErrors = 0;

    // Packets of other streams, and empty ones (an empty packet would tell the decoder that the
    // input has ended), decode nothing.
    if (packet->stream_index != streamIndex || packet->size <= 0) {
        av_packet_unref(packet);
        return true;
    }

    // The demuxer went on after the end of the input had been reached: the drained decoder
    // and the flushed converter start afresh.
    if (decoderDrained) {
        avcodec_flush_buffers(codecContext);
        swr_init(resampler);
        decoderDrained = false;
    }

    bool decodeError = false;
    int sent = avcodec_send_packet(codecContext, packet);
    if (sent == AVERROR(EAGAIN)) {
        // Frames of an earlier packet are still waiting: deliver them, then send again.
        bool earlierError = false;
        if (!receiveFrames(out, earlierError)) {
            av_packet_unref(packet);
            return false;
        }
        sent = avcodec_send_packet(codecContext, packet);
    }
    // The decoder holds its own reference to the data now.
    av_packet_unref(packet);
    if (sent < 0) {
        printInvalidFrame();
        return true;
    }

    if (!receiveFrames(out, decodeError))
        return false;
    if (decodeError)
        printInvalidFrame();
    return true;
}

bool AudioDecoder::receiveFrames(std::vector<float> &out, bool &decodeError)
{
    for (;;) {
        const int received = avcodec_receive_frame(codecContext, frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0) {
            // The rest of the packet is dropped; the next call goes on with the next packet.
            decodeError = true;
            return true;
        }
        const bool converted = convertFrame(out);
        av_frame_unref(frame);
        if (!converted) {
            discardPendingFrames();
            return false;
        }
    }
}

void AudioDecoder::discardPendingFrames()
{
    while (avcodec_receive_frame(codecContext, frame) == 0)
        av_frame_unref(frame);
}

bool AudioDecoder::convertFrame(std::vector<float> &out)
{
    if (frame->nb_samples <= 0 || !frame->extended_data)
        return true;

    // A frame that the converter was not set up for (another channel count, sample format or
    // rate, as from a decoder that changes its output mid-stream) gets a converter of its own
    // with the same output: channelCount channels in outputLayout at outputRate. What the old
    // converter still holds is delivered first.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : converterInRate;
    if (frame->ch_layout.nb_channels != converterInChannels || frame->format != converterInFormat
        || rate != converterInRate) {
        AVChannelLayout inLayout{};
        if (!settledLayout(frame->ch_layout, inLayout))
            return false;
        SwrContext *rebuilt = createConverter(inLayout, frame->format, rate);
        av_channel_layout_uninit(&inLayout);
        if (!rebuilt)
            return false;
        if (!drainConverter(out)) {
            swr_free(&rebuilt);
            return false;
        }
        swr_free(&resampler);
        resampler = rebuilt;
        adoptConverterInput(frame->ch_layout.nb_channels, frame->format, rate);
    }

    return convertInChunks(out, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples,
                           conversionBound);
}

void AudioDecoder::adoptConverterInput(int channels, int format, int rate)
{
    converterInChannels = channels;
    converterInFormat = format;
    converterInRate = rate;
    noInput.assign(static_cast<std::size_t>(channels), &noInputSample);
}

bool AudioDecoder::deliverBacklog(std::vector<float> &out)
{
    // Only while the input is read: after its end, the drain delivers everything that remains.
    // The estimate is an upper bound that may promise a few frames more than come out; a
    // backlog that delivers nothing (or a failing conversion, which the next packet's
    // conversion meets again and reports) lets the call read a packet, so that no call can
    // return true with nothing for ever.
    if (decoderDrained || noInput.empty() || swr_get_out_samples(resampler, 0) < conversionBound)
        return false;
    const std::size_t before = out.size();
    return convertInChunks(out, noInput.data(), 0, conversionBound) && out.size() > before;
}

bool AudioDecoder::convertInChunks(std::vector<float> &out, const uint8_t **input, int inputFrames, int limit)
{
    // At most limit frames in all (any number when limit is negative): what one conversion of
    // the whole buffer would have delivered. input null: the converter's drain, in which every
    // call goes on delivering what it holds. Otherwise the input goes in with the first call;
    // later calls pass the same pointers with no frames, which delivers what the converter
    // buffered without draining it.
    uint8_t *destination[1] = {reinterpret_cast<uint8_t *>(sampleBuffer)};
    int frames = inputFrames;
    int remaining = limit;
    for (int i = 0; i < maxDrainConversions; ++i) {
        const int chunk = remaining < 0 ? std::min(conversionBound, conversionChunkFrames)
                                        : std::min(remaining, conversionChunkFrames);
        if (chunk <= 0)
            return true;
        const int converted = swr_convert(resampler, destination, chunk, input, frames);
        if (converted < 0)
            return false;
        appendFrames(out, converted);
        if (converted < chunk)
            return true;
        if (remaining > 0)
            remaining -= converted;
        frames = 0;
    }
    return true;
}

bool AudioDecoder::drainConverter(std::vector<float> &out)
{
    return convertInChunks(out, nullptr, 0, -1);
}

bool AudioDecoder::endOfInput(std::vector<float> &out)
{
    const std::size_t before = out.size();

    // Without a drain, a codec that holds audio back at the end (WMA's last overlap, for one)
    // would lose it. The decoder is drained once, at the first end of the
    // input, and what it still holds is converted before the converter's own drain.
    if (!decoderDrained) {
        decoderDrained = true;
        if (avcodec_send_packet(codecContext, nullptr) >= 0) {
            bool decodeError = false;
            if (!receiveFrames(out, decodeError))
                return false;
        }
    }

    if (!convertInChunks(out, nullptr, 0, conversionBound))
        return false;
    return out.size() > before;
}

void AudioDecoder::appendFrames(std::vector<float> &out, int frameCount)
{
    if (frameCount <= 0)
        return;
    if (frameCount > conversionBound)
        frameCount = conversionBound; // never read past sampleBuffer
    const std::size_t floats = static_cast<std::size_t>(frameCount) * static_cast<std::size_t>(channelCount);
    out.insert(out.end(), sampleBuffer, sampleBuffer + floats);
}

void AudioDecoder::printInvalidFrame() const
{
    printf("player: invalid frame found in %s\n", sourceFile.fileName().toUtf8().constData());
}
