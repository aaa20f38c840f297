#pragma once
// Listener of a model-package download. Calls arrive on the main queue.
#include <QtGlobal>

class GeneralProgress
{
public:
    virtual ~GeneralProgress() = default;
    // end: the download is over; code: 0 success, otherwise the failure's code; percent 0 to 100;
    // type: 0 photo package, 1 video package.
    virtual bool progress(bool end, qint64 code, qint64 percent, quint64 type) = 0;
};

// Progress of one engine job (filled in with the engine client).
class ModelHttpHelperProgress
{
public:
    virtual ~ModelHttpHelperProgress() = default;
};
