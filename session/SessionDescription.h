#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// The bytes of a session folder's ".kalvorisession" file: one JSON object in QJsonDocument's
// indented form (UTF-8, keys in code order, line feeds only) with "complete", "ext", "files",
// "lengthSamples", "lengthSeconds", "mapping", "names" and "sampleRate".
//
// Row i is described by trackNames[i], trackFiles[i] and the i-th of the reader's 22 fixed
// mapping identifiers. The track list never holds more rows than there are identifiers; should
// more rows arrive, or lists of unequal length, only the rows that have a name, a file and an
// identifier are described, so the three arrays always have equal length.
QByteArray composeSessionDescription(const QStringList &trackNames, const QStringList &trackFiles,
                                     qint64 maxLen);
