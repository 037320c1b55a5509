#pragma once

#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

// Opens one local media file through FFmpeg over a QFile (custom I/O), names it from its tags
// or its file name, selects its best audio stream and delivers it as interleaved 32-bit float
// frames at the requested rate.
//
// The object is never copied or moved: its own address is the opaque pointer of its FFmpeg I/O
// context. It carries a conversion buffer of half a megabyte, so users keep it on the heap.
// Every failure of the open prints one "player: " line to standard output (except the creation
// of the I/O context) and leaves isValid() false; the destructor releases everything after any
// outcome.
//
// Built on FFmpeg 5.1 (send/receive decoding, AVChannelLayout). Deliberate choices beyond the
// plain open-and-decode:
// - At the first end of the input the decoder is drained (an empty packet, then every frame
//   it still holds) before the converter drain. Without that, audio that a
//   codec holds back at the end (WMA's last 2048 frames, for one) was lost.
// - The converter's layout always names exactly channelCount channels (the decoder's layout,
//   else the stream's when it has the same count, else the default one). A decoded frame
//   whose channel count, sample format or rate differs from what the converter reads gets a
//   rebuilt converter with the same output, after the old one has delivered what it held.
// - While the input is read, a call first delivers what the conversion bound held back, when
//   the converter holds at least a bound's worth, and reads no packet then; otherwise the
//   surplus of blocks that convert to more than the bound piled up until the end of the input.
// - A target of avioSeek past the end of the file goes to the end (reads there find the end,
//   as they would at the target); an input rate above 64 times the output rate counts as a
//   converter that cannot be created; nested opens by demuxers (concat lists, playlists,
//   references) are refused; allocation failures of the open print the line of their step
//   (the codec line for the frame and the packet).
// - FFmpeg allocates no single block above a limit that follows the source's size
//   (AllocationLimit.h), in force during the open, each decodeNext and the release: a small
//   file cannot make it fill gigabytes, and a long one still gets the index it needs.
class AudioDecoder
{
public:
    // Floats in the conversion buffer, and bytes in the I/O buffer that FFmpeg reads through.
    static constexpr int sampleBufferFloats = 131072;
    static constexpr int ioBufferBytes = 262144;

    AudioDecoder(const QString &path, int outputRate);
    ~AudioDecoder();

    AudioDecoder(const AudioDecoder &) = delete;
    AudioDecoder &operator=(const AudioDecoder &) = delete;
    AudioDecoder(AudioDecoder &&) = delete;
    AudioDecoder &operator=(AudioDecoder &&) = delete;

    // True when the open finished, the source file is open and the I/O context exists.
    bool isValid() const;

    // Reads at most one packet and appends whole interleaved frames of channelCount floats to
    // the end of out; never removes anything. true: call again (possibly nothing appended).
    // false: not usable, the input has ended and everything has been delivered, the 100th or a
    // later read error in a row, or a conversion error. Calling again after false is allowed.
    bool decodeNext(std::vector<float> &out);

    // FFmpeg's read and seek callbacks; opaque is the AudioDecoder. avioRead returns the bytes
    // read or AVERROR_EOF; avioSeek returns a position or a size, never an error code.
    static int avioRead(void *opaque, uint8_t *buf, int buf_size);
    static int64_t avioSeek(void *opaque, int64_t offset, int whence);

private:
    // sourceFile comes first: its address is also the I/O context's opaque pointer.
    QFile sourceFile;
    AVIOContext *ioContext = nullptr;
    AVFormatContext *formatContext = nullptr;
    const AVCodec *codec = nullptr;
    AVCodecContext *codecContext = nullptr;
    SwrContext *resampler = nullptr;
    int streamIndex = -1;
    AVFrame *frame = nullptr;
    int readErrors = 0;

public:
    // Channels of the decoded audio: the interleave of every frame that decodeNext appends.
    int channelCount = 0;
    // Display name from the container's "artist" and "title" tags, or from the file name.
    QString displayName;
    // The container's duration in seconds (AV_NOPTS_VALUE / 1e6 when it gives none).
    double duration = -1.0;

private:
    double outputRate;
    bool valid = false;
    // The largest single block that FFmpeg may allocate while it works for this source: that of
    // a source of unknown size until the file is open, then the one that its size gives.
    std::size_t allocationLimit;

    // Working state of the decoding loop. It sits before sampleBuffer so that the conversion
    // buffer stays the last member: a write past it would reach the end of the allocation,
    // where AddressSanitizer watches.
    AVPacket *packet = nullptr;         // the one packet that each decodeNext call reads into
    AVChannelLayout outputLayout{};     // converter output: channelCount channels
    int converterInChannels = 0;        // what the converter reads, to recognise decoded
    int converterInFormat = -1;         // frames that do not match it
    int converterInRate = 0;
    int conversionBound = 0;            // output frames that fit into sampleBuffer
    // One non-null input pointer per converter input channel, for conversions that take what
    // the converter holds without giving it input (a null input would flush it).
    std::vector<const uint8_t *> noInput;
    bool decoderDrained = false;        // the decoder has been sent the end of the input

    // The converter's destination: interleaved output frames, at most conversionBound of them.
    alignas(64) float sampleBuffer[sampleBufferFloats];

    void open(const QByteArray &utf8Path);
    void buildDisplayName();
    SwrContext *createConverter(const AVChannelLayout &inLayout, int inFormat, int inRate) const;
    bool receiveFrames(std::vector<float> &out, bool &decodeError);
    bool convertFrame(std::vector<float> &out);
    void adoptConverterInput(int channels, int format, int rate);
    bool deliverBacklog(std::vector<float> &out);
    bool drainConverter(std::vector<float> &out);
    bool convertInChunks(std::vector<float> &out, const uint8_t **input, int inputFrames, int limit);
    void discardPendingFrames();
    bool endOfInput(std::vector<float> &out);
    void appendFrames(std::vector<float> &out, int frameCount);
    void printInvalidFrame() const;
};
