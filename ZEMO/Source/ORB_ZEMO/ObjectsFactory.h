#pragma once
// zemo::ObjectsFactory: the application's objects factory. The XML reader
// asks it for the object of a polymorphic member by class name; it adds the
// application's classes to those the engine knows:
//
//     zemo::ObjectsFactory factory(application);
//     auto settings = zemo::LoadSettings(folder, true, factory);
//
// Beside it live the two small classes that the stored menu stack may name:
// zemo::TVGuideMenuSpore and zemo::TVGuideTransitionEffectFactory; their
// menu and effects are in "ORB_ZEMO/TVGuide/TVGuideMenu.h".
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Engine/Menus/MenuSpore.h"
#include "Engine/Transitions/TransitionEffect.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {
class IServiceProvider;
}  // namespace mirel::tm

namespace mirel::zemo {

class ObjectsFactory : public tm::IObjectsFactory {
public:
    // `services`: the application's (not owned: the application outlives every factory); may be null.
    explicit ObjectsFactory(tm::IServiceProvider* services) : m_Services(services) {}

    // In order: the engine's factory; the application's table (whatever the
    // requested type: the reader checks what it gets); for a data provider
    // "WebServiceRequestPage", "WebServiceRequestFuture" and "StateMachine";
    // then the background styles and the star particles. Null when none knows
    // the name; names are compared case-sensitively.
    void Create(tm::shared_ptr<tm::Referenced>& object, const tm::TDesC8& className,
                const tm::TypeDesc* baseType) override;

    tm::IServiceProvider* m_Services;
};

// The spore of a TV-guide menu: the components' state, then the video-tile
// source handed to the menu and the channel the menu is made for.
class TVGuideMenuSpore : public tm::ComponentsMenuSpore {
public:
    explicit TVGuideMenuSpore(const tm::TDesC8& videoTilesSource = tm::TDesC8(),
                              const tm::TDesC8& currentChannelId = tm::TDesC8())
        : m_VideoTilesSource(videoTilesSource), m_CurrentChannelId(currentChannelId) {}
    ~TVGuideMenuSpore() override;

    tm::TDesC8 GetClassName() const override { return "TVGuideMenuSpore"; }
    const tm::TypeDesc* GetType() const override;
    // The components' members, then "VideoTilesSource" and "CurrentChannelId" (attributes).
    void Serialize(tm::ISerializator& serializator) override;
    // A zemo::TVGuideMenu on the tile source and the model's channel of that id
    // (or its second key); an id the model lacks logs "Channel not found: " and
    // the id (level 2) and the menu starts on the first tile's channel.
    tm::shared_ptr<tm::Menu> Create() override;

    tm::CStringA m_VideoTilesSource;
    tm::CStringA m_CurrentChannelId;
};
TM_TYPE_NAME("class zemo::TVGuideMenuSpore", TVGuideMenuSpore)

// The transition between TV-guide menus; nothing serialized. Create gives a
// zemo::TVGuideTransitionEffect, CreateBack a zemo::BackTVGuideTransitionEffect.
class TVGuideTransitionEffectFactory : public tm::TransitionEffectFactory {
public:
    ~TVGuideTransitionEffectFactory() override;

    tm::TDesC8 GetClassName() const override { return "TVGuideTransitionEffectFactory"; }
    const tm::TypeDesc* GetType() const override;
    void Serialize(tm::ISerializator&) override {}

    tm::shared_ptr<tm::TransitionEffect> Create(const tm::shared_ptr<tm::Menu>& from,
                                                const tm::shared_ptr<tm::Menu>& to) override;
    tm::shared_ptr<tm::TransitionEffect> CreateBack(const tm::shared_ptr<tm::Menu>& from,
                                                    const tm::shared_ptr<tm::Menu>& to) override;
};
TM_TYPE_NAME("class zemo::TVGuideTransitionEffectFactory", TVGuideTransitionEffectFactory)

}  // namespace mirel::zemo
