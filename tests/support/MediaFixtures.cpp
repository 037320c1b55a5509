#include "MediaFixtures.h"

#include <QProcess>

namespace fixtures {
namespace {

QString channelExpressions(int channels)
{
    QStringList expressions;
    for (int ch = 0; ch < channels; ++ch)
        expressions << QStringLiteral("0.5*sin(2*PI*%1*t)").arg(220 * (ch + 1));
    return expressions.join(QLatin1Char('|'));
}

} // namespace

bool runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-nostdin"), QStringLiteral("-y")}
                      + arguments);
    if (!process.waitForFinished(120000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString toneWav(const QString &path, int channels, int rate, qint64 frames, const QString &codec)
{
    const QString source = QStringLiteral("aevalsrc=exprs=%1:s=%2:d=%3")
                               .arg(channelExpressions(channels))
                               .arg(rate)
                               .arg(double(frames) / rate + 1.0, 0, 'f', 6);
    const bool ok = runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                               QStringLiteral("-af"), QStringLiteral("atrim=end_sample=%1").arg(frames),
                               QStringLiteral("-c:a"), codec, path});
    return ok ? path : QString();
}

} // namespace fixtures
