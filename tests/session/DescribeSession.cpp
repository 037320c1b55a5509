// Writes a description text to standard output for the JSON check script:
//   describe_session MAXLEN NAMECOUNT NAME... FILE...
// Every NAME and FILE is given as its UTF-16 code units, four hex digits each, so that the
// script can pass any text, lone surrogates included.

#include "SessionDescription.h"

#include <QString>

#include <cstdio>
#include <cstring>

namespace {

bool decodeUnits(const char *hex, QString *text)
{
    const size_t length = std::strlen(hex);
    if (length % 4 != 0)
        return false;
    // Unit by unit, since QString::fromUtf16 would take a leading U+FEFF or U+FFFE for a
    // byte-order mark.
    text->clear();
    for (size_t i = 0; i < length; i += 4) {
        bool ok = false;
        text->append(QChar(QByteArray(hex + i, 4).toUShort(&ok, 16)));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bool maxLenOk = false;
    bool countOk = false;
    const qint64 maxLen = argc > 2 ? QByteArray(argv[1]).toLongLong(&maxLenOk) : 0;
    const int names = argc > 2 ? QByteArray(argv[2]).toInt(&countOk) : -1;
    if (!maxLenOk || !countOk || names < 0 || names > argc - 3) {
        std::fprintf(stderr, "usage: describe_session MAXLEN NAMECOUNT NAME... FILE...\n");
        return 2;
    }

    QStringList trackNames;
    QStringList trackFiles;
    for (int i = 3; i < argc; ++i) {
        QString text;
        if (!decodeUnits(argv[i], &text)) {
            std::fprintf(stderr, "describe_session: not UTF-16 hex: %s\n", argv[i]);
            return 2;
        }
        (i - 3 < names ? trackNames : trackFiles).append(text);
    }

    const QByteArray text = composeSessionDescription(trackNames, trackFiles, maxLen);
    return std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size())
               ? 0
               : 1;
}
