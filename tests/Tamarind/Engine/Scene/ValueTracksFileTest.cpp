// File forms of the timer, interval, scroll, member-value and data-provider
// tracks: the keys each writes after the base keys, the factory rows, and a
// scene read by the loader whose tracks keep their own controls and resolve
// their references.
#include "DataProvider/AbsoluteDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/Scene/DataProviderTrack.h"
#include "Engine/Scene/GuiScene.h"
#include "Graphics/UniformFactory.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Layout.h"
#include "SceneGraph/MemberValueTrack.h"
#include "SceneGraph/TimerTracks.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <tinyxml2.h>
#include <vector>

namespace mirel::tm {
namespace {

// The attribute names of the root element of a written track, in order.
std::vector<std::string> WrittenKeys(ISerializable& track) {
    // Goes through the real writer and parses its text again, so the order checked is the order in
    // the file. Child elements are not attributes and do not show up in the result.
    const std::string xml = WriteXml(track, "Track");
    tinyxml2::XMLDocument document;
    document.Parse(xml.c_str());
    std::vector<std::string> keys;
    // The attributes belong to the document and die with it, so their names are copied into
    // strings before the function returns.
    for (const tinyxml2::XMLAttribute* a = document.RootElement()->FirstAttribute(); a; a = a->Next())
        keys.push_back(a->Name());
    return keys;
}

// The keys after the base keys ("Name", "Begin", "End", "CloneKeys").
std::vector<std::string> OwnKeys(ISerializable& track) {
    // Needs a track that writes all four base keys first, because the result starts at the fifth.
    // A TimerTrack writes seven keys, which leaves "MinValue", "MaxValue" and "Reverse".
    std::vector<std::string> keys = WrittenKeys(track);
    const std::vector<std::string> base{"Name", "Begin", "End", "CloneKeys"};
    EXPECT_GE(keys.size(), base.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4), base);
    return std::vector<std::string>(keys.begin() + 4, keys.end());
}

TEST(ValueTracksFileTest, EachTrackWritesItsKeysAfterTheBaseKeysInOrder) {
    TimerTrack timer;
    EXPECT_EQ(OwnKeys(timer), (std::vector<std::string>{"MinValue", "MaxValue", "Reverse"}));
    IntervalTrack interval;
    EXPECT_EQ(OwnKeys(interval), (std::vector<std::string>{"CurrentIndex", "Time", "InitialPos", "InitialVelocity",
                                                           "TargetIndex", "MinValue", "MaxValue", "Loop"}));
    FrameScrollTrack scroll;  // the writer leaves the functors out
    EXPECT_EQ(OwnKeys(scroll),
              (std::vector<std::string>{"CurrentBlock", "Time", "InitialPos", "InitialVelocity", "Step"}));
    MemberValueTrack member;
    member.m_Member = "Enabled";
    EXPECT_EQ(OwnKeys(member), (std::vector<std::string>{"Member"}));
    // No data source is set yet. It would not change the list anyway, since it is written as a
    // child element and OwnKeys sees attributes only.
    DataProviderTrack data;
    EXPECT_EQ(OwnKeys(data), (std::vector<std::string>{"ValueId", "DataSourceId", "Once", "Calculate"}));

    // The inline data source: a child element naming its class.
    data.m_DataSource = make_shared<data_provider::AbsoluteDataProvider>(TDesC8("Values"));
    const std::string xml = WriteXml(data, "Track");
    EXPECT_NE(xml.find("<DataSource ClassName=\"AbsoluteDataProvider\""), std::string::npos) << xml;
    // The base class's child comes before the track's own. If "<AnimaControl" were missing, find
    // would give npos, the largest value, and the comparison would fail as well.
    EXPECT_LT(xml.find("<AnimaControl"), xml.find("<DataSource")) << xml;
}

TEST(ValueTracksFileTest, FactoryRowsMakeEachTrackWithItsOwnControlUnderTheTrackBaseOnly) {
    // Each row pairs the class name used in scene files with the type that the factory must make
    // for it.
    const struct {
        const char* name;
        const TypeDesc* type;
    } rows[] = {
        {"DataProviderTrack", TypeOf<DataProviderTrack>()}, {"MemberValueTrack", TypeOf<MemberValueTrack>()},
        {"FrameScrollTrack", TypeOf<FrameScrollTrack>()},   {"IntervalTrack", TypeOf<IntervalTrack>()},
        {"TimerTrack", TypeOf<TimerTrack>()},
    };
    EngineObjectsFactory factory;
    for (const auto& row : rows) {
        shared_ptr<Referenced> object;
        // The third argument is the base type that the caller accepts. A track is made when
        // IAnimaTrack is asked for.
        factory.Create(object, row.name, TypeOf<IAnimaTrack>());
        auto* track = dynamic_cast<IAnimaTrack*>(object.get());
        ASSERT_NE(track, nullptr) << row.name;
        EXPECT_EQ(track->GetType(), row.type);
        EXPECT_EQ(track->GetClassName(), TDesC8(row.name));
        // The control is there straight after creation, before any file has been read into the
        // track.
        EXPECT_NE(track->m_AnimaControl, nullptr) << row.name;
        // The local pointer is the only owner, so the factory keeps no reference to what it made.
        EXPECT_EQ(object->GetRefCount(), 1);
        // The same name under an unrelated base is refused, and the output pointer is cleared
        // instead of keeping the earlier track. That releases the track, so the raw pointer taken
        // above must not be used after this call.
        factory.Create(object, row.name, TypeOf<BaseSGElement>());
        EXPECT_EQ(object, nullptr) << row.name;
    }
}

TEST(ValueTracksFileTest, TheReaderFillsTheMembersBack) {
    IntervalTrack interval;
    // Four of the eight interval keys are set and checked, with float and integer members among
    // them.
    interval.m_CurrentIndex = 3.0f;
    interval.m_Time = 0.5f;
    interval.m_MaxValue = 8.0f;
    interval.m_Loop = 0;
    SceneRegistryFactory factory;
    IntervalTrack readInterval;
    ReadXml(WriteXml(interval, "Track"), "Track", readInterval, factory);
    EXPECT_EQ(readInterval.m_CurrentIndex, 3.0f);
    EXPECT_EQ(readInterval.m_Time, 0.5f);
    EXPECT_EQ(readInterval.m_MaxValue, 8.0f);
    EXPECT_EQ(readInterval.m_Loop, 0);

    DataProviderTrack data;
    data.m_ValueId = "a:b";
    data.m_DataSourceId = "?FindItem('x')";
    data.m_Once = 1;
    data.m_Calculate = "b * 2";
    data.m_DataSource = make_shared<data_provider::AbsoluteDataProvider>(TDesC8("Values"));
    // The written data source names its class, and the reader has to create that object by name,
    // so this read goes through the engine's factory.
    EngineObjectsFactory engine;
    DataProviderTrack readData;
    ReadXml(WriteXml(data, "Track"), "Track", readData, engine);
    EXPECT_EQ(readData.m_ValueId, CStringA("a:b"));
    EXPECT_EQ(readData.m_DataSourceId, CStringA("?FindItem('x')"));
    EXPECT_EQ(readData.m_Once, 1);
    EXPECT_EQ(readData.m_Calculate, CStringA("b * 2"));
    // The member must hold the concrete class named in the file, not just some provider.
    EXPECT_NE(dynamic_cast<data_provider::AbsoluteDataProvider*>(readData.m_DataSource.get()), nullptr);
}

TEST(ValueTracksFileTest, TheSceneLoaderKeepsEachTracksControlAndResolvesItsReferences) {
    ScratchFolder folder;
    // The animator is the third child of the root group, after the layout and the source group
    // that its variables target by their DeclRef names. Its four variables hold 1, 1, 2 and 2
    // tracks, and the checks below address them by these positions.
    folder.Write("main.xml", R"(<Scene><Group>
        <Layout Name="row" DeclRef="row" Type="left_right"><Layout/><Layout/></Layout>
        <Group Name="source" DeclRef="source" Enabled="0.5"/>
        <Animator>
          <AnimatedVolumeBox Target="row" Member="Box">
            <FrameScrollTrack Container="row" CurrentBlock="1" Time="0.5"/>
          </AnimatedVolumeBox>
          <AnimatedReal Target="source" Member="Enabled">
            <MemberValueTrack Target="source" Member="Enabled"/>
          </AnimatedReal>
          <AnimatedReal Target="source" Member="Enabled">
            <DataProviderTrack DeclRef="first" ValueId="x"/>
            <DataProviderTrack DataSourceRef="first" Once="1"/>
          </AnimatedReal>
          <AnimatedReal Target="source" Member="Enabled">
            <TimerTrack MaxValue="5000" Reverse="1"/>
            <IntervalTrack MaxValue="4" Loop="0"><AnimaControl Weight="0.25"/></IntervalTrack>
          </AnimatedReal>
        </Animator>
      </Group></Scene>)");
    LoadServices services;
    // The load context gets only a weak reference to these values, so this pointer keeps them
    // alive through the load.
    auto values = make_shared<SceneValues>();
    EngineObjectsFactory factory;
    DefaultUniformFactory uniforms;
    SceneLoadContext context;
    context.Sources = weak_ptr<DataSource>(values.get());
    context.Files = folder.Filter();
    // The factory, uniforms and services are passed as plain addresses of locals, so they are
    // declared before the scene and outlive the load.
    context.Factory = &factory;
    context.Uniforms = &uniforms;
    context.Services = &services;
    GuiScene scene;
    ASSERT_TRUE(scene.Load("main.xml", context, false));

    auto root = dynamic_pointer_cast<Group>(scene.m_Root);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->m_Children.size(), 3u);
    auto animator = dynamic_pointer_cast<Animator>(root->m_Children[2]);
    ASSERT_NE(animator, nullptr);
    ASSERT_EQ(animator->m_Variables.size(), 4u);
    // Fetches a track by variable and position within it. The pointer is returned by value, yet
    // raw pointers taken from it stay valid because the animator still owns the track.
    auto track = [&](size_t variable, size_t index) { return animator->m_Variables[variable]->m_Tracks.at(index); };

    auto* scroll = dynamic_cast<FrameScrollTrack*>(track(0, 0).get());
    ASSERT_NE(scroll, nullptr);
    // The container is a weak reference, so it is locked before comparing. It must be the very
    // layout declared as "row".
    EXPECT_EQ(scroll->m_Container.lock(), root->m_Children[0]);
    EXPECT_EQ(scroll->m_CurrentBlock, 1);
    EXPECT_EQ(scroll->m_Time, 0.5f);
    auto* member = dynamic_cast<MemberValueTrack*>(track(1, 0).get());
    ASSERT_NE(member, nullptr);
    // The track's own Target attribute is resolved separately from that of the variable around it.
    // Both name "source" here.
    EXPECT_EQ(member->m_Target.lock(), root->m_Children[1]);
    auto* first = dynamic_cast<DataProviderTrack*>(track(2, 0).get());
    auto* second = dynamic_cast<DataProviderTrack*>(track(2, 1).get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // DataSourceRef names another track by its DeclRef. "first" is the sibling just before this
    // one, and the reference must lead to that object.
    EXPECT_EQ(second->m_DataSourceRef.get(), first);
    EXPECT_EQ(second->m_Once, 1);
    auto* timer = dynamic_cast<TimerTrack*>(track(3, 0).get());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->m_MaxValue, 5000);
    EXPECT_EQ(timer->m_Reverse, 1);
    auto* interval = dynamic_cast<IntervalTrack*>(track(3, 1).get());
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->m_Loop, 0);
    EXPECT_EQ(interval->m_AnimaControl->Weight, 0.25f);  // read from the file

    // Without an "AnimaControl" each keeps its own, none shared.
    std::vector<AnimaControl*> controls;
    // The controls are collected over all variables, so sharing between two tracks of one variable
    // and between tracks of different variables would both be noticed.
    for (size_t v = 0; v < 4; ++v)
        for (const shared_ptr<IAnimaTrack>& each : animator->m_Variables[v]->m_Tracks) {
            ASSERT_NE(each->m_AnimaControl, nullptr) << each->GetClassName().Ptr();
            // Each control is compared with those collected before it, so every pair is compared
            // once: 15 comparisons for six tracks.
            for (AnimaControl* other : controls) EXPECT_NE(each->m_AnimaControl.get(), other);
            controls.push_back(each->m_AnimaControl.get());
        }
    // 1 + 1 + 2 + 2 tracks. Without this count the loop would also pass on variables that had lost
    // their tracks.
    EXPECT_EQ(controls.size(), 6u);
}

}  // namespace
}  // namespace mirel::tm
