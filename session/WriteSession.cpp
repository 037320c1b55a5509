// The export: the track rows become a new session folder with one mono FLAC file per planned
// output, all of one length, and the ".kalvorisession" description file written last.

#include "NorvaneWindow.h"

#include "AudioDecoder.h"
#include "ExportProgress.h"
#include "FileHandle.h"
#include "FileIdentity.h"
#include "FileSync.h"
#include "FlacOutputs.h"
#include "NorvaneWindowForm.h"
#include "SessionDescription.h"
#include "SessionFolder.h"
#include "SessionPlan.h"
#include "TrackRow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

const int outputRate = 48000;
// A block is decoded until it holds at least this many floats before it is written out.
const size_t blockFloats = 32768;
// Longest run of zeros per write while padding.
const int paddingSamples = 32768;
const char *const descriptionFileName = ".kalvorisession";

// One decoder per input, all opened before the first output is created, so that a source that
// cannot be read stops the export before anything is written. Each one is released once its
// source has been converted (its buffers and the resampler's are not needed any more); what is
// left goes first to last at the end.
struct Decoders
{
    std::vector<std::unique_ptr<AudioDecoder>> list;

    ~Decoders()
    {
        for (auto &decoder : list)
            decoder.reset();
    }
};

enum class Stop { None, Cancelled, WriteFailed };

// What the converting and padding phases share.
struct Transfer
{
    FlacOutputs &outputs;
    ExportProgress &progress;
    QVector<qint64> written;      // per output: samples handed over while converting
    qint64 totalWritten = 0;      // their sum, the progress value
    int failedOutput = -1;
};

// Samples of a duration at the output rate, truncated toward zero. FFmpeg durations always fit;
// anything beyond 64 bits (or not a number) is held at the bounds so the estimate stays defined.
qint64 samplesIn(double seconds)
{
    const double samples = seconds * outputRate;
    if (std::isnan(samples))
        return 0;
    if (samples >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (samples <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(samples);
}

// Sources without a known duration add about -4.4e17 each; 21 of them would leave the range of
// 64 bits, so the sum stops at its bounds. Only the progress range depends on it.
qint64 saturatingAdd(qint64 sum, qint64 term)
{
    if (term > 0 && sum > std::numeric_limits<qint64>::max() - term)
        return std::numeric_limits<qint64>::max();
    if (term < 0 && sum < std::numeric_limits<qint64>::min() - term)
        return std::numeric_limits<qint64>::min();
    return sum + term;
}

// Decodes into block until it holds a full batch. Returns true when the decoder ended the pass.
bool fillBlock(AudioDecoder &decoder, std::vector<float> &block)
{
    while (block.size() < blockFloats) {
        if (!decoder.decodeNext(block)) {
            // A stop may come from a run of read errors or a failed conversion, after which the
            // source can go on; two further calls show whether anything follows.
            decoder.decodeNext(block);
            decoder.decodeNext(block);
            return true;
        }
    }
    return false;
}

// Hands channel `channel` of the interleaved block to an output, converted straight from the
// interleave. A channel the source no longer has (the file changed after the drop) gets
// silence instead of reads beyond the block.
bool writeChannel(FlacOutputs &outputs, int output, const std::vector<float> &block, int channels, int channel,
                  int frames)
{
    if (channel < 0 || channel >= channels)
        return outputs.writeSilence(output, frames);
    return outputs.writeChannel(output, block.data() + channel, channels, frames);
}

// The refresh check that follows every write of the converting and padding phases; a refused
// write stops the export first.
Stop afterWrite(Transfer &transfer, int output, bool written)
{
    if (!written) {
        transfer.failedOutput = output;
        return Stop::WriteFailed;
    }
    return transfer.progress.refresh(transfer.totalWritten) ? Stop::Cancelled : Stop::None;
}

// Decodes one source once, in blocks, and hands each planned channel to its output.
Stop convertSource(Transfer &transfer, AudioDecoder &decoder, const QVector<QPair<int, int>> &pairs,
                   std::vector<float> &block, qint64 &sourceLength)
{
    const int channels = decoder.channelCount;
    for (;;) {
        const bool endedByDecoder = fillBlock(decoder, block);
        if (block.empty() && endedByDecoder)
            return Stop::None;
        const int frames = channels > 0 ? static_cast<int>(block.size() / static_cast<size_t>(channels)) : 0;
        sourceLength += frames;
        for (const auto &pair : pairs) {
            const int output = pair.second;
            transfer.written[output] += frames;
            transfer.totalWritten += frames;
            const bool written = writeChannel(transfer.outputs, output, block, channels, pair.first, frames);
            const Stop stop = afterWrite(transfer, output, written);
            if (stop != Stop::None)
                return stop;
        }
        block.clear(); // keeps its storage for the next block
    }
}

// Fills every output with zeros up to maxLen samples, at most paddingSamples per write, from
// the outputs' one buffer of zeros.
Stop padOutputs(Transfer &transfer, qint64 maxLen)
{
    for (int o = 0; o < transfer.outputs.count(); ++o) {
        for (qint64 held = transfer.written[o]; held < maxLen;) {
            const int count = static_cast<int>(std::min<qint64>(maxLen - held, paddingSamples));
            held += count;
            const Stop stop = afterWrite(transfer, o, transfer.outputs.writeSilence(o, count));
            if (stop != Stop::None)
                return stop;
        }
        transfer.outputs.flush(o);
    }
    return Stop::None;
}

enum class Description { Written, NotCreated, NotWritten };

// Creates the description file new and exclusively in the held folder, as the outputs are,
// writes the text whole through the handle that created it and brings it to the disk, then the
// folder's entries and the folder's own entry in its parent: the success box that follows must
// mean that the session is on the disk, and a cut of the power just after it must not leave the
// folder without its description, or with an empty one. Its presence marks a finished session,
// so a file that could not be written or synced whole (a disk that fills or fails just there) is
// removed again, as long as its name still names it.
Description writeDescription(const SessionFolder &folder, const QString &name, const QByteArray &text)
{
    FileHandle created = folder.createFile(name);
    if (!created.isOpen())
        return Description::NotCreated;
    const FileIdentity own = FileIdentity::ofHandle(created.get());
    QFile file;
    bool accepted = file.open(created.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    if (accepted) {
        created.release(); // the file closes it now
        accepted = file.write(text) == text.size() && file.flush() && syncWholly(file.handle()) == 0;
        file.close(); // a failure there shows in error()
        accepted = accepted && file.error() == QFileDevice::NoError && folder.syncEntries();
    }
    if (accepted)
        return Description::Written;
    folder.removeIfHolds(name, own);
    // So that the removal, too, reaches the disk where it still can.
    folder.syncEntries();
    return Description::NotWritten;
}

void showWarning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Holds the export command back while an export runs: the action (its menu entry and its tool
// bar button) is disabled from the start of the export until everything it held has been
// released, whichever way it ends. A further export would otherwise run nested inside this
// one's event processing, and this one would stand still until that had finished.
class ExportCommandHeld
{
public:
    ExportCommandHeld(bool &running, QAction *exportAction)
        : running(running)
        , exportAction(exportAction)
    {
        running = true;
        exportAction->setEnabled(false);
    }
    ~ExportCommandHeld()
    {
        exportAction->setEnabled(true);
        running = false;
    }
    ExportCommandHeld(const ExportCommandHeld &) = delete;
    ExportCommandHeld &operator=(const ExportCommandHeld &) = delete;

private:
    bool &running;
    QAction *exportAction;
};

} // namespace

bool NorvaneWindow::writeSession(QString sessionDirName)
{
    // A call queued before the command was held back (or made by name) while an export runs is
    // refused without a word; the running export goes on undisturbed.
    if (exportRunning)
        return false;
    // Declared first, so that it is released last, after the writers and decoders.
    const ExportCommandHeld held(exportRunning, form->action_Export_to_Kalvori_Session);

    const QFileInfo target(sessionDirName);
    if (target.exists() || target.isDir()) {
        showWarning(this, tr("Error"),
                    tr("The output folder already exists. Please delete it first before re-exporting."));
        return false;
    }
    // Every file of the session is reached through the folder as it was created, held open: no
    // link or ".." in the chosen path, no real name that text cannot carry and no later swap of
    // the folder can send one file elsewhere. The look for an enclosing session reads the very
    // parent that the folder is made in. The boxes still name the path as chosen.
    SessionFolder folder;
    switch (folder.create(sessionDirName, QLatin1String(descriptionFileName))) {
    case SessionFolder::Creation::InsideSession:
        showWarning(this, tr("Error"), tr("Cannot create a session folder inside another session folder."));
        return false;
    case SessionFolder::Creation::Failed:
        showWarning(this, tr("Error"), tr("Unable to create session folder."));
        return false;
    case SessionFolder::Creation::Created:
        break;
    }

    // Released in reverse: the dialog first, then the writers, then the decoders, each list
    // first to last, and all of it only after the box of the exit has been closed.
    Decoders decoders;
    FlacOutputs outputs;
    ExportProgress progress(this, tr("Processing input files"), tr("Cancel"));
    // Every exit from here on: the dialog goes, then the exit's box is shown.
    const auto fail = [&](const QString &title, const QString &text) {
        progress.close();
        showWarning(this, title, text);
        return false;
    };

    // The rows are read in one go, before any event is processed: rows added, moved or deleted
    // while the export runs do not change it.
    const SessionPlan plan = buildSessionPlan(TrackRow::entriesOf(form->waveList));
    ExportProgress::processEvents();

    for (const QString &path : plan.inputFiles) {
        ExportProgress::processEvents();
        auto decoder = std::make_unique<AudioDecoder>(path, outputRate);
        // Being innermost, a decoder that failed to open goes right after the box, before the rest.
        if (!decoder->isValid())
            return fail(tr("Error"), tr("Unable to open:\n    %1").arg(QDir::toNativeSeparators(path)));
        decoders.list.push_back(std::move(decoder));
    }

    const QString writeFailure = tr("Unable to write:\n    %1");
    progress.setLabel(tr("Creating output files"));
    qint64 estimate = 0;
    for (int o = 0; o < plan.outputNames.size(); ++o) {
        ExportProgress::processEvents();
        if (!outputs.add(folder, plan.outputNames[o] + QStringLiteral(".flac")))
            return fail(tr("Error"), writeFailure.arg(QDir::toNativeSeparators(plan.outputNames[o])));
        const AudioDecoder &source = *decoders.list[static_cast<size_t>(plan.outputSource[o])];
        estimate = saturatingAdd(estimate, samplesIn(source.duration));
    }

    Transfer transfer{outputs, progress, QVector<qint64>(outputs.count(), 0), 0, -1};
    progress.startCounting(estimate);
    std::vector<float> block;
    block.reserve(blockFloats + AudioDecoder::sampleBufferFloats);
    qint64 maxLen = 0;
    Stop stop = Stop::None;
    const QString convertingLabel = tr("Converting %1");
    for (int k = 0; k < plan.inputFiles.size() && stop == Stop::None; ++k) {
        progress.setLabel(convertingLabel.arg(QFileInfo(plan.inputFiles[k]).fileName()));
        ExportProgress::processEvents();
        qint64 sourceLength = 0;
        AudioDecoder &decoder = *decoders.list[static_cast<size_t>(k)];
        stop = convertSource(transfer, decoder, plan.channelMap[k], block, sourceLength);
        block.clear();
        decoders.list[static_cast<size_t>(k)].reset();
        maxLen = std::max(maxLen, sourceLength);
    }
    if (stop == Stop::None && progress.wasCanceled())
        stop = Stop::Cancelled;

    if (stop == Stop::None) {
        progress.setLabel(tr("Padding sound data"));
        progress.setValue(0);
        progress.setBusy();
        ExportProgress::processEvents();
        stop = padOutputs(transfer, maxLen);
    }

    if (stop == Stop::Cancelled) {
        outputs.flushAll();
        return fail(tr("Warning"),
                    tr("The process was cancelled by user.\nIncomplete files are remaining in the session folder"));
    }
    if (stop == Stop::WriteFailed)
        return fail(tr("Error"), writeFailure.arg(QDir::toNativeSeparators(plan.outputNames[transfer.failedOutput])));

    // The FLAC files are completed before the description file marks the folder as a finished
    // session, and before success is claimed: a failure that only completing them reveals (the
    // last frame, the stream information, the stream's buffer) is still reported.
    progress.setLabel(tr("Writing metadata"));
    // Each file waits for the disk as it is completed; events go on between the files.
    const int unfinished = outputs.finishAll(&ExportProgress::processEvents);
    if (unfinished >= 0)
        return fail(tr("Error"), writeFailure.arg(QDir::toNativeSeparators(plan.outputNames[unfinished])));

    // The description marks the folder as a finished session, so it is written only while every
    // output still stands there under its name as the file this export wrote (another program
    // may have renamed, removed or replaced one meanwhile), and only while the chosen path still
    // leads to the folder: success names that path, and a folder swapped for a link meanwhile
    // must not lend its name to another session.
    const int notInPlace = outputs.firstNotInPlace(folder);
    if (notInPlace >= 0)
        return fail(tr("Error"), writeFailure.arg(QDir::toNativeSeparators(plan.outputNames[notInPlace])));
    const QString descriptionName = QLatin1String(descriptionFileName);
    if (!folder.isAt(sessionDirName))
        return fail(tr("Error"), writeFailure.arg(descriptionName));
    const QByteArray description = composeSessionDescription(plan.trackNames, plan.trackFiles, maxLen);
    switch (writeDescription(folder, descriptionName, description)) {
    case Description::NotCreated:
        return fail(tr("Error"), tr("Unable to write:\n    .kalvorisession\n\nIncompete files are left."));
    case Description::NotWritten:
        return fail(tr("Error"), writeFailure.arg(descriptionName));
    case Description::Written:
        break;
    }

    progress.hide();
    progress.close();
    const QString created = tr("The following session was created:\n    %1");
    QMessageBox::information(this, tr("Information"), created.arg(QDir::toNativeSeparators(sessionDirName)),
                             QMessageBox::Ok, QMessageBox::NoButton);
    return true;
}
