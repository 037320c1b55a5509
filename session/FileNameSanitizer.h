#pragma once

#include <QString>

// Turns a track name into the base name of its FLAC file (the name without ".flac").
// Whitespace is trimmed and inner runs become one space (QString::simplified); then every
// UTF-16 code unit that is below U+0020 or that Windows, shells or the session reader treat
// specially is replaced one for one by "_". Nothing else changes: no length limit, no case
// folding, no handling of reserved device names or leading dots. An empty or all-whitespace
// name gives the empty base name.
QString sanitizeFileName(const QString &trackName);
