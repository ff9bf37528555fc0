/*
 * Maps the application's settings record to the keys of its XML files, and works out which screen
 * mode is current. Each Serialize method hands names and member references to a serializer, so one
 * list of keys serves both loading and saving. The read-only view covers what the application only
 * reads, the read-write view what it also writes back; both work on the same ZEMOSettings through
 * a plain pointer, so the record must outlive them. The mode functions share the Resolution list,
 * the stored SelectedResolution and the unstored m_SessionResolution, and ChooseResolution has to
 * run after loading, since it needs both the list and the stored index.
 */
#include "ORB_ZEMO/Settings/ZEMOSettings.h"

#include "Engine/Menus/MenuSpore.h"
#include "Serialization/StdContainers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mirel::zemo {

namespace {

using tm::MakeDescriptor;
using tm::MakeMember;

// The four member forms of the settings files.
constexpr uint32_t kAttribute = tm::MemberFlags::Attribute | tm::MemberFlags::SkipEmpty;
// Without the Attribute flag the value goes into a child element. Moving a key between this form
// and kAttribute changes the file format, so existing files would no longer match.
constexpr uint32_t kElement = tm::MemberFlags::SkipEmpty;
// Attributes of sub-records that are written even when empty.
constexpr uint32_t kAlwaysAttribute = tm::MemberFlags::Attribute;

// Wraps the record in a temporary view, so a plain struct needs only a Serialize method and no
// serializer base class. The view refers to the record and lives just for this call.
template <class T>
void Group(tm::ISerializator& serializator, const tm::TDesC8& name, T& record) {
    tm::ISerializator::Serializable<T> view(record);
    serializator.ProcessGroup(MakeDescriptor(name), view);
}

// Same as Group for a record held by pointer. A null pointer is filled with a default record
// first, which makes the dereference valid and leaves the pointer set afterwards, also when
// saving.
template <class T>
void SharedGroup(tm::ISerializator& serializator, const tm::TDesC8& name, tm::shared_ptr<T>& record) {
    if (!record) record = tm::make_shared<T>();
    Group(serializator, name, *record);
}

// Converts before dividing, because integer division would give 1 for both 1920x1080 and 1024x768
// and hide the difference between 1.78 and 1.33.
double Aspect(int32_t width, int32_t height) { return double(width) / double(height); }

}  // namespace

void AdSettings::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("AcceptLanguage", AcceptLanguage, kElement));
    serializator.Process(MakeMember("AdSpace", AdSpace, kAttribute));
    serializator.Process(MakeMember("Storefront", Storefront, kAttribute));
    serializator.Process(MakeMember("Features", Features, kAttribute));
}

// The members come from the tracker's base struct; this method only gives them their key names in
// the settings file.
void YouboraSettings::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("InitialHost", InitialHost, kElement));
    serializator.Process(MakeMember("PluginVersion", PluginVersion, kElement));
    serializator.Process(MakeMember("HaldenClientConfigId", HaldenClientConfigId, kElement));
    serializator.Process(MakeMember("PingTimeout", PingTimeout, kElement));
}

void VolumePaneSettings::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("Enabled", Enabled, kAttribute));
}

void CustomKeySettings::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("Enabled", Enabled, kAttribute));
}

// The array gets no name of its own, so the "Variable" items stand directly in the enclosing
// group, which is "RO" or "RW" depending on the map given to the holder.
void AppVariablesSettings::AppVariablesHolder::Serialize(tm::ISerializator& serializator) {
    tm::ISerializator::StdMap<Map> items(*m_Variables);
    serializator.ProcessArray(MakeDescriptor(tm::TDesC8(), 0, "Variable"), items);
}

// Names only the RW map, which keeps the constant RO variables out of the file the application
// writes back.
void AppVariablesSettings::RWSaver::Serialize(tm::ISerializator& serializator) {
    AppVariablesHolder rw(m_Settings->RW);
    serializator.ProcessGroup(MakeDescriptor("RW"), rw);
}

// RW is named here too, so the read-only files can supply starting values for persisted variables.
// "Settings.xml" is read later, and its items of the same name win.
void AppVariablesSettings::Serialize(tm::ISerializator& serializator) {
    AppVariablesHolder ro(RO);
    serializator.ProcessGroup(MakeDescriptor("RO"), ro);
    AppVariablesHolder rw(RW);
    serializator.ProcessGroup(MakeDescriptor("RW"), rw);
}

void SpeedTestFile::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("Size", Size, kAlwaysAttribute));
    serializator.Process(MakeMember("Url", Url, kAlwaysAttribute));
}

SpeedTestFiles::~SpeedTestFiles() = default;

void SpeedTestFiles::Serialize(tm::ISerializator& serializator) {
    tm::ISerializator::StdContainer<std::vector<SpeedTestFile>> items(Files);
    serializator.ProcessArray(MakeDescriptor(tm::TDesC8(), 0, "File"), items);
}

void DiskLocationSettings::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("Type", Type, kAlwaysAttribute));
    serializator.Process(MakeMember("Path", Path, kAlwaysAttribute));
}

DiskLocationsSettings::~DiskLocationsSettings() = default;

void DiskLocationsSettings::Serialize(tm::ISerializator& serializator) {
    tm::ISerializator::StdContainer<std::vector<DiskLocationSettings>> items(Locations);
    serializator.ProcessArray(MakeDescriptor(tm::TDesC8(), 0, "DiskLocation"), items);
}

// Key is written even when empty, while an empty Profile is left out.
void ProfileKey::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("Key", Key, kAlwaysAttribute));
    serializator.Process(MakeMember("Profile", Profile, kAttribute));
}

// Unlike the other lists here, this one passes the name "Keys", so its items get an element of
// their own beside "Enabled".
void ProfileKeys::Serialize(tm::ISerializator& serializator) {
    serializator.Process(MakeMember("Enabled", Enabled, kElement));
    tm::ISerializator::StdContainer<std::vector<ProfileKey>> items(Keys);
    serializator.ProcessArray(MakeDescriptor("Keys", 0, "Key"), items);
}

// ---- The record ----

ZEMOSettings::ZEMOSettings()
    : SpeedTestFiles(tm::make_shared<zemo::SpeedTestFiles>()),
      DiskLocations(tm::make_shared<DiskLocationsSettings>()) {}

// Defined here because the header only forward-declares tm::MenuStackArray, and destroying the
// MenuStack2 pointer may need the full type.
ZEMOSettings::~ZEMOSettings() = default;

const tm::Resolution& ZEMOSettings::GetCurrentResolution() const {
    if (Resolution.empty()) return FallbackResolution;
    // The session's index comes first, so a choice stored during the session does not change the
    // current mode. An index of -1 or past the end is passed over: with three modes, a session
    // index of -1 and a stored index of 7, the first mode is returned. The returned reference
    // points into the list and is invalid once the list is reallocated.
    for (const int32_t index : {m_SessionResolution, SelectedResolution})
        if (index >= 0 && size_t(index) < Resolution.size()) return Resolution[size_t(index)];
    return Resolution.front();
}

size_t ZEMOSettings::ClosestResolution(int32_t width, int32_t height) const {
    const double target = Aspect(width, height);
    const auto aspectDistance = [target](const tm::Resolution& mode) {
        return std::fabs(Aspect(mode.LogicalSize.x, mode.LogicalSize.y) - target);
    };
    // Widened to 64 bits so that the difference of two 32-bit heights cannot overflow.
    const auto heightDistance = [height](const tm::Resolution& mode) {
        return std::llabs(int64_t(mode.LogicalSize.y) - int64_t(height));
    };
    // The list must not be empty, or this subtraction wraps around; both callers check that first.
    size_t best = Resolution.size() - 1;
    // Walks from the last entry but one down to the first; the test comes before the decrement, so
    // the unsigned index never passes below zero in the body. An earlier mode takes over only if
    // its aspect is no further off and its height is strictly nearer, so ties stay with the later
    // entry. For 1280x720, 1920x1080, 3840x2160 and a 1920x1080 window, the search starts at index
    // 2, moves to 1 (height distance 0 against 1080) and stays there, as 360 is not below 0.
    for (size_t i = best; i-- > 0;) {
        const tm::Resolution& mode = Resolution[i];
        if (aspectDistance(mode) <= aspectDistance(Resolution[best]) &&
            heightDistance(mode) < heightDistance(Resolution[best]))
            best = i;
    }
    return best;
}

// Writes a read-write key, so the choice lasts once the settings are saved. The mode returned may
// differ from GetCurrentResolution while a session mode is fixed.
const tm::Resolution& ZEMOSettings::SelectResolution(int32_t width, int32_t height) {
    if (Resolution.empty()) return FallbackResolution;
    const size_t best = ClosestResolution(width, height);
    SelectedResolution = int32_t(best);
    return Resolution[best];
}

void ZEMOSettings::ChooseResolution(int32_t width, int32_t height) {
    // Cleared first, so a repeated call drops the earlier choice and an empty list leaves no index
    // behind.
    m_SessionResolution = -1;
    if (Resolution.empty()) return;
    if (SelectedResolution == -1) {
        m_SessionResolution = int32_t(ClosestResolution(width, height));
        return;
    }
    // A stored index outside the list, such as 5 with three modes, gives mode 0 for this session;
    // SelectedResolution itself keeps its value.
    const bool listed = SelectedResolution >= 0 && size_t(SelectedResolution) < Resolution.size();
    m_SessionResolution = listed ? SelectedResolution : 0;
}

// ---- The views ----

void ZEMOSettingsReadOnly::Serialize(tm::ISerializator& serializator) {
    // The key strings are the file format, independent of the member names. A changed string makes
    // existing files miss the key, and the field then silently keeps its earlier value.
    ZEMOSettings& s = *m_Settings;
    // Back end and network.
    serializator.Process(MakeMember("ServerProtocol", s.ServerProtocol, kAttribute));
    serializator.Process(MakeMember("ProtocolSettingsFile", s.ProtocolSettingsFile, kAttribute));
    serializator.Process(MakeMember("IconSize", s.IconSize, kAttribute));
    serializator.Process(MakeMember("MaxNumberOfChannels", s.MaxNumberOfChannels, kElement));
    serializator.Process(MakeMember("LoadEpg", s.LoadEpg, kElement));
    serializator.Process(MakeMember("LoadHistory", s.LoadHistory, kElement));
    serializator.Process(MakeMember("VideoProtocol", s.VideoProtocol, kElement));
    serializator.Process(MakeMember("DRM", s.DRM, kElement));
    serializator.Process(MakeMember("EPGConnectionServer1", s.EPGConnectionServer1, kAttribute));
    serializator.Process(MakeMember("CurlVerbose", s.CurlVerbose, kAttribute));
    serializator.Process(MakeMember("UserAgent", s.UserAgent, kElement));
    serializator.Process(MakeMember("LivePreviewBitrateVariant", s.LivePreviewBitrateVariant, kAttribute));
    // Graphics and caches.
    serializator.Process(MakeMember("GLES_tmp_buffer_size", s.GLES_tmp_buffer_size, kElement));
    Group(serializator, "DefaultTextureParameters", s.DefaultTextureParameters);
    serializator.Process(MakeMember("TextureCacheMaxSizeMb", s.TextureCacheMaxSizeMb, kElement));
    serializator.Process(MakeMember("ImageCacheMaxSizeMb", s.ImageCacheMaxSizeMb, kElement));
    // SelectedResolution is an index into this list, so reordering the entries in the file makes a
    // stored choice point to another mode.
    tm::ISerializator::StdContainer<std::vector<tm::Resolution>> modes(s.Resolution);
    serializator.ProcessArray(MakeDescriptor(tm::TDesC8(), 0, "Resolution"), modes);
    serializator.Process(MakeMember("SkinId", s.SkinId, kElement));
    serializator.Process(MakeMember("ProductFolder", s.ProductFolder, kElement));
    serializator.Process(MakeMember("CssConfig", s.CssConfig, kElement));
    serializator.Process(MakeMember("InitVideo", s.InitVideo, kElement));
    serializator.Process(MakeMember("ParticleStepRate", s.ParticleStepRate, kElement));
    // Updates.
    serializator.Process(MakeMember("UpdateServiceUrl", s.UpdateServiceUrl, kElement));
    serializator.Process(MakeMember("UpdateCheckInterval", s.UpdateCheckInterval, kElement));
    serializator.Process(MakeMember("UpdateInstallReminderInterval", s.UpdateInstallReminderInterval, kElement));
    serializator.Process(MakeMember("UpdateDownloadRateLimit", s.UpdateDownloadRateLimit, kElement));
    serializator.Process(MakeMember("UpdateMaxDownloadMb", s.UpdateMaxDownloadMb, kElement));
    // Behaviour and texts.
    serializator.Process(MakeMember("EnableMouseEvents", s.EnableMouseEvents, kElement));
    serializator.Process(MakeMember("EnableWindowsFeatures", s.EnableWindowsFeatures, kElement));
    serializator.Process(MakeMember("ShowPaymentHistory", s.ShowPaymentHistory, kElement));
    serializator.Process(MakeMember("ShowDisconnectionLbl", s.ShowDisconnectionLbl, kElement));
    serializator.Process(MakeMember("LivePreview", s.LivePreview, kElement));
    serializator.Process(MakeMember("EnableCrashReport", s.EnableCrashReport, kElement));
    serializator.Process(MakeMember("EnableBannersFilter", s.EnableBannersFilter, kElement));
    serializator.Process(MakeMember("VideoPlayerEngine", s.VideoPlayerEngine, kElement));
    serializator.Process(MakeMember("PublicVersion", s.PublicVersion, kElement));
    serializator.Process(MakeMember("SecretDevMenuCombination", s.SecretDevMenuCombination, kElement));
    serializator.Process(MakeMember("City", s.City, kAttribute));
    serializator.Process(MakeMember("Temperature", s.Temperature, kAttribute));
    // Groups.
    Group(serializator, "AdSettings", s.AdSettings);
    Group(serializator, "YouboraAnalyticsSettings", s.YouboraAnalyticsSettings);
    Group(serializator, "VolumePaneSettings", s.VolumePaneSettings);
    Group(serializator, "CustomKeySettings", s.CustomKeySettings);
    Group(serializator, "AppVariablesSettings", s.AppVariablesSettings);
    SharedGroup(serializator, "SpeedTestFiles", s.SpeedTestFiles);
    SharedGroup(serializator, "DiskLocations", s.DiskLocations);
}

void ZEMOSettingsReadWrite::Serialize(tm::ISerializator& serializator) {
    ZEMOSettings& s = *m_Settings;
    serializator.Process(MakeMember("Version", s.Version, kAttribute));
    // The menu stack is held by pointer and may be null, so the serializer is given a function
    // that creates the instance.
    tm::ISerializator::SerializeObject(serializator,
                                       MakeMember("MenuStack2", s.MenuStack2, tm::MemberFlags::ItemClassFromTag),
                                       &tm::ISerializator::CreateInstance<tm::MenuStackArray>);
    serializator.Process(MakeMember("Language", s.Language, kElement));
    serializator.Process(MakeMember("ContentLanguage", s.ContentLanguage, kElement));
    serializator.Process(MakeMember("ContentLanguageId", s.ContentLanguageId, kElement));
    serializator.Process(MakeMember("CurrentChannelId", s.CurrentChannelId, kAttribute));
    serializator.Process(MakeMember("CurrentMovieId", s.CurrentMovieId, kAttribute));
    serializator.Process(MakeMember("CurrentSeriesId", s.CurrentSeriesId, kAttribute));
    serializator.Process(MakeMember("AppInitialCall", s.AppInitialCall, kElement));
    serializator.Process(MakeMember("LatestLoginVersion", s.LatestLoginVersion, kElement));
    // Uses the same group name as the read-only view, but through RWSaver, so only the "RW" part
    // passes through here.
    AppVariablesSettings::RWSaver variables(s.AppVariablesSettings);
    serializator.ProcessGroup(MakeDescriptor("AppVariablesSettings"), variables);
    serializator.Process(MakeMember("CssSection", s.CssSection, kElement));
    serializator.Process(MakeMember("TimeZoneStatus", s.TimeZoneStatus, kElement));
    serializator.Process(MakeMember("InstallConfirmation", s.InstallConfirmation, kElement));
    Group(serializator, "ProfileKeys", s.ProfileKeys);
    // Only the user's choice is stored. The mode picked for an automatic choice stays in
    // m_SessionResolution, and -1 remains in the file.
    serializator.Process(MakeMember("SelectedResolution", s.SelectedResolution, kElement));
}

// Finds the first null spore and drops it with everything after it, even valid spores. A stack
// without a gap is left untouched, transitions included.
void TrimStoredMenuStack(ZEMOSettings& settings) {
    tm::MenuStackArray* stack = settings.MenuStack2.get();
    if (!stack) return;
    for (size_t i = 0; i < stack->MenuStack.size(); ++i) {
        if (stack->MenuStack[i]) continue;
        stack->MenuStack.resize(i);
        // A transition sits between two spores, so i spores keep at most i - 1: a gap at index 2
        // leaves two spores and one transition. The zero case keeps i - 1 from wrapping around,
        // and std::min keeps resize from adding transitions to a shorter list.
        stack->TransitionEffects.resize(std::min(stack->TransitionEffects.size(), i == 0 ? 0 : i - 1));
        return;
    }
}

}  // namespace mirel::zemo
