#pragma once
// Opens a link with the desktop's handler (browser, mail client or the file's application);
// the result is ignored.

class QUrl;

class URLOpen {
public:
    URLOpen() = delete;

    static void open(const QUrl& url);
};
