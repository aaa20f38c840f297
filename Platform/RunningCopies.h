#pragma once
// Every copy of the application a user runs shares one private folder (Paths::privateRoot), so
// what start-up and quit empty there (the temporary folder, the repair kinds' save folders) may
// hold another running copy's work in progress. Each copy therefore holds a shared lock on
// "running.lock" in that folder from its first cleaning on until it ends (the kernel lets it go
// when the process ends, a crash included), and empties the shared folders only when it can hold
// that lock alone. A second file, "cleaning.lock", is held alone around each such attempt, so that
// no copy starts or checks while another is cleaning or briefly without its shared lock.
// Any thread; the attempts of one process run one at a time.
#include <functional>

class RunningCopies {
public:
    // Runs clean when no other copy of the application runs, and returns true; otherwise runs
    // nothing and returns false. From the first call on this process counts as a running copy. A
    // call made while another copy is cleaning waits until that copy is done. When the lock
    // files cannot be opened (no private folder), nothing is cleaned.
    static bool cleanIfAlone(const std::function<void()>& clean);

    // Tests: this process stops counting as a running copy, as if it had ended.
    static void leaveForTesting();
};
