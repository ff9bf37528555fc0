#pragma once
// zemo::ZEMOSettings: the one record of every application setting, with its
// defaults. Read-only keys come from "SettingsRO.xml" (and "SettingsRO_dev.xml"
// over it), read-write keys from "Settings.xml", which the application writes
// back; the group AppVariablesSettings is read from both. Two views name the
// keys to a serializer: ZEMOSettingsReadOnly and ZEMOSettingsReadWrite.
//
//     tm::shared_ptr<tm::Win32Filter> folder = tm::CreateWin32Filter(settingsFolder);
//     tm::shared_ptr<zemo::ZEMOSettings> settings = zemo::LoadSettings(*folder, true, factory);
//     settings->ChooseResolution(windowWidth, windowHeight);
//
// Forms of the keys in the files: an attribute of "Settings" (left out when
// empty), a child element holding the value (left out when empty), a group
// element holding a sub-record (always written), or items standing directly
// in "Settings". A key missing from a file leaves the field as it was.
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Core/Variant.h"
#include "Engine/App/Resolution.h"
#include "Graphics/TextureParameters.h"
#include "Protocols/YouboraAnalytics/YouboraTrackerSettings.h"
#include "Serialization/Serializator.h"

#include <cstdint>
#include <map>
#include <vector>

namespace mirel::tm {
class FSFilter;
class MenuStackArray;
}  // namespace mirel::tm

namespace mirel::zemo {

// Group "AdSettings" (read-only).
struct AdSettings {
    tm::CStringA AdSpace;
    tm::CStringA Storefront;
    tm::CStringA AcceptLanguage;
    tm::CStringA Features;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::AdSettings", AdSettings)

// Group "YouboraAnalyticsSettings" (read-only); the Youbora tracker takes it as its base.
struct YouboraSettings : orb::YouboraTrackerSettings {
    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::YouboraSettings", YouboraSettings)

// Group "VolumePaneSettings" (read-only).
struct VolumePaneSettings {
    int32_t Enabled = 0;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::VolumePaneSettings", VolumePaneSettings)

// Group "CustomKeySettings" (read-only).
struct CustomKeySettings {
    int32_t Enabled = 0;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::CustomKeySettings", CustomKeySettings)

// Group "AppVariablesSettings": the persisted variables (RW) and the constant
// ones (RO), each written as items "Variable" with "Key" and "Value" (typed
// value text such as "int:5"); a later item of the same name wins.
struct AppVariablesSettings {
    using Map = std::map<tm::CStringA, tm::variant>;

    // Names one map's items to the serializer.
    class AppVariablesHolder final : public tm::ISerializable {
    public:
        explicit AppVariablesHolder(Map& variables) noexcept : m_Variables(&variables) {}
        tm::TDesC8 GetClassName() const override { return tm::TDesC8(); }
        const tm::TypeDesc* GetType() const override { return nullptr; }
        void Serialize(tm::ISerializator& serializator) override;

    private:
        Map* m_Variables;
    };

    // The read-write view: the group "RW" alone.
    class RWSaver final : public tm::ISerializable {
    public:
        explicit RWSaver(AppVariablesSettings& settings) noexcept : m_Settings(&settings) {}
        tm::TDesC8 GetClassName() const override { return tm::TDesC8(); }
        const tm::TypeDesc* GetType() const override { return nullptr; }
        void Serialize(tm::ISerializator& serializator) override;

    private:
        AppVariablesSettings* m_Settings;
    };

    Map RW;
    Map RO;

    // The read-only view: the groups "RO" and "RW".
    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::AppVariablesSettings", AppVariablesSettings)

struct SpeedTestFile {
    int32_t Size = 0;
    tm::CStringA Url;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::SpeedTestFile", SpeedTestFile)

// Group "SpeedTestFiles" (read-only): items "File", in file order.
class SpeedTestFiles : public tm::Referenced {
public:
    ~SpeedTestFiles() override;
    void Serialize(tm::ISerializator& serializator);

    std::vector<SpeedTestFile> Files;
};
TM_TYPE_NAME("class zemo::SpeedTestFiles", SpeedTestFiles)

struct DiskLocationSettings {
    tm::CStringA Type;
    tm::CStringA Path;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::DiskLocationSettings", DiskLocationSettings)

// Group "DiskLocations" (read-only): items "DiskLocation".
class DiskLocationsSettings : public tm::Referenced {
public:
    ~DiskLocationsSettings() override;
    void Serialize(tm::ISerializator& serializator);

    std::vector<DiskLocationSettings> Locations;
};
TM_TYPE_NAME("class zemo::DiskLocationsSettings", DiskLocationsSettings)

struct ProfileKey {
    uint32_t Key = 0;
    tm::CStringA Profile;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::ProfileKey", ProfileKey)

// Group "ProfileKeys" (read-write): "Enabled" and the element "Keys" with items "Key".
struct ProfileKeys {
    int32_t Enabled = 0;
    std::vector<ProfileKey> Keys;

    void Serialize(tm::ISerializator& serializator);
};
TM_TYPE_NAME("struct zemo::ProfileKeys", ProfileKeys)

class ZEMOSettings : public tm::Referenced {
public:
    // Every default of the read-only and the read-write keys.
    ZEMOSettings();
    ~ZEMOSettings() override;
    ZEMOSettings(const ZEMOSettings&) = delete;
    ZEMOSettings& operator=(const ZEMOSettings&) = delete;

    // The session's mode once ChooseResolution has fixed it; before that the
    // Resolution entry at SelectedResolution when that index is inside the
    // list, else the first entry. The fallback mode when the list is empty.
    const tm::Resolution& GetCurrentResolution() const;
    // The mode closest to a window of that size, by aspect first and then by
    // height (the later of equally good modes); stores its index in
    // SelectedResolution. With no modes: the fallback, the index unchanged.
    const tm::Resolution& SelectResolution(int32_t width, int32_t height);
    // Fixes the session's mode: the stored choice, or for "Automatic"
    // (SelectedResolution -1) the mode closest to the window, which is not
    // stored: the next start chooses again for its own window. A choice
    // stored later in the session takes effect from the next start.
    void ChooseResolution(int32_t width, int32_t height);

    // Read-only keys: back end and network.
    tm::CStringA ServerProtocol = "halden";
    tm::CStringA ProtocolSettingsFile = "HaldenSettings.xml";
    uint32_t IconSize = 72;
    int32_t MaxNumberOfChannels = -1;
    int32_t LoadEpg = 1;
    int32_t LoadHistory = 1;
    tm::CStringA VideoProtocol = "hls";
    tm::CStringA DRM = "verimatrix";
    tm::CStringA EPGConnectionServer1 = "https://epg.operator.example";
    int32_t CurlVerbose = 0;
    tm::CStringA UserAgent;
    tm::CStringA LivePreviewBitrateVariant = "-198k";

    // Read-only keys: graphics and caches.
    uint32_t GLES_tmp_buffer_size = 358400;
    tm::TextureParameters DefaultTextureParameters;
    float TextureCacheMaxSizeMb = 25.0f;
    float ImageCacheMaxSizeMb = 10.0f;
    std::vector<tm::Resolution> Resolution;
    tm::CStringA SkinId = "ZEMO15";
    tm::CStringA ProductFolder;
    tm::CStringA CssConfig = "css_config.xml";
    int32_t InitVideo = 1;
    // The most steps a second of particle effects (the main menu's stars).
    float ParticleStepRate = 12.0f;  // tm::kDefaultParticleStepRate

    // Read-only keys: updates.
    tm::CStringA UpdateServiceUrl;
    uint32_t UpdateCheckInterval = 0;
    uint32_t UpdateInstallReminderInterval = 600;
    uint32_t UpdateDownloadRateLimit = 0;
    // The largest update package in MiB when the update answer names no size (1 to 2047).
    uint32_t UpdateMaxDownloadMb = 512;

    // Read-only keys: behaviour and texts.
    int32_t EnableMouseEvents = 1;
    int32_t EnableWindowsFeatures = 0;
    int32_t ShowPaymentHistory = 1;
    int32_t ShowDisconnectionLbl = 1;
    int32_t LivePreview = 0;
    int32_t EnableCrashReport = 1;
    int32_t EnableBannersFilter = 0;
    tm::CStringA VideoPlayerEngine;
    tm::CString PublicVersion = u"1.0.0";
    tm::CString SecretDevMenuCombination = u"#qxloop-gate-ready";
    tm::CStringA City = "Novosibirsk";
    float Temperature = 28.0f;

    // Read-only groups.
    zemo::AdSettings AdSettings;
    YouboraSettings YouboraAnalyticsSettings;
    zemo::VolumePaneSettings VolumePaneSettings;
    zemo::CustomKeySettings CustomKeySettings;
    tm::shared_ptr<zemo::SpeedTestFiles> SpeedTestFiles;  // never null after construction
    tm::shared_ptr<DiskLocationsSettings> DiskLocations;  // never null after construction

    // Read-write keys, in the order they are written.
    uint32_t Version = 0;
    tm::shared_ptr<tm::MenuStackArray> MenuStack2;
    tm::CStringA Language = "en";
    tm::CString ContentLanguage;
    tm::CStringA ContentLanguageId;
    tm::CStringA CurrentChannelId;
    tm::CStringA CurrentMovieId;
    tm::CStringA CurrentSeriesId;
    tm::CStringA AppInitialCall = "$css:RunLoginMenu";
    tm::CStringA LatestLoginVersion;
    zemo::AppVariablesSettings AppVariablesSettings;  // RO part read-only, RW part read-write
    tm::CStringA CssSection = "Initial";
    int32_t TimeZoneStatus = 0;
    int32_t InstallConfirmation = 1;
    zemo::ProfileKeys ProfileKeys;
    int32_t SelectedResolution = -1;

    // No key names these three.
    int32_t Reserved = 0;
    tm::Resolution FallbackResolution;  // current when the Resolution list is empty
    // "Settings.xml" is there but could be neither read nor moved aside: it
    // is kept for the viewer, and this record is never saved over it.
    bool KeepReadWriteFile = false;

private:
    // Index of the entry closest to a window of that size; the list is not empty.
    size_t ClosestResolution(int32_t width, int32_t height) const;

    int32_t m_SessionResolution = -1;  // set by ChooseResolution; never stored
};
TM_TYPE_NAME("class zemo::ZEMOSettings", ZEMOSettings)

// Names the read-only keys (and both parts of AppVariablesSettings).
class ZEMOSettingsReadOnly : public tm::Referenced {
public:
    explicit ZEMOSettingsReadOnly(ZEMOSettings* settings) noexcept : m_Settings(settings) {}
    void Serialize(tm::ISerializator& serializator);

private:
    ZEMOSettings* m_Settings;
};

// Names the read-write keys, in the order of the written file.
class ZEMOSettingsReadWrite : public tm::Referenced {
public:
    explicit ZEMOSettingsReadWrite(ZEMOSettings* settings) noexcept : m_Settings(settings) {}
    void Serialize(tm::ISerializator& serializator);

private:
    ZEMOSettings* m_Settings;
};

// ---- The settings files (all in the settings folder) ----

// A record with its defaults, then the read-only files, then "Settings.xml"
// (written when missing; with `repair`, an unreadable one is replaced by the
// defaults). A read-only file that is not well-formed XML throws.
tm::shared_ptr<ZEMOSettings> LoadSettings(tm::FSFilter& folder, bool repair, tm::IObjectsFactory& factory);
// "SettingsRO.xml", then "SettingsRO_dev.xml" over it when present.
void LoadROSettings(ZEMOSettings& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory);
// One read-only file through the read-only view; a file that cannot be opened,
// or has no top element "Settings" (said on the terminal), reads nothing.
void ReadROSettingsFile(ZEMOSettings& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory,
                        const tm::TDesC8& name);
// Reads "Settings.xml" into the record, or writes it when missing. A file
// that does not parse, or whose top element is not "Settings", is moved aside
// to "Settings.xml.bad", earlier copies moving on (FIO/SetAside.h; the
// terminal says so); with `repair` the record is
// then replaced by a freshly loaded one, which is written. A file
// that cannot be opened (another user's, not a plain file), or not moved
// aside, stays as it is: the record runs on its defaults with
// KeepReadWriteFile set, and the terminal says so.
void LoadRWSettings(tm::shared_ptr<ZEMOSettings>& settings, tm::FSFilter& folder, tm::IObjectsFactory& factory,
                    bool repair);
// Writes the read-write keys to "Settings.xml" in one step (a sibling file
// renamed over it); false, with the old file kept, when that failed or the
// record keeps the file (KeepReadWriteFile).
bool SaveRWSettings(ZEMOSettings& settings, tm::FSFilter& folder);

// The first steps of the application's save: cuts MenuStack2 before its first
// empty spore (keeping one transition fewer than spores).
void TrimStoredMenuStack(ZEMOSettings& settings);

}  // namespace mirel::zemo
