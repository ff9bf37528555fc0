/*
 * Sets up a complete TV guide without network, skin file or drawing, and lets a caller step it
 * frame by frame. The constructor fills the EPG service's caches with back-to-back programmes,
 * offers the model and timers through a fake application, and only then creates and starts the
 * grid. Frame then drives the grid's update with a fixed time step. The wall clock and the
 * application's service provider are global to the process, so two of these objects must not live
 * at the same time: destroying one takes both away from the other.
 */
#pragma once
// The TV-guide grid over a generated EPG, for the grid's benchmark and its
// memory program: `channels` channels with 14 days of 40 programmes a day in
// the EPG service's caches, a skin of 1920 x 1080 whose programme area holds
// twelve 80 px rows, the wall clock fixed at noon of the first day. The
// scene is built in code: the grid's own work is measured, not the loader's.
//
//     bench::TVGuideSetup guide(1000);
//     guide.Frame();                       // the first frame
//     guide.grid->SelectRow(guide.grid->GetTopRow() + 1, true);

#include "Core/CyclicTimer.h"
#include "Core/ServiceProvider.h"
#include "Core/Time.h"
#include "Engine/App/GuiApplication.h"
#include "Engine/Templates/Generator.h"
#include "Engine/Templates/GeneratorTemplates.h"
#include "ORB_ZEMO/TVGuide/ZEMOTVGuideCtrl.h"
#include "Protocols/Absolute/AbsoluteEpgService.h"
#include "Protocols/Absolute/ProgramCache.h"
#include "Protocols/Model/Cast.h"
#include "Protocols/Model/Channel.h"
#include "Protocols/Model/ZEMOModel.h"
#include "SceneGraph/Frame.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/Transform.h"
#include "TestSupport/FakeApplication.h"
#include "TestSupport/ScriptedEpgProvider.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirel::bench {

class TVGuideSetup {
public:
    static constexpr int64_t kDay0 = 1709251200;  // 2024-03-01 00:00 UTC
    static constexpr int kDays = 14;
    static constexpr int kCastsPerDay = 40;
    // Static, because the clock callback is a lambda without captures and cannot reach an object.
    // Its value outlives each set-up, so a caller that changes it changes the next guide's time as
    // well.
    static inline int64_t s_Now = kDay0 + 12 * 3600;

    explicit TVGuideSetup(int channels) {
        // The clock is fixed before anything else is built, so whatever asks for the time during
        // set-up already gets the fixed one.
        tm::SetWallClock([] { return s_Now; });
        timers = tm::shared_ptr<tm::CyclicTimerManager>(new tm::CyclicTimerManager());
        provider = tm::shared_ptr<ScriptedEpgProvider>(new ScriptedEpgProvider());
        orb::AbsoluteEpgService::ChannelList list;
        for (int i = 0; i < channels; ++i) {
            tm::shared_ptr<orb::Channel> channel(new orb::Channel(nullptr));
            channel->Id = channel->EPGId = tm::CStringA(("ch" + std::to_string(i)).c_str());
            channel->CatchupPeriod = 7 * 86400;
            list.push_back(channel);
        }
        service = tm::shared_ptr<orb::AbsoluteEpgService>(
            new orb::AbsoluteEpgService(provider, timers, list, nullptr, 21600, kDays));
        // Done before the caches are filled, so that the guide starts from the generated
        // programmes and not from files of an earlier run.
        service->ClearCacheFiles();
        // 86400 / 40 is 2160 seconds, or 36 minutes, without remainder. Programme 1 therefore runs
        // from 00:36 to 01:12, and programme 559, the last, ends exactly at the end of day 14, the
        // end of the range given to AddCasts. A kCastsPerDay that does not divide 86400 would
        // leave a gap there.
        const int64_t length = 86400 / kCastsPerDay;
        for (const tm::shared_ptr<orb::Channel>& channel : list) {
            orb::AbsoluteEpgService::CastList casts;
            for (int k = 0; k < kDays * kCastsPerDay; ++k) {
                // The ids c0 to c559 repeat in every channel; ChannelId is what tells such
                // programmes apart.
                tm::shared_ptr<orb::Cast> cast(new orb::Cast(tm::CStringA(("c" + std::to_string(k)).c_str())));
                cast->BeginTime = tm::UtcTime(kDay0 + k * length);
                cast->EndTime = tm::UtcTime(kDay0 + (k + 1) * length);
                cast->ChannelId = channel->Id;
                casts.push_back(cast);
            }
            // The lookup relies on the service having been built from this same list of channels.
            service->FindCache(channel->Id)
                ->AddCasts(tm::UtcTime(kDay0), tm::UtcTime(kDay0 + kDays * 86400), casts);
            // The same channel objects are kept a second time under their base type, for
            // SetChannels.
            channels_.push_back(tm::shared_ptr<tm::SceneDataProvider>(channel));
        }
        app = tm::make_shared<FakeApplication>();
        model = tm::shared_ptr<orb::ZEMOModel>(new orb::ZEMOModel());
        model->SetEpgService(service);
        model->EpgPeriodStart = tm::UtcTime(kDay0);
        model->EpgPeriodEnd = tm::UtcTime(kDay0 + kDays * 86400);
        // Model and timers are offered as raw pointers; the members of this class hold the
        // references that keep them alive while the grid runs.
        app->Offer<orb::ZEMOModel>(model.get());
        app->Offer<tm::ITimerManager>(timers.get());
        tm::SetApplicationServiceProvider(app.get());

        grid = tm::shared_ptr<zemo::ZEMOTVGuideCtrl>(new zemo::ZEMOTVGuideCtrl());
        // The skin is assigned before Start, and the channels are handed over after it.
        grid->m_Generator = Skin();
        grid->Start(app.get());
        grid->SetChannels(channels_);
    }
    ~TVGuideSetup() {
        // The grid is released first, while the service provider and the fixed clock are still in
        // place for its destruction. The other members go after this body, in reverse order of
        // declaration.
        grid.reset();
        tm::ClearApplicationServiceProvider();
        tm::SetWallClock(nullptr);
    }

    // One frame of 40 ms.
    void Frame() {
        // The number is raised before use, so the first frame is 1 and no two calls on one guide
        // share a number.
        tm::PredrawParams frame{0.04f, ++m_Frame};
        grid->Update(frame);
    }

    tm::shared_ptr<tm::CyclicTimerManager> timers;
    tm::shared_ptr<ScriptedEpgProvider> provider;
    tm::shared_ptr<orb::AbsoluteEpgService> service;
    tm::shared_ptr<FakeApplication> app;
    tm::shared_ptr<orb::ZEMOModel> model;
    tm::shared_ptr<zemo::ZEMOTVGuideCtrl> grid;

private:
    template <class T>
    static tm::shared_ptr<T> Named(const char* name) {
        tm::shared_ptr<T> element(new T());
        element->m_Name = name;
        return element;
    }

    static tm::shared_ptr<tm::Generator> Skin() {
        tm::shared_ptr<tm::Generator> generator(new tm::Generator());
        // The values are held as floats, the row count too, so each variable's variant is made
        // from a float.
        const std::pair<const char*, float> variables[] = {{"RowCount", 12},     {"PixelInSeconds", 8},
                                                           {"MinCastTime", 300}, {"CastSizeY", 80},
                                                           {"EmptyCastDuration", 1800}, {"TimeOffset", 120}};
        for (const auto& [name, value] : variables) {
            tm::shared_ptr<tm::generator::Variable> variable(new tm::generator::Variable());
            variable->m_Name = name;
            variable->m_Value = tm::variant(value);
            generator->m_Variables.push_back(variable);
        }
        auto root = Named<tm::Group>("Root");
        auto casts = Named<tm::Layout>("Casts");
        // The height of 960 is twelve rows of CastSizeY, 12 x 80. With the 120 of TimePort below
        // it adds up to the screen's 1080, so these numbers have to change together with RowCount
        // and CastSizeY.
        casts->LocalBox = tm::TBox3D<float>({0, 0, 0}, {1920, 960, 0});
        root->AddChild(casts);
        root->AddChild(Named<tm::Transform>("Timeline"));
        auto timePort = Named<tm::Layout>("TimePort");
        timePort->LocalBox = tm::TBox3D<float>({0, 0, 0}, {1920, 120, 0});
        root->AddChild(timePort);
        root->AddChild(Named<tm::Transform>("FocusLine"));
        generator->m_Items.push_back(root);
        auto row = Named<tm::Layout>("Row");
        row->Box.MaxX = {1.0f, 1};
        row->AddChild(Named<tm::Layout>("Casts"));
        // This group is an empty child of the row; the item of the same name added to the
        // generator below is a separate one with the frame inside.
        row->AddChild(Named<tm::Group>("ChannelIcon"));
        generator->m_Items.push_back(row);
        auto icon = Named<tm::Group>("ChannelIcon");
        icon->AddChild(Named<tm::Frame>("ScriptFrame"));
        generator->m_Items.push_back(icon);
        // One tile is built for the three joined names, so programmes, loading tiles and gaps have
        // the same small tree.
        auto tile = Named<tm::Transform>("Cast+LoadingCast+EmptyCast");
        tm::shared_ptr<tm::Layout> box(new tm::Layout());
        box->AddChild(Named<tm::Frame>("ScriptFrame"));
        auto screen = Named<tm::Layout>("Screen");
        screen->Box.MaxX = {1.0f, 1};
        screen->Box.MaxY = {1.0f, 1};
        box->AddChild(screen);
        tile->AddChild(box);
        generator->m_Items.push_back(tile);
        return generator;
    }

    std::vector<tm::shared_ptr<tm::SceneDataProvider>> channels_;
    int32_t m_Frame = 0;
};

}  // namespace mirel::bench
