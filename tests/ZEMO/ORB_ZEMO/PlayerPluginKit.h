#pragma once
// The player plug-in's surroundings: the running application (MenuKit's)
// with the settings record saved into a scratch folder, a calculator, the
// application's data source (items and texts by name; functors reach the
// plug-in first, the rest are recorded), the media player and a stream
// service whose answers the test gives. Channel lists are element arrays of
// small channel items:
//
//     PlayerPluginKit kit;
//     kit.source->items["$Channels"] = Channels({Channel("A"), Channel("B", "Lock")});
//     kit.Serve("channels", "A", "http://tv/a.m3u8");   // a fresh stream of A
//
// Main thread only.

#include "Core/Function.h"
#include "Core/Time.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "ORB_ZEMO/Player/PlayerDataSource.h"
#include "ORB_ZEMO/Player/PlayerPlugin.h"
#include "ORB_ZEMO/Settings/ZEMOSettings.h"
#include "Periphery/NetworkManager.h"
#include "PlayerKit.h"
#include "Protocols/Interfaces/Stream.h"
#include "Protocols/Interfaces/TVService.h"
#include "TestSupport/MenuKit.h"
#include "TestSupport/ScratchFolder.h"
#include "Video/StreamInfo.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace mirel {

inline std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A provider that only answers its type name.
class TypedItem final : public tm::SceneDataProvider {
public:
    explicit TypedItem(std::string type) : m_Type(std::move(type)) {}
    tm::TDesC8 GetClassName() const override { return "TypedItem"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    tm::TDesC8 GetType() override { return tm::TDesC8(m_Type.data(), int32_t(m_Type.size())); }

private:
    std::string m_Type;
};

// A channel: "id", a "favorite" of the given type (none when empty) and
// "MayBeInappropriate" (not answered when negative).
class ChannelItem final : public tm::SceneDataProvider {
public:
    ChannelItem(std::string id, std::string favorite, int32_t inappropriate)
        : m_Id(std::move(id)), m_Favorite(std::move(favorite)), m_Inappropriate(inappropriate) {}
    tm::TDesC8 GetClassName() const override { return "ChannelItem"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    using tm::DataSource::GetType;

    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        if (!(name == tm::TDesC8("id"))) return false;
        value = tm::CStringA(tm::TDesC8(m_Id.data(), int32_t(m_Id.size())));
        return true;
    }
    bool GetInt(const tm::TDesC8& name, int32_t& value) override {
        if (!(name == tm::TDesC8("MayBeInappropriate")) || m_Inappropriate < 0) return false;
        value = m_Inappropriate;
        return true;
    }
    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
        if (!(name == tm::TDesC8("favorite")) || m_Favorite.empty()) return nullptr;
        return tm::make_shared<TypedItem>(m_Favorite);
    }
    using tm::DataSource::GetInt;
    using tm::DataSource::GetStringId;

private:
    std::string m_Id;
    std::string m_Favorite;
    int32_t m_Inappropriate;
};

inline tm::shared_ptr<tm::SceneDataProvider> Channel(const std::string& id, const std::string& favorite = "",
                                                     int32_t inappropriate = -1) {
    return tm::make_shared<ChannelItem>(id, favorite, inappropriate);
}

inline tm::shared_ptr<tm::data_provider::ElementsArray> Channels(
    std::initializer_list<tm::shared_ptr<tm::SceneDataProvider>> items) {
    const tm::shared_ptr<tm::data_provider::ElementsArray> list = tm::data_provider::ElementsArray::Create();
    for (const auto& item : items) list->m_Elements.push_back(item);
    return list;
}

// The ids of a list's items, in order.
inline std::vector<std::string> Ids(const tm::shared_ptr<tm::SceneDataProvider>& list) {
    std::vector<std::string> ids;
    const tm::shared_ptr<tm::SceneDataIterator> iterator = list ? list->GetItemsIterator(tm::TDesC8()) : nullptr;
    for (; iterator && iterator->IsValid(); iterator->Next()) {
        tm::CStringA id;
        iterator->GetItem(tm::TDesC8())->GetStringId("id", id);
        ids.push_back(Str(id.Des()));
    }
    return ids;
}

// An element list whose unnamed event and "Failed" the test fires.
class EventfulList final : public tm::data_provider::ElementsArray {
public:
    tm::shared_ptr<tm::Future> GetEvent(const tm::TDesC8& name) override {
        if (name.Length() == 0) return ready.CreateFuture();
        if (name == tm::TDesC8("Failed")) return failed.CreateFuture();
        return nullptr;
    }
    void Ready() { ready.Fire(tm::shared_ptr<tm::SceneDataProvider>(this)); }
    void Fail() { failed.Fire(tm::shared_ptr<tm::SceneDataProvider>(this)); }

    tm::EventsHolder ready;
    tm::EventsHolder failed;
};

// The application's data source: items and texts put in its maps, then the
// plug-in's names (as the application forwards them); functors unknown to
// the plug-in are recorded when called.
class AppSource final : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "AppSource"; }
    const tm::TypeDesc* GetType() const override { return nullptr; }
    using tm::DataSource::GetType;

    tm::shared_ptr<tm::SceneDataProvider> GetItem(const tm::TDesC8& name) override {
        const auto found = items.find(Str(name));
        if (found != items.end()) return found->second;
        return plugin ? plugin->GetItem(name) : nullptr;
    }
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        if (plugin)
            if (tm::Functor functor = plugin->GetFunctor(name)) return functor;
        return tm::MakeStaticFunctor([this, key = Str(name)] { called.push_back(key); });
    }
    bool GetStringId(const tm::TDesC8& name, tm::CStringA& value) override {
        const auto found = strings.find(Str(name));
        if (found != strings.end()) {
            value = tm::CStringA(tm::TDesC8(found->second.data(), int32_t(found->second.size())));
            return true;
        }
        return plugin && plugin->GetStringId(name, value);
    }
    using tm::DataSource::GetStringId;

    std::map<std::string, tm::shared_ptr<tm::SceneDataProvider>> items;
    std::map<std::string, std::string> strings;
    std::vector<std::string> called;
    zemo::PlayerPlugin* plugin = nullptr;
};

// A stream service that keeps the last request for the test to answer.
class FakeStreams final : public orb::IStreamService {
public:
    class Handle final : public tm::Referenced {};

    tm::shared_ptr<tm::Referenced> RequestStream(const tm::StreamInfo& info, StreamFunction success,
                                                 tm::Function<void, tm::ErrorReason>) override {
        requests.push_back(info);
        m_Success = std::move(success);
        return tm::make_shared<Handle>();
    }
    void Answer(tm::shared_ptr<orb::Stream> stream) {
        const StreamFunction success = m_Success;
        m_Success = StreamFunction();
        success(std::move(stream));
    }

    std::vector<tm::StreamInfo> requests;

private:
    StreamFunction m_Success;
};

// The wall clock the stream's freshness reads.
struct KitWallClock {
    static inline int64_t now = 1700000000;
    static int64_t Now() { return now; }
    KitWallClock() { tm::SetWallClock(&Now); }
    ~KitWallClock() { tm::SetWallClock(nullptr); }
};

class PlayerPluginKit {
public:
    PlayerPluginKit() {
        KitWallClock::now = 1700000000;
        app.folder.Write("AdMenu.xml", "<Scene><Menu/></Scene>");
        app.resolution.LogicalSize = {1280, 720};
        app.extraServices = [this](const tm::TypeDesc* type) -> void* {
            if (type == tm::TypeOf<zemo::ZEMOSettings*>()) return settings.get();
            if (type == tm::TypeOf<tm::CalculatorService*>()) return calculator.get();
            if (type == tm::TypeOf<tm::DataSource*>()) return static_cast<tm::DataSource*>(source.get());
            if (type == tm::TypeOf<tm::IMediaPlayer*>()) return media.get();
            if (type == tm::TypeOf<orb::IStreamService*>()) return static_cast<orb::IStreamService*>(&streams);
            if (type == tm::TypeOf<tm::NetworkManager*>()) return network.get();
            if (type == tm::TypeOf<zemo::PlayerStream*>() || type == tm::TypeOf<zemo::PlayerDataSource*>() ||
                type == tm::TypeOf<tm::StreamInfo*>())
                return plugin ? plugin->GetService(type) : nullptr;
            return nullptr;
        };
        app.onSaveSettings = [this] {
            ++saves;
            zemo::SaveRWSettings(*settings, *settingsFolder.Filter());
        };
    }
    ~PlayerPluginKit() {
        Destroy();
        app.extraServices = nullptr;
    }

    // Makes the plug-in; the media player and the network manager must be set by then.
    void Create() {
        plugin = tm::make_shared<zemo::PlayerPlugin>(&app);
        source->plugin = plugin.get();
    }
    void Destroy() {
        source->plugin = nullptr;
        plugin.reset();
    }
    // Requests the resource and answers with a stream of that address (ads as given).
    tm::shared_ptr<orb::Stream> Serve(const char* type, const char* id, const char* url, int32_t adsEnabled = 0,
                                      int32_t preRollCount = 1, const char* adsUrlTemplate = "") {
        plugin->GetPlayerStream()->Request(type, id, "orbtvcas", 1);
        const tm::shared_ptr<orb::Stream> stream = tm::make_shared<orb::Stream>();
        stream->url = url;
        stream->adsEnabled = adsEnabled;
        stream->preRollCount = preRollCount;
        stream->adsUrlTemplate = adsUrlTemplate;
        streams.Answer(stream);
        return stream;
    }
    // Fires on each "OnCurrentChannelChanged"; keeps the subscription.
    void CountChannelChanges() {
        changed = tm::SubscribeEvent(plugin->GetChannelDataSource().get(),
                                     tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
                                         [this](tm::shared_ptr<tm::SceneDataProvider>) { ++changes; }),
                                     "OnCurrentChannelChanged");
    }
    void Call(const char* name) {
        const tm::Functor functor = plugin->GetFunctor(name);
        ASSERT_TRUE(functor) << name;
        functor();
    }
    std::string Current() { return Str(settings->CurrentChannelId.Des()); }

    KitWallClock wall;
    tm::MenuApplication app;
    ScratchFolder settingsFolder;
    tm::shared_ptr<zemo::ZEMOSettings> settings = tm::make_shared<zemo::ZEMOSettings>();
    tm::shared_ptr<tm::CalculatorService> calculator = tm::make_shared<tm::CalculatorService>();
    tm::shared_ptr<AppSource> source = tm::make_shared<AppSource>();
    tm::shared_ptr<RecordingPlayer> recording = tm::make_shared<RecordingPlayer>();
    tm::shared_ptr<tm::IMediaPlayer> media = recording;
    tm::shared_ptr<tm::NetworkManager> network;
    FakeStreams streams;
    tm::shared_ptr<zemo::PlayerPlugin> plugin;
    tm::shared_ptr<tm::Future> changed;
    int changes = 0;
    int saves = 0;
};

}  // namespace mirel
