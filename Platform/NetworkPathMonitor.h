#pragma once
// Whether the network path is usable, as the system reports it. Reports arrive on the main queue:
// the first one is the current state, later ones each time the system reports again. A monitor
// with no usable source (no back end loaded, or a state the system does not know) reports
// nothing. After cancel() no report arrives.
//
// The system source is QNetworkInformation: the "networkmanager" back end (over the system bus)
// when it loads, else "glib" (GIO's netlink monitor, which needs no bus).
#include <functional>
#include <memory>

class NetworkPathMonitor : public std::enable_shared_from_this<NetworkPathMonitor> {
public:
    enum class Status { satisfied, unsatisfied };

    // Where reports come from. start() hands a callback that the source calls, on the main
    // thread, with each state it learns; stop() ends the reports.
    class Source {
    public:
        virtual ~Source() = default;
        virtual void start(std::function<void(Status)> report) = 0;
        virtual void stop() = 0;
    };
    using SourceFactory = std::function<std::shared_ptr<Source>()>;

    explicit NetworkPathMonitor(std::shared_ptr<Source> source = makeSource());
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    void start(std::function<void(Status)> onUpdate);
    void cancel();

    // Loads the system's back end now, on the main thread, so that a later first watch (a cloud
    // run's start) does not pay for it; once per process. Does nothing elsewhere or while a
    // scripted source is installed.
    static void prepareSystemSource();
    // The source new monitors use; tests install a scripted one (empty: the system's).
    static void setSourceFactory(SourceFactory factory);
    static std::shared_ptr<Source> makeSource();

private:
    std::shared_ptr<Source> m_source;
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};
