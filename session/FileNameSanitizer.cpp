#include "FileNameSanitizer.h"

namespace {

// Tab, line feed and carriage return are listed for completeness: simplified() has already
// turned them into spaces by the time this set is consulted.
const QString &forbiddenCharacters()
{
    static const QString set = QStringLiteral("/:*`\"'|<>?&\\\t\n\r%\x7f");
    return set;
}

} // namespace

QString sanitizeFileName(const QString &trackName)
{
    QString base = trackName.simplified();
    const QString &forbidden = forbiddenCharacters();
    for (QChar &c : base) {
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    return base;
}
