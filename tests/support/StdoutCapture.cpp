/*
 * Sends file descriptor 1 into an anonymous temporary file while the object lives. The constructor
 * saves the old descriptor and swaps the file in with dup2. finish puts the old descriptor back
 * and reads the file into text. The destructor replays anything that finish never collected.
 */
#include "StdoutCapture.h"

#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    sink = std::tmpfile();
    if (!sink)
        return;
    savedFd = ::dup(STDOUT_FILENO);
    // Any failed step undoes the earlier ones and leaves savedFd at -1, so isActive reports false
    // and finish returns empty text.
    if (savedFd < 0 || ::dup2(::fileno(sink), STDOUT_FILENO) < 0) {
        if (savedFd >= 0)
            ::close(savedFd);
        savedFd = -1;
        std::fclose(sink);
        sink = nullptr;
    }
}

StdoutCapture::~StdoutCapture()
{
    if (savedFd < 0)
        return;
    const QByteArray caught = finish();
    if (!caught.isEmpty()) {
        std::fwrite(caught.constData(), 1, static_cast<size_t>(caught.size()), stdout);
        std::fflush(stdout);
    }
}

QByteArray StdoutCapture::finish()
{
    if (savedFd < 0)
        return text;
    std::fflush(stdout);
    ::dup2(savedFd, STDOUT_FILENO);
    ::close(savedFd);
    savedFd = -1;

    std::rewind(sink);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0)
        text.append(chunk, static_cast<int>(got));
    std::fclose(sink);
    sink = nullptr;
    return text;
}
