#pragma once
// shared_ptr ownership of QObject models that several threads hold: the last reference may drop
// on any thread, but a QObject must be destroyed on the thread it lives in.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

struct QObjectThreadDeleter
{
    void operator()(QObject* object) const
    {
        if (!object)
            return;
        if (object->thread() == QThread::currentThread() || !object->thread()->isRunning())
            delete object;
        else
            object->deleteLater();
    }
};

template <typename T, typename... Args>
std::shared_ptr<T> makeSharedObject(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), QObjectThreadDeleter());
}

// Objects created on a worker thread are handed to the main thread before anybody else sees
// them, so their queued signals and timers belong to the main event loop.
inline void moveToMainThread(QObject* object)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (object->thread() != app->thread() && object->thread() == QThread::currentThread())
            object->moveToThread(app->thread());
    }
}
