#pragma once
// Queues, delayed work, timers, semaphores and the clock they all measure time on.
#include "DispatchClock.h"
#include "DispatchQueue.h"
#include "DispatchSemaphore.h"
#include "DispatchTimer.h"
