/*
 * Turns the track rows into a plan in one pass, before any audio is read. inputFor gives each
 * distinct source path one index, claimableName settles the output base name for a source channel,
 * and buildSessionPlan keeps the per-row, per-input and per-output lists in step.
 */
#include "SessionPlan.h"

#include "FileNameSanitizer.h"

namespace {

int inputFor(SessionPlan &plan, const QString &path)
{
    const auto found = plan.inputIndex.constFind(path);
    if (found != plan.inputIndex.constEnd())
        return found.value();
    const int index = plan.inputFiles.size();
    plan.inputIndex.insert(path, index);
    plan.inputFiles.append(path);
    // channelMap gets an empty list for each new input, so it stays indexed like inputFiles, even
    // for an input none of whose channels gets an output.
    plan.channelMap.append(QVector<QPair<int, int>>());
    return index;
}

// Appends "_" while the name is held by another source channel; the result is either free
// or held by owner itself.
QString claimableName(const SessionPlan &plan, QString base, const QPair<QString, int> &owner)
{
    // If rows from a.wav channel 0 and b.wav channel 0 both sanitise to K, the b.wav row gets K_,
    // or K__ if K_ is held too.
    for (auto held = plan.usedNames.constFind(base);
         held != plan.usedNames.constEnd() && held.value() != owner;
         held = plan.usedNames.constFind(base)) {
        base += QLatin1Char('_');
    }
    return base;
}

} // namespace

SessionPlan buildSessionPlan(const QVector<QStringList> &rows)
{
    SessionPlan plan;
    for (const QStringList &row : rows) {
        const QString name = row.value(0);
        const QString path = row.value(1);
        const int input = inputFor(plan, path);
        const int channel = row.value(2).toInt(); // 0 when not an int
        const QPair<QString, int> owner(path, channel);

        const QString base = claimableName(plan, sanitizeFileName(name), owner);
        // A base that is already held here belongs to this row's own channel, so the row shares
        // that output and adds no new one.
        if (!plan.usedNames.contains(base)) {
            plan.usedNames.insert(base, owner);
            plan.channelMap[input].append({channel, plan.outputNames.size()});
            plan.outputNames.append(base);
            plan.outputSource.append(input);
        }
        plan.trackFiles.append(base);
        plan.trackNames.append(name);
    }
    return plan;
}
