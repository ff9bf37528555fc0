/*
 * Drives a TV guide screen around a grid control that is looked up by name on Reload and may be
 * absent. The constructor reads the channel and start time from a key, and Reload fills the grid
 * from the application model and then applies them. When the model reports a channel change, the
 * position is saved, the rows are rebuilt and the position is put back. GetSpore records where the
 * grid stands, and the spore's Create builds the same kind of key again, so a recreated menu opens
 * at that place.
 */
#include "ORB_ZEMO/TVGuide/HaldenTVGuideMenu.h"

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/TextView.h"
#include "Core/UtcTime.h"
#include "DataProvider/ProxyProviders.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Menus/MenuInfo.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "Protocols/Model/Channel.h"
#include "SceneGraph/ElementSearch.h"

#include <vector>

namespace mirel::zemo {

namespace {

// One enclosing pair of parentheses off the text.
tm::TDesC8 StripParens(const tm::TDesC8& text) {
    // The length is tested first, so an empty text is not indexed. "()" gives an empty text.
    if (text.Length() >= 2 && text[0] == '(' && text[text.Length() - 1] == ')')
        return text.Mid(1, text.Length() - 2);
    return text;
}

// Decimal digits only, within 64 bits unsigned; false otherwise.
bool ParseUnsigned(const tm::TDesC8& text, uint64_t& value) {
    if (text.Length() == 0) return false;
    uint64_t result = 0;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 read so
        // far, a next digit 5 gives exactly the 64-bit maximum and passes, while 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    // Written on success alone, so a caller's value survives a failed parse.
    value = result;
    return true;
}

// An optional '-' and decimal digits within 64 bits signed; false otherwise.
bool ParseSigned(const tm::TDesC8& text, int64_t& value) {
    const bool negative = text.Length() > 0 && text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseUnsigned(negative ? text.Mid(1, text.Length() - 1) : text, magnitude)) return false;
    // The negative range reaches one further: 9223372036854775808 is accepted with a minus sign
    // and refused without.
    if (magnitude > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX))) return false;
    // The subtraction is done unsigned, where wrapping is defined; negating the lowest value as a
    // signed number would overflow.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

orb::ZEMOModel* ApplicationModel() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    return tm::FindService<orb::ZEMOModel>(services);
}

tm::shared_ptr<tm::ITimerManager> ApplicationTimers() {
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    auto* gui = tm::FindService<tm::IGuiApplication>(services);
    return gui ? gui->GetTimerManager() : nullptr;
}

// A null channel gives an empty id, so callers need no check of their own.
tm::CStringA ChannelIdOf(const tm::shared_ptr<tm::SceneDataProvider>& channel) {
    tm::CStringA id;
    if (channel) channel->GetStringId("Id", id);
    return id;
}

}  // namespace

// ---- HaldenTVGuideMenu ----

HaldenTVGuideMenu::HaldenTVGuideMenu(const tm::TDesC8& source, const tm::TDesC8& second, const tm::TDesC8& key)
    : tm::Menu(source, second, key, nullptr) {
    // After the outer parentheses are removed, a part such as "(channel_id:7)" loses its own pair
    // and splits into "channel_id" and "7". Parts with other names, such as the genre, are
    // ignored.
    tm::Tokenizer parts(StripParens(key), ':');
    while (parts.Next()) {
        const tm::SplitResult entry = tm::Split(StripParens(parts.Token()), ':');
        if (entry.head == tm::TDesC8("channel_id")) {
            m_ChannelId = tm::CStringA(entry.tail);
        } else if (entry.head == tm::TDesC8("start_time")) {
            uint64_t seconds = 0;
            // An empty start_time, which a spore writes for a grid that is on air, fails to parse
            // and leaves m_StartTime as it was.
            if (ParseUnsigned(entry.tail, seconds)) m_StartTime = int64_t(seconds);
        }
    }
    // The listener holds the menu weakly, so the model's subscription does not keep it alive.
    if (orb::ZEMOModel* model = ApplicationModel())
        m_ModelSubscription = model->AddListener(
            tm::MakeWeakMemberFunctor(tm::weak_ptr<HaldenTVGuideMenu>(this), &HaldenTVGuideMenu::OnChannelsChanged));
}

HaldenTVGuideMenu::~HaldenTVGuideMenu() = default;

// Takes "source:second:key". In a name such as "guide::((channel_id:7))" the second part is empty,
// and the colons inside the key stay in the last tail.
tm::shared_ptr<tm::Menu> HaldenTVGuideMenu::Create(const tm::TDesC8& name) {
    const tm::SplitResult first = tm::Split(name, ':');
    const tm::SplitResult second = tm::Split(first.tail, ':');
    return tm::shared_ptr<tm::Menu>(new HaldenTVGuideMenu(first.head, second.head, second.tail));
}

bool HaldenTVGuideMenu::Reload(const tm::SceneLoadContext& context) {
    if (!tm::Menu::Reload(context)) return false;
    m_Grid = tm::dynamic_pointer_cast<ZEMOTVGuideCtrl>(
        tm::FindElementByName(tm::shared_ptr<tm::BaseSGElement>(GetMenuInfo()), "TvGuideControl"));
    // The rows must be in place before a channel can be selected. A grid with no current channel
    // afterwards has nothing to position, and the stored place is not applied.
    UpdateChannels();
    if (m_Grid && m_Grid->GetCurrentChannel()) {
        m_Grid->SetCurrentChannel(m_ChannelId);
        if (m_StartTime > 0) m_Grid->SetCurrentTime(tm::UtcTime(m_StartTime));
        m_Grid->CarryFailures(m_FailedChannels);
    }
    ApplyChannelsConfig();
    UpdateCurrentChannelId();
    return true;
}

void HaldenTVGuideMenu::ApplyChannelsConfig() {
    ApplyConfig(m_Grid && m_Grid->GetCurrentChannel() ? tm::TDesC8("OnNonEmptyChannels")
                                                      : tm::TDesC8("OnEmptyChannels"));
}

// Grid and number finder are built from the same copy of the list, so they agree on the channels.
// Without a model the list is empty, which also clears the grid.
void HaldenTVGuideMenu::UpdateChannels() {
    if (!m_Grid) return;
    orb::ZEMOModel* model = ApplicationModel();
    std::vector<tm::shared_ptr<orb::Channel>> channels;
    if (model) channels = model->Channels;
    m_Grid->SetChannels(std::vector<tm::shared_ptr<tm::SceneDataProvider>>(channels.begin(), channels.end()));
    m_Finder = tm::shared_ptr<orb::ChannelsNumberFinder>(new orb::ChannelsNumberFinder(
        channels, ApplicationTimers(),
        tm::MakeWeakMemberFunctor(tm::weak_ptr<HaldenTVGuideMenu>(this), &HaldenTVGuideMenu::DisableFindChannelLabel)));
}

void HaldenTVGuideMenu::DisableFindChannelLabel() { ApplyScript("DisableFindChannelLabel"); }

void HaldenTVGuideMenu::OnChannelsChanged() {
    if (m_Grid && m_Grid->GetCurrentChannel()) {
        // Channel, time and failures are read before ResetRows, and they are put back once the new
        // channels are set. The channel is remembered by id because the list may hold different
        // objects or another order.
        const tm::CStringA id = ChannelIdOf(m_Grid->GetCurrentChannel());
        const tm::UtcTime time = m_Grid->GetCurrentTime();
        const std::vector<tm::CStringA> failed = m_Grid->GetFailedChannels();
        m_Grid->ResetRows();
        UpdateChannels();
        m_Grid->SetCurrentChannel(id);
        m_Grid->SetCurrentTime(time);
        m_Grid->CarryFailures(failed);
    }
    ApplyChannelsConfig();
}

void HaldenTVGuideMenu::UpdateCurrentChannelId() {
    const tm::CStringA id = m_Grid ? ChannelIdOf(m_Grid->GetCurrentChannel()) : tm::CStringA();
    if (id != m_CurrentChannelId) m_CurrentChannelId = id;
}

tm::shared_ptr<tm::MenuSpore> HaldenTVGuideMenu::GetSpore() {
    // A click moves the grid to another row without a key press: the spore
    // takes the row the grid is on now, with the grid's target time.
    UpdateCurrentChannelId();
    tm::shared_ptr<HaldenTVGuideMenuSpore> spore(new HaldenTVGuideMenuSpore());
    spore->m_ChannelId = m_CurrentChannelId;
    if (m_Grid) {
        // On air the start time stays empty, so the recreated menu sets no time of its own.
        if (!m_Grid->FocusesOnAir()) spore->m_StartTime = m_Grid->GetTargetTime().ToCStringA();
        spore->m_FailedChannels = m_Grid->GetFailedChannels();
    }
    spore->m_MenuSource = GetSource();
    return spore;
}

tm::shared_ptr<tm::SceneDataProvider> HaldenTVGuideMenu::GetItem(const tm::TDesC8& name) {
    if (name == tm::TDesC8("ChannelsFinder")) return m_Finder;
    // The proxy refers to the menu weakly, so whoever keeps the item does not keep the menu alive.
    if (name == tm::TDesC8("Menu"))
        return tm::shared_ptr<tm::SceneDataProvider>(new tm::ProxyProvider<tm::weak_ptr<tm::DataSource>>(
            tm::weak_ptr<tm::DataSource>(static_cast<tm::DataSource*>(this))));
    if (name == tm::TDesC8("Channel")) return m_Grid ? m_Grid->GetCurrentChannel() : nullptr;
    return tm::Menu::GetItem(name);
}

bool HaldenTVGuideMenu::GetString(const tm::TDesC8& name, tm::CString& value) {
    // The date comes from the grid alone; without one the answer is false and the base menu is not
    // asked.
    if (name == tm::TDesC8("Date")) return m_Grid && m_Grid->GetString(name, value);
    return tm::Menu::GetString(name, value);
}

tm::Functor HaldenTVGuideMenu::GetFunctor(const tm::TDesC8& name) {
    const tm::SplitResult parts = tm::Split(name, ':');
    if (name == tm::TDesC8("UpdateData"))
        return tm::MakeWeakMemberFunctor(tm::weak_ptr<HaldenTVGuideMenu>(this), &HaldenTVGuideMenu::UpdateData);
    if (name == tm::TDesC8("NoAnswer"))
        return tm::MakeWeakMemberFunctor(tm::weak_ptr<HaldenTVGuideMenu>(this),
                                         &HaldenTVGuideMenu::ShowFailureWhileAsking);
    // "SetTime:" with nothing after it is not taken here and goes to the base menu. The text is
    // copied into the functor, which may run later than this call.
    if (parts.head == tm::TDesC8("SetTime") && parts.tail.Length() > 0)
        return tm::MakeWeakMemberFunctor(tm::weak_ptr<HaldenTVGuideMenu>(this), &HaldenTVGuideMenu::SetTime,
                                         tm::CStringA(parts.tail));
    return tm::Menu::GetFunctor(name);
}

void HaldenTVGuideMenu::UpdateData() {
    if (m_Grid) m_Grid->ResetRows();
}

void HaldenTVGuideMenu::ShowFailureWhileAsking() {
    if (m_Grid) m_Grid->ShowFailureWhileAsking();
}

void HaldenTVGuideMenu::SetTime(const tm::CStringA& seconds) {
    int64_t value = 0;
    // "-5" parses but is refused along with zero, so the grid is asked to jump to positive times
    // alone.
    if (!m_Grid || !ParseSigned(seconds, value) || value <= 0) return;
    m_Grid->JumpToTime(tm::UtcTime(value));
}

tm::EEventResult HaldenTVGuideMenu::OnKeyDown(tm::EKeyCode key) {
    // Without a grid the key is swallowed, so the base menu does not act on it.
    if (!m_Grid) return tm::EventHandled;
    return tm::Menu::OnKeyDown(key);
}

tm::EEventResult HaldenTVGuideMenu::OnKeyPress(tm::EKeyCode key) {
    if (!m_Grid) return tm::EventHandled;
    // The base result is dropped and the key counts as handled in any case. The id is refreshed
    // afterwards because the key may have moved the grid to another row.
    tm::Menu::OnKeyPress(key);
    UpdateCurrentChannelId();
    return tm::EventHandled;
}

// ---- HaldenTVGuideMenuSpore ----

HaldenTVGuideMenuSpore::~HaldenTVGuideMenuSpore() = default;

const tm::TypeDesc* HaldenTVGuideMenuSpore::GetType() const { return tm::TypeOf<HaldenTVGuideMenuSpore>(); }

// Must match what the menu's constructor parses. With channel 7 and neither genre nor start time
// the key is "((genre:):(channel_id:7):(start_time:))".
tm::CStringA HaldenTVGuideMenuSpore::BuildKey() const {
    tm::CStringA key("((genre:");
    key += m_Genre;
    key += "):(channel_id:";
    key += m_ChannelId;
    key += "):(start_time:";
    key += m_StartTime;
    key += "))";
    return key;
}

tm::shared_ptr<tm::Menu> HaldenTVGuideMenuSpore::Create() {
    const tm::CStringA key = BuildKey();
    tm::shared_ptr<HaldenTVGuideMenu> menu;
    tm::IServiceProvider* services = tm::GetApplicationServiceProvider();
    if (auto* gui = tm::FindService<tm::IGuiApplication>(services)) {
        tm::CStringA name("HaldenTVGuideMenu:");
        name += m_MenuSource;
        // Two colons leave the second source empty, as in the direct construction below.
        name += "::";
        name += key;
        menu = tm::dynamic_pointer_cast<HaldenTVGuideMenu>(gui->CreateMenu(name, nullptr));
    }
    // Reached when there is no GUI application, or when it returned no menu of this class.
    if (!menu) menu = tm::shared_ptr<HaldenTVGuideMenu>(new HaldenTVGuideMenu(m_MenuSource, tm::TDesC8(), key));
    // The failed channels are not part of the key, so they are handed over here for Reload to pass
    // to the grid.
    menu->SetFailedChannels(m_FailedChannels);
    menu->SetSpore(tm::share<tm::ComponentsMenuSpore>(this));
    return menu;
}

}  // namespace mirel::zemo
