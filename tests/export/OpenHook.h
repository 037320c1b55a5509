#pragma once

#include <QString>

#include <functional>

// Another program that acts the instant this test program opens a given path: this program's
// own open stands in front of the system's, so that the action falls exactly before the system
// resolves the path (a link on the way re-pointed, say).
namespace openhook {

// Runs action once, right before the next open of exactly path. Nothing happens before it is
// armed, nor after it has run.
void beforeOpening(const QString &path, std::function<void()> action);

// Whether the armed action has run.
bool happened();

} // namespace openhook
