#pragma once
// zemo::ReminderPlugin ("RemainderPlugin"): programme reminders that the skin
// describes in full, held in memory. A reminder is due from one minute before
// its programme starts until the end the skin gave (one minute after the
// start without one); the earliest due reminder is shown as a modal notice of
// the notification pane ("Reminder" template, data zemo::ReminderDP) and
// checked again every 3 seconds while one is due.
//
//     <Call Functor="ReminderAction:42:1700000000:1700003600:News:Channel One"/>
//     <Event Name="OnUpdateReminder:42:1700000000"/>     fires on add and remove
//     "IsReminder:42:1700000000"                           1 while held
//
// Main thread only.

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "DataProvider/Future.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/Plugin.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {
class CyclicTimer;
class IGuiApplication;
}  // namespace mirel::tm

namespace mirel::zemo {

class NotificationPane;
class ReminderDP;

class ReminderPlugin final : public tm::ITmPlugin {
public:
    struct ReminderKey {
        tm::CStringA Key;
        int64_t Time = 0;

        // "key:time": the key, then the time in decimal (not a number reads as 0).
        static ReminderKey Parse(const tm::TDesC8& text);
        // The reminder key text: the key, ':' and the time in plain decimal.
        tm::CStringA ToText() const;
        friend bool operator==(const ReminderKey& a, const ReminderKey& b) {
            return a.Time == b.Time && a.Key == b.Key;
        }
    };

    struct Reminder {
        tm::CStringA Key;
        int64_t Time = 0;  // the programme's start, Unix seconds
        tm::CStringA FirstHeader;
        tm::CStringA SecondHeader;
        int64_t WindowBegin = 0;  // due from here ...
        int64_t WindowEnd = 0;    // ... until before here

        // "key:time:end:first header:second header" (the second header keeps
        // its colons); a time of 0 or less is 0, an end not after the time is
        // the time + 60; the window opens 60 s before the time (0 for time 0).
        static Reminder Parse(const tm::TDesC8& text);
        ReminderKey GetKey() const { return ReminderKey{Key, Time}; }
    };

    // `application` answers tm::IGuiApplication and its data source, and
    // outlives the plug-in.
    explicit ReminderPlugin(tm::IServiceProvider* application);
    ~ReminderPlugin() override;

    using tm::ITmPlugin::GetWeakSelfHolder;

    tm::TDesC8 GetName() override { return "RemainderPlugin"; }
    void* GetService(const tm::TypeDesc*) override { return nullptr; }

    // "IsReminder:key:time": 1 while such a reminder is held, else 0.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "ReminderAction:", "AddReminder:" and a reminder text, "RemoveReminder:"
    // and a key text, "ReminderFocus:" and an index; parsed when asked.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    // "OnUpdateReminder:" and a reminder key text. Every name may come in
    // parentheses, as a cast tile asks: "(OnUpdateReminder:101:1700000000)".
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;

    // Appends (equal ones too) and plans the next check.
    void Add(const Reminder& reminder);
    // Removes every reminder with this key and time, then checks at once.
    void Remove(const ReminderKey& key);
    // Removes the reminder when one with its key and time is held, else adds it.
    void ReminderAction(const Reminder& reminder);
    // Drops the reminders whose window has ended (their update events fire, as
    // for a removal), shows the earliest due one (or hides its own notice) and
    // plans the next check.
    void Check();
    void SetFocusIndex(int32_t index) { m_FocusIndex = index; }

    const std::vector<Reminder>& GetReminders() const { return m_Reminders; }
    // The planned check (its period is the delay); null when none is planned.
    const tm::shared_ptr<tm::CyclicTimer>& GetCheckTimer() const { return m_CheckTimer; }
    const tm::shared_ptr<ReminderDP>& GetShown() const { return m_Shown; }

private:
    tm::IGuiApplication* Application() const;
    NotificationPane* Pane() const;
    bool Holds(const ReminderKey& key) const;
    // The delay rule: 3 s once a window has begun, else until the earliest
    // window opens, at most 2147483 s.
    uint32_t NextDelayMs(int64_t now) const;
    void PlanCheck(uint32_t delayMs);
    void ShowNotice(const tm::shared_ptr<ReminderDP>& provider);
    void HideOwnNotice();
    // "feedback:ReminderAction" through the application's names, when one answers.
    void RunFeedback();
    void FireUpdate(const ReminderKey& key);
    // Main thread: the on-empty functor of a subscription's event source.
    void DropSubscriptions(const tm::CStringA& keyText);

    tm::IServiceProvider* m_Application;
    std::vector<Reminder> m_Reminders;
    // Key texts compare bytewise; a source goes with its last subscription.
    std::map<tm::CStringA, tm::shared_ptr<tm::EventsHolder>> m_Updates;
    tm::shared_ptr<tm::CyclicTimer> m_CheckTimer;
    int32_t m_FocusIndex = 0;
    tm::shared_ptr<ReminderDP> m_Shown;
};
TM_TYPE_NAME("class zemo::ReminderPlugin", ReminderPlugin)

// The data of a due reminder's notice.
class ReminderDP : public tm::SceneDataProvider {
public:
    // `plugin` (weak) removes the reminder on "Dismiss".
    ReminderDP(const ReminderPlugin::Reminder& reminder, int32_t count,
               const tm::weak_ptr<ReminderPlugin>& plugin = tm::weak_ptr<ReminderPlugin>())
        : m_Reminder(reminder), m_Count(count), m_Plugin(plugin) {}
    ~ReminderDP() override;

    tm::TDesC8 GetClassName() const override { return "ReminderDP"; }
    const tm::TypeDesc* GetType() const override;
    // "Reminder", the notice's template.
    tm::TDesC8 GetType() override { return "Reminder"; }
    // "Id": the key; "Key": the reminder key text.
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override;
    // "FirstHeader", "SecondHeader" (UTF-8 decoded), "Time" (local "HH:MM") and
    // "Date" (the local day: "Today", "Tomorrow" or the date, translated).
    bool GetString(const tm::TDesC8& name, tm::CString& value) override;
    // "Count": the reminders due when it was made.
    bool GetInt(const tm::TDesC8& name, int32_t& value) override;
    // "Dismiss": removes the reminder, as the notice's Remove does (Back on
    // the notice); null without the plug-in.
    tm::Functor GetFunctor(const tm::TDesC8& name) override;
    using tm::DataSource::GetFunctor;
    using tm::DataSource::GetInt;
    using tm::DataSource::GetString;
    using tm::DataSource::GetStringId;

    const ReminderPlugin::Reminder& GetReminder() const { return m_Reminder; }
    int32_t GetCount() const { return m_Count; }

private:
    ReminderPlugin::Reminder m_Reminder;
    int32_t m_Count;
    tm::weak_ptr<ReminderPlugin> m_Plugin;
};
TM_TYPE_NAME("class zemo::ReminderDP", ReminderDP)

}  // namespace mirel::zemo
