#include "SessionDescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <iterator>

namespace {

// The session reader knows the tracks by these identifiers, row i taking entry i.
const char *const mappingTable[] = {
    "i.0",  "i.1",  "i.2",  "i.3",  "i.4",  "i.5",  "i.6",  "i.7",  "i.8",  "i.9",  "i.10",
    "i.11", "i.12", "i.13", "i.14", "i.15", "i.16", "i.17", "i.18", "i.19", "l.0",  "l.1",
};
constexpr int mappingTableSize = int(std::size(mappingTable));

constexpr double sampleRate = 48000.0;

// Qt writes a UTF-16 surrogate without its partner as a \uXXXX escape; the reader expects a
// question mark in its place, so the text handed to Qt already has one there.
QString withLoneSurrogatesReplaced(QString text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QLatin1Char('?');
    }
    return text;
}

// Qt 5.15 writes every JSON integer through a double, so a length beyond 2^53 samples would
// come out rounded. The "lengthSamples" member line is found by its indentation (array
// elements sit deeper, and strings never hold a raw line feed) and gets the exact value.
QByteArray withExactLengthSamples(QByteArray text, qint64 maxLen)
{
    static const QByteArray memberStart = QByteArrayLiteral("\n    \"lengthSamples\": ");
    const int start = text.indexOf(memberStart);
    const int valueStart = start + memberStart.size();
    const int valueEnd = text.indexOf(',', valueStart);
    if (start < 0 || valueEnd < 0)
        return text;
    return text.replace(valueStart, valueEnd - valueStart, QByteArray::number(maxLen));
}

} // namespace

QByteArray composeSessionDescription(const QStringList &trackNames, const QStringList &trackFiles,
                                     qint64 maxLen)
{
    const int rows = std::min({trackNames.size(), trackFiles.size(), mappingTableSize});

    QJsonArray names;
    QJsonArray mapping;
    QJsonArray files;
    for (int i = 0; i < rows; ++i) {
        names.append(withLoneSurrogatesReplaced(trackNames.at(i)));
        mapping.append(QLatin1String(mappingTable[i]));
        files.append(withLoneSurrogatesReplaced(trackFiles.at(i)));
    }

    QJsonObject description;
    description.insert(QStringLiteral("ext"), QStringLiteral(".flac"));
    description.insert(QStringLiteral("sampleRate"), int(sampleRate));
    description.insert(QStringLiteral("complete"), true);
    description.insert(QStringLiteral("names"), names);
    description.insert(QStringLiteral("mapping"), mapping);
    description.insert(QStringLiteral("files"), files);
    description.insert(QStringLiteral("lengthSamples"), maxLen);
    description.insert(QStringLiteral("lengthSeconds"), double(maxLen) / sampleRate);

    return withExactLengthSamples(QJsonDocument(description).toJson(QJsonDocument::Indented),
                                  maxLen);
}
