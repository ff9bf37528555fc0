/*
 * Keeps the programme reminders asked for by name and shows the earliest due one as a notice on
 * the notification pane. GetFunctor, GetInt and GetEvent cut the asked name at its first colon and
 * parse the rest into a Reminder or ReminderKey. Add, Remove and the timer all lead to Check,
 * which drops ended reminders, picks one to show, keeps its ReminderDP in m_Shown and plans its
 * own next run through PlanCheck. Key and time together identify a reminder, and
 * ReminderKey::ToText gives the same identity as the text under which m_Updates files
 * subscriptions.
 */
#include "ORB_ZEMO/Plugins/ReminderPlugin.h"

#include "Core/CyclicTimer.h"
#include "Core/Localizer.h"
#include "Core/TextView.h"
#include "Core/Time.h"
#include "Core/UtcTime.h"
#include "DataProvider/DataSource.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Input/FocusMap.h"
#include "Engine/Menus/Menu.h"
#include "ORB_ZEMO/Controls/NotificationPane.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirel::zemo {

namespace {

// Serves twice: how long before the start the window opens, and how long after the start it closes
// when no usable end was given.
constexpr int64_t kLeadSeconds = 60;
constexpr uint32_t kRecheckMs = 3000;
// In milliseconds this is 2147483000, just under the signed 32-bit limit of 2147483647.
constexpr int64_t kMaxDelaySeconds = 2147483;

// A name cut at its first ':'; the application hands names over whole, and a
// cast tile asks in parentheses: "(OnUpdateReminder:<channel>:<start>)".
tm::SplitResult NameParts(const tm::TDesC8& name) { return tm::Split(tm::WithoutOuterParens(name), ':'); }

}  // namespace

// ---- Records ----

ReminderPlugin::ReminderKey ReminderPlugin::ReminderKey::Parse(const tm::TDesC8& text) {
    // A third part and what follows are ignored, so a full reminder text also parses to its key:
    // "42:1700000000:1700003600:News" gives Key "42" and Time 1700000000.
    const tm::SplitResult key = tm::Split(text, ':');
    const tm::SplitResult time = tm::Split(key.tail, ':');
    return ReminderKey{tm::CStringA(key.head), tm::ParseInt64(time.head)};
}

tm::CStringA ReminderPlugin::ReminderKey::ToText() const {
    tm::CStringA text(Key);
    text += ':';
    text += tm::CStringA::FromInt64(Time).Des();
    return text;
}

// "42:1700000000:1700003600:News:Channel One" gives a window from 1699999940 until 1700003600.
// With an end of 0 the window closes at 1700000060 instead.
ReminderPlugin::Reminder ReminderPlugin::Reminder::Parse(const tm::TDesC8& text) {
    const tm::SplitResult key = tm::Split(text, ':');
    const tm::SplitResult time = tm::Split(key.tail, ':');
    const tm::SplitResult end = tm::Split(time.tail, ':');
    const tm::SplitResult first = tm::Split(end.tail, ':');
    Reminder reminder;
    reminder.Key = tm::CStringA(key.head);
    reminder.Time = std::max<int64_t>(tm::ParseInt64(time.head), 0);
    reminder.FirstHeader = tm::CStringA(first.head);
    reminder.SecondHeader = tm::CStringA(first.tail);
    // With time 0 a positive end is kept, so that reminder is due at once and until that end. With
    // time 0 and no end both bounds are 0, and the next Check drops the reminder as ended.
    int64_t windowEnd = tm::ParseInt64(end.head);
    if (windowEnd <= 0 || windowEnd <= reminder.Time) windowEnd = reminder.Time == 0 ? 0 : reminder.Time + kLeadSeconds;
    reminder.WindowBegin = reminder.Time == 0 ? 0 : reminder.Time - kLeadSeconds;
    reminder.WindowEnd = windowEnd;
    return reminder;
}

// ---- ReminderDP ----

ReminderDP::~ReminderDP() = default;

const tm::TypeDesc* ReminderDP::GetType() const { return tm::TypeOf<ReminderDP>(); }

// "Key" has the form that "RemoveReminder:" and "OnUpdateReminder:" take after their colon, while
// "Id" lacks the time and so does not tell two showings of one key apart.
bool ReminderDP::GetStringId(const tm::TDesC8& name, tm::CStringA& value) {
    if (name == tm::TDesC8("Id")) {
        value = m_Reminder.Key;
        return true;
    }
    if (name == tm::TDesC8("Key")) {
        value = m_Reminder.GetKey().ToText();
        return true;
    }
    return false;
}

bool ReminderDP::GetString(const tm::TDesC8& name, tm::CString& value) {
    if (name == tm::TDesC8("FirstHeader")) {
        value = tm::CString::FromUtf8(m_Reminder.FirstHeader);
        return true;
    }
    if (name == tm::TDesC8("SecondHeader")) {
        value = tm::CString::FromUtf8(m_Reminder.SecondHeader);
        return true;
    }
    if (name == tm::TDesC8("Time")) {
        value = tm::UtcTime::FormatClock(tm::UtcTime(m_Reminder.Time), "HM");
        return true;
    }
    if (name == tm::TDesC8("Date")) {
        // Made when the notice shows, in the language shown then.
        value = tm::Translate(tm::UtcTime::FormatRelativeDay(tm::UtcTime(m_Reminder.Time)));
        return true;
    }
    return false;
}

bool ReminderDP::GetInt(const tm::TDesC8& name, int32_t& value) {
    if (name != tm::TDesC8("Count")) return false;
    value = m_Count;
    return true;
}

// The plug-in is held weakly, so a notice that outlives it answers null here instead of keeping it
// alive.
tm::Functor ReminderDP::GetFunctor(const tm::TDesC8& name) {
    if (name != tm::TDesC8("Dismiss") || m_Plugin.expired()) return nullptr;
    return tm::MakeWeakMemberFunctor(m_Plugin, &ReminderPlugin::Remove, m_Reminder.GetKey());
}

// ---- ReminderPlugin ----

ReminderPlugin::ReminderPlugin(tm::IServiceProvider* application) : m_Application(application) {}

ReminderPlugin::~ReminderPlugin() = default;

tm::IGuiApplication* ReminderPlugin::Application() const {
    return tm::FindService<tm::IGuiApplication>(m_Application);
}

NotificationPane* ReminderPlugin::Pane() const {
    return tm::FindService<NotificationPane>(m_Application);
}

bool ReminderPlugin::GetInt(const tm::TDesC8& name, int32_t& value) {
    const tm::SplitResult parts = NameParts(name);
    if (parts.head != tm::TDesC8("IsReminder")) return false;
    value = Holds(ReminderKey::Parse(parts.tail)) ? 1 : 0;
    return true;
}

// The text is parsed when the functor is made, not when it is called. The functors hold the
// plug-in weakly, so a skin that keeps one does not keep the plug-in.
tm::Functor ReminderPlugin::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = NameParts(name);
    const tm::weak_ptr<ReminderPlugin> self(this);
    if (parts.head == tm::TDesC8("ReminderAction"))
        return tm::MakeWeakMemberFunctor(self, &ReminderPlugin::ReminderAction, Reminder::Parse(parts.tail));
    if (parts.head == tm::TDesC8("AddReminder"))
        return tm::MakeWeakMemberFunctor(self, &ReminderPlugin::Add, Reminder::Parse(parts.tail));
    if (parts.head == tm::TDesC8("RemoveReminder"))
        return tm::MakeWeakMemberFunctor(self, &ReminderPlugin::Remove, ReminderKey::Parse(parts.tail));
    if (parts.head == tm::TDesC8("ReminderFocus"))
        return tm::MakeWeakMemberFunctor(self, &ReminderPlugin::SetFocusIndex, tm::ParseInt(parts.tail));
    return nullptr;
}

tm::shared_ptr<tm::Future> ReminderPlugin::GetEvent(const tm::TDesC8& name) {
    const tm::SplitResult parts = NameParts(name);
    if (parts.head != tm::TDesC8("OnUpdateReminder")) return nullptr;
    // The text is stored as it was asked, while FireUpdate looks up what ToText writes. A
    // subscription is therefore reached only when its time is in plain decimal, without leading
    // zeros or further parts.
    const tm::CStringA keyText(parts.tail);
    tm::shared_ptr<tm::EventsHolder>& updates = m_Updates[keyText];
    if (!updates) {
        updates = tm::make_shared<tm::EventsHolder>();
        updates->SetOnEmpty(tm::MakeWeakMemberFunctor(this, &ReminderPlugin::DropSubscriptions, keyText));
    }
    return updates->CreateTrackedFuture();
}

// The next GetEvent for this text makes a new events holder.
void ReminderPlugin::DropSubscriptions(const tm::CStringA& keyText) { m_Updates.erase(keyText); }

bool ReminderPlugin::Holds(const ReminderKey& key) const {
    return std::any_of(m_Reminders.begin(), m_Reminders.end(),
                       [&key](const Reminder& reminder) { return reminder.GetKey() == key; });
}

// Nothing is shown from here: a reminder whose window is already open gets the 3 s delay and
// appears at the next check. The reminder is stored before the event fires, so a subscriber that
// asks "IsReminder" reads 1.
void ReminderPlugin::Add(const Reminder& reminder) {
    m_Reminders.push_back(reminder);
    PlanCheck(NextDelayMs(tm::UnixTimeNow()));
    FireUpdate(reminder.GetKey());
}

// Check runs between the erase and the event, so by the time subscribers are told the notice has
// been hidden or given to the next due reminder. The event fires even when nothing matched.
void ReminderPlugin::Remove(const ReminderKey& key) {
    std::erase_if(m_Reminders, [&key](const Reminder& reminder) { return reminder.GetKey() == key; });
    Check();
    FireUpdate(key);
}

// Equal reminders added more than once all go in one call, since Remove erases every match.
void ReminderPlugin::ReminderAction(const Reminder& reminder) {
    if (Holds(reminder.GetKey()))
        Remove(reminder.GetKey());
    else
        Add(reminder);
}

void ReminderPlugin::Check() {
    const int64_t now = tm::UnixTimeNow();
    // Those whose window has ended go as a removal goes: their marks are told.
    std::vector<ReminderKey> ended;
    std::erase_if(m_Reminders, [now, &ended](const Reminder& reminder) {
        if (reminder.WindowEnd > now) return false;
        ended.push_back(reminder.GetKey());
        return true;
    });

    // Among the due reminders the smallest start time wins, and on a tie the one added first,
    // because the comparison is strict. The others only raise the count.
    const Reminder* chosen = nullptr;
    int32_t due = 0;
    for (const Reminder& reminder : m_Reminders) {
        if (reminder.WindowBegin > now || now >= reminder.WindowEnd) continue;
        ++due;
        if (!chosen || reminder.Time < chosen->Time) chosen = &reminder;
    }
    if (!chosen) {
        // The order matters: HideOwnNotice recognises the notice by m_Shown, so clearing that
        // first would leave it on the pane.
        HideOwnNotice();
        m_Shown = nullptr;
        PlanCheck(NextDelayMs(now));
    } else {
        // Same means equal key and time. When a later programme also comes due, the count goes
        // from 1 to 2 and the notice is remade, but the feedback stays silent because the chosen
        // reminder has not changed.
        const bool same = m_Shown && m_Shown->GetReminder().GetKey() == chosen->GetKey();
        // The hook runs when a notice first shows and when another takes its
        // place, not at every check of the same one.
        if (!same) RunFeedback();
        // The notice the pane still shows for the same reminder and count stays
        // as it is: made again, it would take the viewer's focus back to its
        // first button every few seconds. One the pane lost (another notice
        // took its place, or it was refused) is shown again.
        NotificationPane* pane = Pane();
        if (!(same && m_Shown->GetCount() == due && pane && pane->GetProvider() == m_Shown)) {
            m_Shown.reset(new ReminderDP(*chosen, due, tm::weak_ptr<ReminderPlugin>(this)));
            ShowNotice(m_Shown);
        }
        PlanCheck(kRecheckMs);
    }
    // An equal reminder with a later end may still be held, for example ends 1700000600 and
    // 1700003600 for one key and time. Its mark stays set, so no event fires until the last one
    // goes. The list is local, so callbacks may change m_Reminders meanwhile.
    for (const ReminderKey& key : ended)
        if (!Holds(key)) FireUpdate(key);
}

void ReminderPlugin::RunFeedback() {
    auto* names = tm::FindService<tm::DataSource>(m_Application);
    if (names) tm::CallFunctorByName(tm::weak_ptr<tm::DataSource>(names), "feedback:ReminderAction");
}

// A window that opens in 3600 s gives 3600000 ms. One 30 days off (2592000 s) is cut to 2147483 s;
// the check then finds nothing due and plans the remaining 444517 s.
uint32_t ReminderPlugin::NextDelayMs(int64_t now) const {
    if (m_Reminders.empty()) return kRecheckMs;
    int64_t begin = m_Reminders.front().WindowBegin;
    for (const Reminder& reminder : m_Reminders) begin = std::min(begin, reminder.WindowBegin);
    const int64_t seconds = begin - now;
    if (seconds < 3) return kRecheckMs;
    return uint32_t(std::min(seconds, kMaxDelaySeconds) * 1000);
}

// The earlier timer is released first, so at most one check is planned, and none once the list is
// empty. Check calls this on each run, which lets the delay change from one run to the next.
void ReminderPlugin::PlanCheck(uint32_t delayMs) {
    m_CheckTimer = nullptr;
    if (m_Reminders.empty()) return;
    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::ITimerManager> timers = application ? application->GetTimerManager() : nullptr;
    if (timers) m_CheckTimer = timers->AddTimer(tm::MakeWeakMemberFunctor(this, &ReminderPlugin::Check), delayMs);
}

// Focus is set only after the pane has accepted the notice. If it refuses, m_Shown is still set
// but is not the pane's provider, so the next check tries again.
void ReminderPlugin::ShowNotice(const tm::shared_ptr<ReminderDP>& provider) {
    NotificationPane* pane = Pane();
    if (!pane || !pane->Show(provider, NotificationPane::kNoTimeout, true)) return;
    tm::IGuiApplication* application = Application();
    const tm::shared_ptr<tm::Menu> menu = application ? application->GetTopMenu() : nullptr;
    if (!menu || !menu->m_FocusMap) return;
    // The notice's own buttons make up the menu's map now: the index counts them.
    if (const tm::shared_ptr<tm::Focusable> focusable = menu->m_FocusMap->GetByIndex(uint32_t(m_FocusIndex)))
        menu->SetFocus(focusable);
}

// The pane is shared with other notices, so it is hidden only while it still shows the very
// provider made here.
void ReminderPlugin::HideOwnNotice() {
    NotificationPane* pane = Pane();
    if (pane && m_Shown && pane->GetProvider().get() == m_Shown.get()) pane->Hide();
}

void ReminderPlugin::FireUpdate(const ReminderKey& key) {
    const auto found = m_Updates.find(key.ToText());
    if (found == m_Updates.end()) return;
    // Held: a subscriber may drop the last subscription from its callback.
    const tm::shared_ptr<tm::EventsHolder> updates = found->second;
    updates->Fire(nullptr);
}

}  // namespace mirel::zemo
