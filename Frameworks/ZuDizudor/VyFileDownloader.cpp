#include "VyFileDownloader.h"

VyFileDownloader::VyFileDownloader(const QUrl& url, const QString& destinationPath, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_destinationPath(destinationPath)
{
}

VyFileDownloader::~VyFileDownloader() = default;

void VyFileDownloader::resume()
{
    if (m_state != State::Finished)
        setState(State::Running);
}

void VyFileDownloader::suspend()
{
    if (m_state == State::Running || m_state == State::Idle)
        setState(State::Suspended);
}

void VyFileDownloader::finish()
{
    setState(State::Finished);
}

void VyFileDownloader::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
