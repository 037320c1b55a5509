#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What one export writes, worked out from the track rows before any audio is touched.
// Inputs are the distinct source paths; outputs are the FLAC files, one per distinct base
// name. A base name belongs to one source channel only: rows of that channel whose names
// sanitise alike share its output, and a row of any other channel gets "_" appended until
// the name is free.
struct SessionPlan {
    QStringList inputFiles;                       // distinct source paths, first-use order
    QHash<QString, int> inputIndex;               // source path -> position in inputFiles
    QVector<QVector<QPair<int, int>>> channelMap; // per input: (source channel, output index)
    QHash<QString, QPair<QString, int>> usedNames; // base name -> (source path, channel)
    QStringList outputNames;                      // base names, output order
    QVector<int> outputSource;                    // input index per output
    QStringList trackFiles;                       // per row: base name of its output
    QStringList trackNames;                       // per row: track name as the row holds it
};

// Builds the plan in one pass over the rows, top row first. Each row is a track row's
// user-role list: {track name, source path, source channel as decimal text}. A channel
// text that is not an int gives channel 0; a missing entry counts as empty text.
SessionPlan buildSessionPlan(const QVector<QStringList> &rows);
