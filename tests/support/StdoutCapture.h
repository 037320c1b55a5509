#pragma once

#include <QByteArray>

#include <cstdio>

// Captures what the process writes to file descriptor 1 (printf and anything else) while it
// is alive. stdout is flushed when the capture starts and when it ends, so nothing written
// before leaks in and nothing written inside stays behind in the stdio buffer.
//
// finish() ends the capture and returns the text. A capture that is destroyed without
// finish() (a test that failed or returned early) writes what it caught to the real standard
// output, so that nothing is lost from the test log.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();

    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // False when the capture could not be set up (then nothing is captured).
    bool isActive() const { return savedFd >= 0; }

    // Ends the capture and returns everything written to fd 1 since the start. Later calls
    // return the same text.
    QByteArray finish();

private:
    int savedFd = -1;
    std::FILE *sink = nullptr;
    QByteArray text;
};
