#pragma once
// Named callbacks run at points of wall-clock time (tm::UnixTimeNow), with the
// pending entries kept in an XML file so that they outlive the run:
//
//     auto schedule = tm::make_shared<tm::PersistentScheduleManager>(settingsFolder, "Schedule.xml");
//     schedule->RegisterListener([](tm::CStringA programme) { Remind(programme); }, "reminder");
//     schedule->Schedule("reminder", tm::UtcTime(start.seconds - 60), tm::ScheduleFireOnce, programmeId);
//
// The main loop calls FireCallbacks once a tick; it runs at most one due entry.
// At most one entry exists for any one second. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/UtcTime.h"

#include <cstdint>
#include <functional>
#include <map>

namespace mirel::tm {

class FSFilter;
class ISerializator;

// Entry behaviours, stored as "fire_once" and "dont_fire_if_missed". Carried
// and kept, but no step reads them: a missed entry fires after loading either way.
enum : int32_t { ScheduleFireOnce = 0, ScheduleDontFireIfMissed = 1 };

class IScheduleManager {
public:
    using Callback = std::function<void(CStringA argument)>;

    virtual ~IScheduleManager() = default;
    // Adds the listener; a name already registered keeps its first callback.
    virtual void RegisterListener(Callback callback, const CStringA& listener) = 0;
    // Runs the earliest entry when it is due.
    virtual void FireCallbacks() = 0;
    // Adds an entry unless one exists for that second (of any listener).
    virtual void Schedule(const CStringA& listener, UtcTime time, int32_t behavior, const CStringA& argument) = 0;
    // Removes the entry of that second when it belongs to the listener.
    virtual void Unschedule(const CStringA& listener, UtcTime time) = 0;
    // Removes every entry of the listener.
    virtual void UnscheduleAll(const CStringA& listener) = 0;
};
TM_TYPE_NAME("class tm::IScheduleManager", IScheduleManager)

// One "Item" of the schedule file.
struct PersistentScheduleItem {
    UtcTime Time{0};
    CStringA Listener;
    int32_t Behavior = ScheduleFireOnce;
    CStringA Argument;

    void Serialize(ISerializator& serializator);
};
TM_TYPE_NAME("struct tm::PersistentScheduleItem", PersistentScheduleItem)

// The file (root "Items") is written through the atomic write whenever the
// entries change, and when the manager goes.
class PersistentScheduleManager : public IScheduleManager, public Referenced {
public:
    // Reads the file; a missing one is written empty, a damaged one is logged,
    // kept as "<path>.bad" (earlier copies moving on, FIO/SetAside.h) and
    // replaced by an empty schedule.
    PersistentScheduleManager(const shared_ptr<FSFilter>& fileSystem, const TDesC8& path);
    ~PersistentScheduleManager() override;
    PersistentScheduleManager(const PersistentScheduleManager&) = delete;
    PersistentScheduleManager& operator=(const PersistentScheduleManager&) = delete;

    void RegisterListener(Callback callback, const CStringA& listener) override;
    // The entry leaves the schedule (and the file) before its callback runs,
    // so a callback that throws blocks no later entry. An entry whose listener
    // is not registered is logged and dropped.
    void FireCallbacks() override;
    void Schedule(const CStringA& listener, UtcTime time, int32_t behavior, const CStringA& argument) override;
    void Unschedule(const CStringA& listener, UtcTime time) override;
    void UnscheduleAll(const CStringA& listener) override;

    size_t GetEntryCount() const { return m_Entries.size(); }

private:
    struct Entry {
        CStringA listener;
        int32_t behavior;
        CStringA argument;
    };

    void Load();
    void Save();
    bool Add(const CStringA& listener, UtcTime time, int32_t behavior, const CStringA& argument);

    std::map<CStringA, Callback> m_Listeners;  // byte order
    std::map<UtcTime, Entry> m_Entries;
    shared_ptr<FSFilter> m_FileSystem;
    CStringA m_Path;
};

}  // namespace mirel::tm
